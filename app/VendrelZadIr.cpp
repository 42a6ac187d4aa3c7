#include "app/VendrelZadIr.h"

#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/Translations.h"
#include "app/ZadirStyle.h"
#include "host/ShutdownSignals.h"
#include "host/SingleInstance.h"
#include "log/KvoLog.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <cstdio>
#include <hidapi.h>
#include <memory>
#include <optional>

namespace {

constexpr int kExitAlreadyRunning = 1;

// ZADIR_NONINTERACTIVE=1 leaves out the modal refusal for runs that nobody watches
// (scripts, tests on the offscreen platform); the text goes to stderr either way.
void RefuseSecondInstance(const TSingleInstance& Instance) {
    const QString Text = Instance.RefusalText();
    std::fprintf(stderr, "%s\n", qPrintable(QString(Text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
    if (qEnvironmentVariable("ZADIR_NONINTERACTIVE") != QLatin1String("1"))
        ShowKorvoMessage(QCoreApplication::translate("TfrmMain", "Error"), ZadirProductName, Text, false);
}

// A modal window would keep the program alive after the main window is gone. Each is
// cancelled, the answer that changes nothing; the message dialog answers a reject with its
// safe button, and what stays open after that is cancelled outright.
void CloseModalWindows() {
    for (int Guard = 0; Guard < 16; ++Guard) {
        QWidget* Modal = QApplication::activeModalWidget();
        if (!Modal)
            return;
        auto* Dialog = qobject_cast<QDialog*>(Modal);
        if (!Dialog) {
            Modal->close();
            continue;
        }
        Dialog->reject();
        if (Dialog->isVisible())
            Dialog->done(mrCancel);
    }
}

int RunWindow(TShutdownSignals& Signals) {
    std::unique_ptr<TfrmMain> Window;
    bool CloseRequested = false;
    Signals.SetHandler([&Window, &CloseRequested](int Signal) {
        CloseRequested = true;
        if (!Window)
            return;
        // A modal window would also hold up an update run that waits below it.
        CloseModalWindows();
        Window->HandleShutdownSignal(QString::fromLatin1(TShutdownSignals::SignalName(Signal)));
    });
    Window = std::make_unique<TfrmMain>(QApplication::arguments().mid(1));
    Window->show();
    // A signal that came while the window was being made: the event loop would wait for a close that
    // already happened.
    const int Result = CloseRequested ? 0 : QApplication::exec();
    Signals.SetHandler(nullptr);
    return Result;
}

// Tried is the outcome of a lock the caller tried; without one, the lock is tried here.
int Run(int argc, char** argv, TSingleInstance& Instance, std::optional<TInstanceLock> Tried) {
    hid_init();
    TProgramLogScope ProgramLog;
    int Result = 0;
    {
        QApplication Application(argc, argv);
        QApplication::setApplicationName("VendrelZadIr");
        QGuiApplication::setDesktopFileName(QString::fromLatin1(ZadirDesktopFileName));
        // The window speaks the user's language; its log stays English.
        InstallTranslations(QLocale::system());
        ApplyZadirStyle(Application);
        QApplication::setWindowIcon(ZadirIcon());
        // Before the window exists, so a second updater never opens the module.
        const TInstanceLock Lock = Tried ? *Tried : Instance.Acquire(InstanceLockFolders());
        if (Lock == ilUnavailable)
            std::fprintf(stderr, "No folder takes the lock file: a second updater would not be stopped.\n");
        if (Lock == ilHeld || Lock == ilRefused) {
            RefuseSecondInstance(Instance);
            Result = kExitAlreadyRunning;
        } else {
            TShutdownSignals ShutdownSignals;
            Result = RunWindow(ShutdownSignals);
        }
    }
    hid_exit();
    return Result;
}

} // namespace

int VendrelZadIr(int argc, char** argv) {
    // Declared before the log, so the lock is given up only after "Log closed": a next
    // updater's "Log opened" never comes before it.
    TSingleInstance Instance;
    return Run(argc, argv, Instance, std::nullopt);
}

int VendrelZadIr(int argc, char** argv, TSingleInstance& Instance, TInstanceLock Lock) {
    return Run(argc, argv, Instance, Lock);
}
