// The updater with a simulated module plugged in and a local update server that offers newer
// firmware for it, for trying out a whole update without hardware or network.
//
//   VendrelZadIrDemo [--durnic] [updater options]
//
// A Pelvar module is plugged in unless --durnic asks for the model with the PWM DAC board.
// VENDREL_DEMO_SCREENSHOT=<file.png> saves a picture of the window once the versions show and
// ends the demo; VENDREL_DEMO_SCREENSHOT_RUN=<prefix> runs an update and saves pictures of it
// (with VENDREL_DEMO_FAULT=dsp, of a failed one).
#include "app/MessageDialog.h"
#include "app/VendrelZadIr.h"
#include "demo/DemoSession.h"
#include "firmware/Targets.h"
#include "sim/SimControl.h"
#include "update/RunTimeline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Paced so that the download progress can be watched.
constexpr int kDownloadPaceBytesPerSecond = 64 * 1024;
constexpr int kScreenshotTimeoutMs = 60000;

int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int Signal) {
    g_signal = Signal;
    const char Byte = 1;
    [[maybe_unused]] const ssize_t Written = write(g_signalPipe[1], &Byte, 1);
}

// Ctrl+C and a polite kill close the window the normal way, so the demo's exit path runs; a
// second one ends the demo at once.
void QuitOnSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* Notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(Notifier, &QSocketNotifier::activated, qApp, [] {
        char Byte = 0;
        while (read(g_signalPipe[0], &Byte, 1) > 0) {
        }
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        QCoreApplication::exit(128 + g_signal);
    });
    struct sigaction Action = {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}

QWidget* MainWindow() {
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (Widget->objectName() == QLatin1String("frmMain") && Widget->isVisible())
            return Widget;
    return nullptr;
}

// The versions of module and database are shown and the countdown has ended.
bool VersionsShown(QWidget* Window) {
    const auto* Module = Window->findChild<QLabel*>("LblAttachedController");
    const auto* Database = Window->findChild<QLabel*>("LblRemoteDbController");
    const auto* Countdown = Window->findChild<QProgressBar*>("pbCollectData");
    const auto* Update = Window->findChild<QPushButton*>("bUpdate");
    return Module && Database && Countdown && Update && Module->text() != "..." &&
           Database->text() != "..." && !Countdown->isVisible() && Update->isEnabled();
}

void SaveScreenshotWhenReady(const QString& Path) {
    auto* Poll = new QTimer(qApp);
    auto* Waited = new QElapsedTimer;
    Waited->start();
    QObject::connect(Poll, &QTimer::timeout, qApp, [Poll, Waited, Path] {
        QWidget* Window = MainWindow();
        if (Window && VersionsShown(Window)) {
            Poll->stop();
            // One more moment for the last repaint.
            QTimer::singleShot(500, qApp, [Window, Path] {
                const bool Saved = Window->grab().save(Path);
                std::fprintf(stderr, Saved ? "Saved %s\n" : "Cannot save %s\n", qPrintable(Path));
                QCoreApplication::exit(Saved ? 0 : 1);
            });
        } else if (Waited->elapsed() > kScreenshotTimeoutMs) {
            Poll->stop();
            std::fprintf(stderr, "The versions did not show within %d s; no screenshot.\n",
                         kScreenshotTimeoutMs / 1000);
            QCoreApplication::exit(1);
        }
    });
    QObject::connect(qApp, &QObject::destroyed, [Waited] { delete Waited; });
    Poll->start(200);
}

// Saves a picture and says so; false when it could not be saved.
bool SavePicture(QWidget& Widget, const QString& Path) {
    const bool Saved = Widget.grab().save(Path);
    std::fprintf(stderr, Saved ? "Saved %s\n" : "Cannot save %s\n", qPrintable(Path));
    return Saved;
}

// The run's stage while the DSP is programmed, in the window's language.
QString DspProgrammingWords() {
    return TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "%1: programming")).arg(TargetWords("DSP"));
}

