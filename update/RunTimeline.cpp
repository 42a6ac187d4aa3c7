#include "update/RunTimeline.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Below this share of a programming stage its own pace says too little.
constexpr double kMeasurableFraction = 0.05;
constexpr qint64 kMeasurableMs = 500;

} // namespace

QString TimelineWords(const char* Source) {
    return QCoreApplication::translate("TRunTimeline", Source);
}

QString DurationWords(unsigned Ms) {
    if (Ms < 5000)
        return TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "less than 5 s"));
    unsigned Seconds = (Ms + 500) / 1000;
    if (Seconds > 30)
        Seconds = (Seconds + 2) / 5 * 5;
    if (Seconds < 60)
        return TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "%1 s")).arg(Seconds);
    const unsigned Minutes = Seconds / 60;
    const unsigned Rest = Seconds % 60;
    return Rest == 0 ? TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "%1 min")).arg(Minutes)
                     : TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "%1 min %2 s")).arg(Minutes).arg(Rest);
}

void TRunTimeline::SetStages(std::vector<TRunStage> Stages) {
    FStages = std::move(Stages);
    FCurrent = -1;
    FFinished = false;
    FFraction = 0;
    FDoneEstimateMs = 0;
    FDoneActualMs = 0;
    FShownPercent = 0;
}

unsigned TRunTimeline::TotalEstimateMs() const {
    unsigned Total = 0;
    for (const TRunStage& Stage : FStages)
        Total += Stage.EstimateMs;
    return Total;
}

void TRunTimeline::Begin(int Index) {
    if (Index < 0 || Index >= int(FStages.size()))
        return;
    // The stage being left is counted before the clock restarts below, as StageElapsedMs still
    // reads its time. A stage ended by Finish is not counted.
    if (FCurrent >= 0 && !FFinished && FStages[FCurrent].Programming) {
        FDoneEstimateMs += FStages[FCurrent].EstimateMs;
        FDoneActualMs += double(StageElapsedMs());
    }
    FCurrent = Index;
    FFinished = false;
    FFraction = 0;
    FElapsedOverride = -1;
    FStageClock.start();
}

void TRunTimeline::SetProgress(double Fraction) {
    FFraction = std::clamp(Fraction, 0.0, 1.0);
}

void TRunTimeline::Finish() {
    FFinished = true;
}

qint64 TRunTimeline::StageElapsedMs() const {
    if (FElapsedOverride >= 0)
        return FElapsedOverride;
    return FStageClock.isValid() ? FStageClock.elapsed() : 0;
}

double TRunTimeline::SpeedFactor() const {
    // Programming estimated at 4000 ms that took 6000 ms gives 1.5.
    return FDoneEstimateMs > 0 ? FDoneActualMs / FDoneEstimateMs : 1.0;
}

double TRunTimeline::StageFraction() const {
    const TRunStage& Stage = FStages[FCurrent];
    if (Stage.Programming)
        return FFraction;
    if (Stage.EstimateMs == 0)
        return 0;
    // A wait that takes longer than planned is not done until it ends.
    return std::min(double(StageElapsedMs()) / Stage.EstimateMs, 0.99);
}

unsigned TRunTimeline::StageLeftMs() const {
    const TRunStage& Stage = FStages[FCurrent];
    const double Elapsed = double(StageElapsedMs());
    // With 25% done after 3000 ms, 3000 * 0.75 / 0.25 leaves 9000 ms. The minimum fraction also
    // keeps the division away from zero.
    if (Stage.Programming && FFraction >= kMeasurableFraction && Elapsed >= kMeasurableMs)
        return unsigned(Elapsed * (1 - FFraction) / FFraction);
    const double Expected = Stage.Programming ? Stage.EstimateMs * SpeedFactor() : Stage.EstimateMs;
    // An overrun stage has 0 left; a negative value must not reach the unsigned conversion.
    return unsigned(std::max(Expected - Elapsed, 0.0));
}

unsigned TRunTimeline::LeftMs() const {
    if (FCurrent < 0)
        return TotalEstimateMs();
    if (FFinished)
        return 0;
    double Left = StageLeftMs();
    for (size_t I = size_t(FCurrent) + 1; I < FStages.size(); ++I)
        Left += FStages[I].Programming ? FStages[I].EstimateMs * SpeedFactor() : FStages[I].EstimateMs;
    return unsigned(Left);
}

int TRunTimeline::Percent() const {
    if (FCurrent < 0 || FStages.empty())
        return FShownPercent;
    const unsigned Total = TotalEstimateMs();
    int Figure = 100;
    if (!FFinished && Total > 0) {
        double Done = 0;
        for (int I = 0; I < FCurrent; ++I)
            Done += FStages[I].EstimateMs;
        // Weights are the unscaled estimates: halfway through an 8000 ms stage after a 2000 ms
        // one, 6000 of 10000 gives 60.
        Done += FStages[FCurrent].EstimateMs * StageFraction();
        Figure = int(std::floor(100.0 * Done / Total));
    }
    // The highest figure is kept even in this const call, until SetStages resets it.
    FShownPercent = std::clamp(std::max(FShownPercent, Figure), 0, 100);
    return FShownPercent;
}

QString TRunTimeline::Line() const {
    if (FCurrent < 0)
        return QString();
    const unsigned Left = LeftMs();
    const TRunStage& Stage = FStages[FCurrent];
    // A wait's own seconds, rounded up: it shows its full length first and "1 s" last.
    const QString Label = Stage.Countdown && !FFinished
                              ? TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "%1: %2 s"))
                                    .arg(Stage.Label)
                                    .arg((StageLeftMs() + 999) / 1000)
                              : Stage.Label;
    const QString Line =
        Left < 5000 ? TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "Step %1 of %2: %3, %4 left"))
                    : TimelineWords(QT_TRANSLATE_NOOP("TRunTimeline", "Step %1 of %2: %3, about %4 left"));
    return Line.arg(FCurrent + 1).arg(FStages.size()).arg(Label, DurationWords(Left));
}
