/*
 * Turns the events of a run into output on standard error. RunLog sends a line to the log file and
 * to Line, while RunProgress and RunStage end in Show, which on a terminal stores the text and
 * percentage that Draw paints, and otherwise prints a line when it differs from the last one. On a
 * terminal a timer repeats Show from the followed timeline between events, so the timeline must
 * stay alive until Clear or Follow(nullptr) lets go of it.
 */
#include "cli/CliProgress.h"

#include "common/OutsideText.h"
#include "log/KvoLog.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 24;
constexpr int kTickMs = 250;
// A terminal is redrawn at most this often, whatever the packet rate.
constexpr int kMinDrawIntervalMs = 50;

// "Step 3 of 8: Controller: programming": a plain line per stage, without the time left, which
// changes every moment.
QString StageLine(const TRunTimeline& Timeline) {
    const int Current = Timeline.Current();
    if (Current < 0)
        return QString();
    return QStringLiteral("Step %1 of %2: %3")
        .arg(Current + 1)
        .arg(Timeline.Stages().size())
        .arg(Timeline.Stages()[size_t(Current)].Label);
}

} // namespace

void CliLog(const QString& Line) {
    try {
        if (ProgramLog)
            ProgramLog->WriteToLog(CleanOutsideText(Line));
    } catch (const EKvoLogError&) {
    }
}

TCliProgress::TCliProgress(const TCliIo& Io) : FIo(Io) {
    FTicker.setInterval(kTickMs);
    QObject::connect(&FTicker, &QTimer::timeout, [this] {
        if (FTimeline && FTimeline->Current() >= 0)
            Show(FTimeline->Line(), FTimeline->Percent(), StageLine(*FTimeline));
    });
}

TCliProgress::~TCliProgress() {
    Clear();
}

void TCliProgress::Line(const QString& Raw) {
    const QString Text = CleanOutsideText(Raw);
    if (!FIo.ErrTerminal) {
        FIo.Err(Text + QLatin1Char('\n'));
        return;
    }
    // Over the bar, which is drawn again below the line.
    FIo.Err(QStringLiteral("\r\x1b[K") + Text + QLatin1Char('\n'));
    // Show skips drawing when nothing changed, so the bar that this line pushed away has to be
    // drawn again from here.
    FDrawn = false;
    if (!FText.isEmpty())
        Draw();
}

void TCliProgress::Show(const QString& RawText, int Percent, const QString& Plain) {
    const QString Text = CleanOutsideText(RawText);
    Percent = std::clamp(Percent, 0, 100);
    if (!FIo.ErrTerminal) {
        const QString Line = Plain.isEmpty() ? Text : CleanOutsideText(Plain);
        if (Line != FPlainShown) {
            FPlainShown = Line;
            FIo.Err(Line + QLatin1Char('\n'));
        }
        return;
    }
    const bool Changed = Text != FText || Percent != FPercent;
    FText = Text;
    FPercent = Percent;
    // A change within 50 ms of the last drawing is not painted, except at 100, so that the full
    // bar is not lost to the limit.
    if (Changed && (!FLastDraw.isValid() || FLastDraw.elapsed() >= kMinDrawIntervalMs || Percent == 100))
        Draw();
}

void TCliProgress::Draw() {
    // The division rounds down: 50 percent gives 50 * 24 / 100 = 12 marks and 99 percent gives 23,
    // so the bar is full at 100 alone.
    const int Filled = FPercent * kBarWidth / 100;
    QString Bar = QStringLiteral("[") + QString(Filled, QLatin1Char('#')) +
                  QString(kBarWidth - Filled, QLatin1Char('.')) + QStringLiteral("] ") +
                  QStringLiteral("%1% ").arg(FPercent, 3) + FText;
    // One column stays free, because a bar that wrapped could no longer be erased by clearing a
    // single row. With 80 columns Room is 79, and a longer bar becomes 78 characters and the
    // ellipsis.
    const int Room = std::max(FIo.ErrColumns - 1, 10);
    if (Bar.size() > Room)
        Bar = Bar.left(Room - 1) + QChar(0x2026);
    FIo.Err(QStringLiteral("\r\x1b[K") + Bar);
    FDrawn = true;
    FLastDraw.start();
}

void TCliProgress::Clear() {
    FTicker.stop();
    FTimeline = nullptr;
    if (FIo.ErrTerminal && FDrawn)
        FIo.Err(QStringLiteral("\r\x1b[K"));
    FDrawn = false;
    // With no text left, Line prints its lines without drawing the bar again.
    FText.clear();
}

void TCliProgress::Follow(const TRunTimeline* Timeline) {
    FTimeline = Timeline;
    if (Timeline && FIo.ErrTerminal)
        FTicker.start();
    else
        FTicker.stop();
}

void TCliRunObserver::RunLog(const QString& Line) {
    CliLog(Line);
    FProgress.Line(Line);
}

void TCliRunObserver::ShowTimeline() {
    if (FTimeline && FTimeline->Current() >= 0)
        FProgress.Show(FTimeline->Line(), FTimeline->Percent(), StageLine(*FTimeline));
}

void TCliRunObserver::RunProgress(int32_t, int32_t) {
    ShowTimeline();
}

void TCliRunObserver::RunStage(const TRunTimeline& Timeline) {
    // The first stage event starts the following and its timeline is kept, so one observer serves
    // one run.
    if (!FTimeline) {
        FTimeline = &Timeline;
        FProgress.Follow(&Timeline);
    }
    ShowTimeline();
}
