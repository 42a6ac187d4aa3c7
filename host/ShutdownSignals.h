// SIGTERM and SIGINT (a session logging out, Ctrl+C in a terminal) reach the GUI
// thread as an ordinary event, so the program can close the way File > Exit does:
// a signal handler may do almost nothing, so it only writes the signal's number
// into a pipe that the event loop watches.
#pragma once

#include <QObject>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

class TShutdownSignals : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(int Signal)>;

    // Catches SIGTERM and SIGINT from now on. One instance at a time; needs the
    // application object.
    explicit TShutdownSignals(QObject* parent = nullptr);
    // Puts the handlers back that were there before.
    ~TShutdownSignals() override;
    TShutdownSignals(const TShutdownSignals&) = delete;
    TShutdownSignals& operator=(const TShutdownSignals&) = delete;

    // Runs on the GUI thread, once for every signal caught, whenever pending events
    // are processed (also inside the waits of a device command).
    void SetHandler(THandler Handler) { FHandler = std::move(Handler); }
    bool Installed() const { return FInstalled; }
    // The last signal handed to the handler, 0 while none came.
    int LastSignal() const { return FLastSignal; }

    static const char* SignalName(int Signal);

private:
    void Dispatch();

    THandler FHandler;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FPreviousTerm = {};
    struct sigaction FPreviousInt = {};
    bool FInstalled = false;
    int FLastSignal = 0;
};
