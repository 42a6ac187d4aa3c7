#include "app/VendrelZadIr.h"

#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "app/ZadirStyle.h"
#include "log/KvoLog.h"

#include <QApplication>
#include <QDialog>
#include <cstdio>
#include <hidapi.h>
#include <memory>

namespace {

constexpr int kExitAlreadyRunning = 1;

// ZADIR_NONINTERACTIVE=1 leaves out the modal refusal for runs that nobody watches
// (scripts, tests on the offscreen platform); the text goes to stderr either way.
void RefuseSecondInstance(const TSingleInstance& Instance) {
    const QString text = Instance.RefusalText();
    std::fprintf(stderr, "%s\n", qPrintable(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
    if (qEnvironmentVariable("ZADIR_NONINTERACTIVE") != QLatin1String("1"))
        ShowKorvoMessage("Error", "Vendrel ZADIR module", text, false);
}

// A modal window would keep the program alive after the main window is gone. Each is
// cancelled, the answer that changes nothing; the message dialog ignores a plain reject.
void CloseModalWindows() {
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog) {
            modal->close();
            continue;
        }
        dialog->reject();
        if (dialog->isVisible())
            dialog->done(mrCancel);
    }
}

int RunWindow(TShutdownSignals& Signals) {
    std::unique_ptr<TfrmMain> window;
    bool closeRequested = false;
    Signals.SetHandler([&window, &closeRequested](int Signal) {
        closeRequested = true;
        if (!window)
            return;
        // A modal window would also hold up an update run that waits below it.
        CloseModalWindows();
        window->HandleShutdownSignal(QString::fromLatin1(TShutdownSignals::SignalName(Signal)));
    });
    window = std::make_unique<TfrmMain>(QApplication::arguments().mid(1));
    window->show();
    // A signal that came while the window was being made: the event loop would wait for a close that
    // already happened.
    const int result = closeRequested ? 0 : QApplication::exec();
    Signals.SetHandler(nullptr);
    return result;
}

} // namespace

int VendrelZadIr(int argc, char** argv) {
    hid_init();
    // Declared before the log, so the lock is given up only after "Log closed": a next
    // updater's "Log opened" never comes before it.
    TSingleInstance instance;
    TProgramLogScope programLog;
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName("VendrelZadIr");
        ApplyZadirStyle(application);
        // Before the window exists, so a second updater never opens the module.
        const TInstanceLock lock = instance.Acquire(InstanceLockFolders());
        if (lock == ilUnavailable)
            std::fprintf(stderr, "No folder takes the lock file: a second updater would not be stopped.\n");
        if (lock == ilHeld || lock == ilRefused) {
            RefuseSecondInstance(instance);
            result = kExitAlreadyRunning;
        } else {
            TShutdownSignals shutdownSignals;
            result = RunWindow(shutdownSignals);
        }
    }
    hid_exit();
    return result;
}