// Presses Update once the versions show, answers the question Yes and saves pictures of the
// question (<Prefix>-question.png), of the window while the DSP is programmed (<Prefix>-progress.png,
// not when the run fails before) and of the final message (<Prefix>-final.png); then ends the demo.
void RunAndSaveScreenshots(const QString& Prefix) {
    auto* Poll = new QTimer(qApp);
    auto* Waited = new QElapsedTimer;
    Waited->start();
    auto Stage = std::make_shared<int>(0);
    QObject::connect(Poll, &QTimer::timeout, qApp, [Poll, Waited, Prefix, Stage] {
        QWidget* Window = MainWindow();
        auto* Modal = qobject_cast<TFrmMessageDialog*>(QApplication::activeModalWidget());
        const auto Finish = [Poll](bool Ok) {
            Poll->stop();
            QCoreApplication::exit(Ok ? 0 : 1);
        };
        if (Waited->elapsed() > 4 * kScreenshotTimeoutMs) {
            std::fprintf(stderr, "The run did not end within %d s; pictures incomplete.\n",
                         4 * kScreenshotTimeoutMs / 1000);
            Finish(false);
            return;
        }
        if (*Stage == 0 && Window && VersionsShown(Window)) {
            *Stage = 1;
            // Clicked from the event loop, so that this timer's call returns first.
            QTimer::singleShot(500, Window->findChild<QPushButton*>("bUpdate"), &QPushButton::click);
        } else if (*Stage == 1 && Modal && Modal->bNo->isVisible()) {
            *Stage = 2;
            if (!SavePicture(*Modal, Prefix + "-question.png"))
                return Finish(false);
            Modal->bOk->click();
        } else if (*Stage == 2 && Window && !Modal) {
            const auto* Line = Window->findChild<QProgressBar*>("pbRun");
            const auto* Bar = Window->findChild<QProgressBar*>("pbUpdate");
            if (Line && Bar && Line->isVisible() && Line->text().contains(DspProgrammingWords()) &&
                Bar->isVisible() && Bar->value() > Bar->maximum() / 3) {
                *Stage = 3;
                if (!SavePicture(*Window, Prefix + "-progress.png"))
                    return Finish(false);
            }
        } else if (*Stage >= 2 && Modal && Modal->bNo->isHidden()) {
            // Shown a moment, so that it has been painted.
            *Stage = 4;
            QTimer::singleShot(500, Modal, [Modal, Prefix, Finish] {
                const bool Saved = SavePicture(*Modal, Prefix + "-final.png");
                Modal->bOk->click();
                Finish(Saved);
            });
        }
    });
    QObject::connect(qApp, &QObject::destroyed, [Waited] { delete Waited; });
    Poll->start(100);
}

// Runs when the updater creates its application object.
void InstallDemoHooks() {
    QuitOnSignals();
    const QString Screenshot = qEnvironmentVariable("VENDREL_DEMO_SCREENSHOT");
    if (!Screenshot.isEmpty())
        SaveScreenshotWhenReady(Screenshot);
    const QString RunScreenshots = qEnvironmentVariable("VENDREL_DEMO_SCREENSHOT_RUN");
    if (!RunScreenshots.isEmpty())
        RunAndSaveScreenshots(RunScreenshots);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallDemoHooks)

int main(int argc, char** argv) {
    std::vector<char*> Arguments;
    const TDemoModel Model = TakeDemoModelArgument(argc, argv, Arguments);
    int Count = static_cast<int>(Arguments.size()) - 1;

    const QString Folder = TDemoSession::DefaultFolder();
    TDemoSession Session;
    const QString Error = Session.Start(Model, Folder, kDownloadPaceBytesPerSecond);
    const TInstanceLock Lock = Session.LockOutcome();
    // Another demo runs: refused as the updater refuses a second one, with nothing of it touched.
    if (Lock == ilHeld || Lock == ilRefused)
        return VendrelZadIr(Count, Arguments.data(), Session.Instance(), Lock);
    if (!Error.isEmpty()) {
        std::fprintf(stderr, "The demo cannot start: %s\n", qPrintable(Error));
        return 1;
    }
    // VENDREL_DEMO_FAULT=dsp: the module stops answering while its DSP flash is erased, to show a
    // failed run.
    if (qEnvironmentVariable("VENDREL_DEMO_FAULT") == QLatin1String("dsp"))
        zadirsim::DropAnswerTo(Session.Module(), 0x0A, 3);
    std::fprintf(stderr,
                 "Demo: a simulated %s module with older firmware is plugged in; the update server at %s\n"
                 "offers newer firmware. Press Update! to install it. Log and databases: %s/Vendrel\n",
                 Model == TDemoModel::Durnic ? "Durnic" : "Pelvar", qPrintable(Session.BaseUrl()),
                 qPrintable(Session.DocumentsFolder()));
    const int Result = VendrelZadIr(Count, Arguments.data(), Session.Instance(), Lock);
    Session.Stop();
    return Result;
}
