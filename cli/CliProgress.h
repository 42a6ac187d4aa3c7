// The progress of an update run or an export on standard error: on a terminal one bar redrawn in
// place, with log lines printed above it; otherwise plain lines, one per stage.
#pragma once

#include "cli/CliIo.h"
#include "update/UpdateRun.h"

#include <QElapsedTimer>
#include <QTimer>

class TCliProgress {
public:
    explicit TCliProgress(const TCliIo& Io);
    ~TCliProgress();

    // A line of the log, printed on standard error. Both print their texts cleaned of controls and
    // bidirectional marks: the bar's own escapes are the only ones that reach the terminal.
    void Line(const QString& Text);
    // The bar: its text, and how far, 0 to 100. Plain output prints Plain (Text when empty) each time
    // it changes.
    void Show(const QString& Text, int Percent, const QString& Plain = QString());
    // The bar goes; the next lines start on a clean line.
    void Clear();
    // Follows a run's timeline, refreshed four times a second while the run waits.
    void Follow(const TRunTimeline* Timeline);

private:
    void Draw();

    const TCliIo& FIo;
    QString FText;
    QString FPlainShown;
    int FPercent = 0;
    bool FDrawn = false;
    const TRunTimeline* FTimeline = nullptr;
    QTimer FTicker;
    QElapsedTimer FLastDraw;
};

// Tells the run's events to the log file and the progress.
class TCliRunObserver : public IUpdateRunObserver {
public:
    explicit TCliRunObserver(TCliProgress& Progress) : FProgress(Progress) {}
    void RunLog(const QString& Line) override;
    void RunWait(TUpdateState, unsigned) override {}
    void RunTargetBar(TTarget, bool) override {}
    void RunProgress(int32_t, int32_t) override;
    void RunStage(const TRunTimeline& Timeline) override;
    void RunFailed() override {}

private:
    void ShowTimeline();
    TCliProgress& FProgress;
    const TRunTimeline* FTimeline = nullptr;
};

// A line for the program log; a log file that cannot take it does not stop the work.
void CliLog(const QString& Line);
