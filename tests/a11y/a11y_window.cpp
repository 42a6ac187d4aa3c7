// The demo's window for the accessibility test: a simulated module with older firmware behind the
// demo's own HTTPS update server, in a home folder with module locks of its own, with the run's long
// fixed pauses shortened so that a whole update takes seconds.
//
//   a11y_window [--durnic]
#include "ScratchHome.h"
#include "app/VendrelZadIr.h"
#include "demo/DemoSession.h"
#include "device/KvoWait.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    const TScratchHome Home;
    kvo::SetPauseScale(0.3);
    std::vector<char*> Arguments;
    const TDemoModel Model = TakeDemoModelArgument(argc, argv, Arguments);
    int Count = static_cast<int>(Arguments.size()) - 1;
    TDemoSession Session;
    const QString Error = Session.Start(Model, Home.FilePath(QStringLiteral("demo")));
    if (!Error.isEmpty()) {
        std::fprintf(stderr, "The demo cannot start: %s\n", qPrintable(Error));
        return 1;
    }
    const int Result = VendrelZadIr(Count, Arguments.data(), Session.Instance(), Session.LockOutcome());
    Session.Stop();
    return Result;
}
