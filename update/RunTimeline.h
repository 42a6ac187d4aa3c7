// Where an update run stands and how long it still takes: the run's stages in order, each with an
// estimate made before the run; the stage under way, how far it is (its share of lines for a
// programming stage, the time passed for a wait), and from that a line for the user ("Step 3 of 6:
// DSP: programming, about 25 s left") and an overall figure that never goes back.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <vector>

struct TRunStage {
    // What a failure in it is put down to: "DSP", "Restart".
    QString Subject;
    // "DSP: programming", "Waiting for the module to restart".
    QString Label;
    unsigned EstimateMs = 0;
    // A programming stage reports its share of lines; any other stage counts by the time passed.
    bool Programming = false;
    // A fixed wait, whose seconds the line counts down ("Waiting for the module to restart: 7 s").
    bool Countdown = false;
};

// The stages' labels, the line and the durations are for the user: the window shows them in the
// user's language, the command line (which loads no translation) in English. TimelineWords
// translates a source text marked with QT_TRANSLATE_NOOP("TRunTimeline", ...).
QString TimelineWords(const char* Source);

// The words of a time still to come: "less than 5 s", "25 s", "1 min 10 s" (5 s steps above 30 s).
QString DurationWords(unsigned Ms);

class TRunTimeline {
public:
    // Replaces the stages; none is under way.
    void SetStages(std::vector<TRunStage> Stages);
    const std::vector<TRunStage>& Stages() const { return FStages; }
    unsigned TotalEstimateMs() const;

    // The stage with this index starts now; the stages before it are done. An index out of range
    // is ignored.
    void Begin(int Index);
    // The share done of the stage under way, 0 to 1, for a programming stage.
    void SetProgress(double Fraction);
    // The stage under way is over (the run ended or failed in it).
    void Finish();

    // -1 before the first stage.
    int Current() const { return FCurrent; }
    bool Finished() const { return FFinished; }
    unsigned LeftMs() const;
    // 0 to 100, never less than any figure given before.
    int Percent() const;
    // "Step 3 of 6: DSP: programming, about 25 s left", "Step 4 of 6: Waiting for the module to
    // restart: 7 s, about 40 s left"; empty before the first stage.
    QString Line() const;

    // For tests: the time of the stage under way as if this much had passed.
    void SetElapsedForTests(qint64 Ms) { FElapsedOverride = Ms; }

private:
    qint64 StageElapsedMs() const;
    // The share done of the stage under way.
    double StageFraction() const;
    unsigned StageLeftMs() const;
    // Measured against estimated time of the programming stages done so far; 1 until one is done.
    double SpeedFactor() const;

    std::vector<TRunStage> FStages;
    int FCurrent = -1;
    bool FFinished = false;
    double FFraction = 0;
    QElapsedTimer FStageClock;
    qint64 FElapsedOverride = -1;
    // Programming stages done: their estimates and the time they took.
    double FDoneEstimateMs = 0;
    double FDoneActualMs = 0;
    mutable int FShownPercent = 0;
};
