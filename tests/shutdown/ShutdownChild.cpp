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
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmMain"))
            return widget;
    return nullptr;
}

// Timers run inside the waits of a command too, so this sees a command while it waits. A command
// counts as waiting from its pause to its answer, and the commands of one read follow each other
// without a gap; the last chance to see none waiting is when the event loop ends.
void WatchCommands() {
    auto* poll = new QTimer(qApp);
    auto returned = std::make_shared<bool>(false);
    auto sayReturned = [returned] {
        if (g_windowClosed && !*returned && !CommandWaits()) {
            *returned = true;
            Say("command returned");
        }
    };
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, sayReturned, waited = false]() mutable {
        if (!waited && CommandWaits()) {
            waited = true;
            Say("command waiting");
        } else {
            sayReturned();
        }
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, sayReturned);
    poll->start(1);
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
    auto* find = new QTimer(qApp);
    QObject::connect(find, &QTimer::timeout, qApp, [find] {
        if (QWidget* window = MainWindow()) {
            window->installEventFilter(new TCloseWatch(window));
            find->stop();
        }
    });
    find->start(5);
    const QString mode = qEnvironmentVariable("ZADIR_CHILD_MODE");
    if (mode == "command")
        WatchCommands();
    else if (mode == "message")
        ShowMessageOnce();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbes)

int main(int argc, char** argv) {
    zadirsim::ModuleConfig config;
    config.serial = L"ZD1A0042";
    const zadirsim::ModuleId module = zadirsim::Plug(config);
    if (qEnvironmentVariable("ZADIR_CHILD_MODE") == "command")
        zadirsim::DropAnswers(module, 2);
    const int result = VendrelZadIr(argc, argv);
    std::printf("open handles %d\n", zadirsim::OpenHandles(module));
    zadirsim::Reset();
    return FailOnProtocolViolations(result);
}
