// The updater's own entry with a simulated module, run as a child process by
// test_shutdown. It reports on stdout what the test cannot see from outside:
//
//   ZADIR_CHILD_MODE=command  the module leaves its first two commands unanswered, so the
//                             version read after the countdown waits; prints "command waiting"
//                             once one waits, "window closed" (with "while a command waits"
//                             when one does), and "command returned" when, after the close, no
//                             command waits any more.
//   ZADIR_CHILD_MODE=message  shows a message once the window runs; prints "message open" while
//                             it is shown and "message closed" when it returns.
//
// At the end it prints "open handles <n>" of the module.
#include "app/MessageDialog.h"
#include "app/VendrelZadIr.h"
#include "device/KorvoDriver.h"
#include "sim/SimControl.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

void Say(const char* Line) {
    std::printf("%s\n", Line);
    std::fflush(stdout);
}

bool g_windowClosed = false;

bool CommandWaits() {
    return ActiveDriver && ActiveDriver->CommandActive();
}

class TCloseWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Close && !g_windowClosed) {
            g_windowClosed = true;
            Say(CommandWaits() ? "window closed while a command waits" : "window closed");
        }
        return false;
    }
};

QWidget* MainWindow() {
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (Widget->objectName() == QLatin1String("frmMain"))
            return Widget;
    return nullptr;
}

// Timers run inside the waits of a command too, so this sees a command while it waits. A command
// counts as waiting from its pause to its answer, and the commands of one read follow each other
// without a gap; the last chance to see none waiting is when the event loop ends.
void WatchCommands() {
    auto* Poll = new QTimer(qApp);
    auto Returned = std::make_shared<bool>(false);
    auto SayReturned = [Returned] {
        if (g_windowClosed && !*Returned && !CommandWaits()) {
            *Returned = true;
            Say("command returned");
        }
    };
    QObject::connect(Poll, &QTimer::timeout, qApp, [Poll, SayReturned, Waited = false]() mutable {
        if (!Waited && CommandWaits()) {
            Waited = true;
            Say("command waiting");
        } else {
            SayReturned();
        }
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, SayReturned);
    Poll->start(1);
}

void ShowMessageOnce() {
    QTimer::singleShot(500, qApp, [] {
        // Said from inside the message's own event loop, so the message is up by then.
        QTimer::singleShot(0, qApp, [] {
            if (QApplication::activeModalWidget())
                Say("message open");
        });
        ShowKorvoMessage("Information", "Vendrel ZADIR module", "A message nobody answers", false);
        Say("message closed");
    });
}

void InstallProbes() {
    auto* Find = new QTimer(qApp);
    QObject::connect(Find, &QTimer::timeout, qApp, [Find] {
        if (QWidget* Window = MainWindow()) {
            Window->installEventFilter(new TCloseWatch(Window));
            Find->stop();
        }
    });
    Find->start(5);
    const QString Mode = qEnvironmentVariable("ZADIR_CHILD_MODE");
    if (Mode == "command")
        WatchCommands();
    else if (Mode == "message")
        ShowMessageOnce();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbes)

int main(int argc, char** argv) {
    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD1A0042";
    const zadirsim::ModuleId Module = zadirsim::Plug(Config);
    if (qEnvironmentVariable("ZADIR_CHILD_MODE") == "command")
        zadirsim::DropAnswers(Module, 2);
    const int Result = VendrelZadIr(argc, argv);
    std::printf("open handles %d\n", zadirsim::OpenHandles(Module));
    zadirsim::Reset();
    return FailOnProtocolViolations(Result);
}
