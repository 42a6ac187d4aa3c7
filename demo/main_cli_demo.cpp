// The command line over the demo's simulated module and local update server, for trying out
// vendrel-zadir without hardware or network:
//
//   VendrelZadIrCliDemo [--durnic] <vendrel-zadir command and options>
//
// Every start plugs a module with the older firmware set (a Pelvar unless --durnic) and starts the
// server anew, with the same documents folder as the window's demo.
#include "cli/ZadirCli.h"
#include "demo/DemoSession.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char*> Arguments;
    const TDemoModel Model = TakeDemoModelArgument(argc, argv, Arguments);
    int Count = static_cast<int>(Arguments.size()) - 1;

    const QString Folder = TDemoSession::DefaultFolder();
    TDemoSession Session;
    const QString Error = Session.Start(Model, Folder);
    if (!Error.isEmpty()) {
        std::fprintf(stderr, "The demo cannot start: %s\n", qPrintable(Error));
        return 1;
    }
    std::fprintf(
        stderr,
        "Demo: a simulated %s module (serial %ls) with older firmware is plugged in; the update server "
        "at %s offers newer firmware.\n",
        Model == TDemoModel::Durnic ? "Durnic" : "Pelvar", DemoSerial(Model).c_str(),
        qPrintable(Session.BaseUrl()));
    const int Result = ZadirCliMain(Count, Arguments.data());
    Session.Stop();
    return Result;
}
