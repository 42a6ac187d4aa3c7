// What the benchmarks of the window share: the window opened on the module and its update run
// pressed, a recorder that stamps every log line of a run with the time and the commands the
// module had by then, the transfers cut out of a run by their log lines, and their reports sent
// again by the ideal client to a fresh module, so that the window's time for each transfer stands
// beside the ideal client's.
#pragma once

#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/TargetWidgets.h"
#include "bench/CommandGaps.h"
#include "bench/IdealClient.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "firmware/Targets.h"
#include "sim/SimControl.h"
#include "tests/support/WindowProbe.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QVariantAnimation>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The module answers every benchmark command after this.
constexpr unsigned kBenchAnswerLatencyMs = 1;

// A log line of the window as it was written: when, and how many commands the module had by then.
struct TLogMark {
    double Ms;
    QString Line;
    size_t Commands;
};

// Everything the run shows while it runs, stamped on the benchmark's clock.
class TRunRecorder {
public:
    TRunRecorder(const TfrmMain& Window, zadirsim::ModuleId Id)
        : FLog(Control<QPlainTextEdit>(Window, "mmLog")), FId(Id) {
        FBlocks = FLog->blockCount();
        FLogConnection = QObject::connect(FLog, &QPlainTextEdit::textChanged, [this] { OnLogChanged(); });
        FCountdownConnection =
            QObject::connect(Control<QVariantAnimation>(Window, "faPosition"),
                             &QAbstractAnimation::stateChanged, [this](QAbstractAnimation::State State) {
                                 if (State == QAbstractAnimation::Running)
                                     FCountdownStarts.push_back(Now());
                             });
    }
    ~TRunRecorder() {
        QObject::disconnect(FLogConnection);
        QObject::disconnect(FCountdownConnection);
    }
    TRunRecorder(const TRunRecorder&) = delete;
    TRunRecorder& operator=(const TRunRecorder&) = delete;

    void Start(const QString& What) {
        FCommandsBefore = zadirsim::ReceivedCommands(FId).size();
        FWatch.start();
        FMarks.push_back({0, What, FCommandsBefore});
    }
    void Stop() {
        FCommands = zadirsim::ReceivedCommands(FId);
        FMarks.push_back({Now(), QStringLiteral("(returned)"), FCommands.size()});
    }
    double Now() const { return FWatch.nsecsElapsed() / 1e6; }

    const std::vector<TLogMark>& Marks() const { return FMarks; }
    const std::vector<double>& CountdownStarts() const { return FCountdownStarts; }
    // The restart commands among those the module received between two marks.
    size_t Restarts(size_t From, size_t To) const {
        size_t Result = 0;
        for (size_t I = From; I < To && I < FCommands.size(); ++I)
            if (TIdealClient::RestartCode(FCommands[I]))
                ++Result;
        return Result;
    }

private:
    void OnLogChanged() {
        const int Blocks = FLog->blockCount();
        if (Blocks == FBlocks || !FWatch.isValid())
            return;
        FBlocks = Blocks;
        FMarks.push_back(
            {Now(), FLog->document()->lastBlock().text(), zadirsim::ReceivedCommands(FId).size()});
    }

    QPlainTextEdit* FLog;
    zadirsim::ModuleId FId;
    int FBlocks = 0;
    QElapsedTimer FWatch;
    size_t FCommandsBefore = 0;
    std::vector<uint8_t> FCommands;
    std::vector<TLogMark> FMarks;
    std::vector<double> FCountdownStarts;
    QMetaObject::Connection FLogConnection, FCountdownConnection;
};

// A transfer of a run, from the log line that starts it to the first one after it that ends it;
// an empty From is the start of the recording, an empty To its end.
struct TTransfer {
    const char* Name;
    const char* From;
    const char* To;
};

struct TSegment {
    double WindowMs;
    TIdealClient::TReports Reports;
    std::vector<double> WrittenUs;
};

// The window's time for one transfer and the ideal client's, added up over the runs.
struct TTransferTimes {
    double WindowMs = 0, IdealMs = 0, Commands = 0;
};

// The reports of each transfer as the window sent them to module Id, with the window's time for them.
inline std::vector<TSegment> TransferSegments(const TRunRecorder& Recorder, zadirsim::ModuleId Id,
                                              const std::vector<TTransfer>& Transfers, QString& Error) {
    const TIdealClient::TReports Written = zadirsim::WrittenReports(Id);
    const std::vector<double> WrittenUs = zadirsim::WrittenTimesUs(Id);
    const std::vector<TLogMark>& Marks = Recorder.Marks();
    const auto Find = [&Marks](const char* Line, size_t From, size_t Missing) {
        if (!*Line)
            return Missing;
        for (size_t I = From; I < Marks.size(); ++I)
            if (Marks[I].Line == QLatin1String(Line))
                return I;
        return Marks.size();
    };
    std::vector<TSegment> Segments;
    for (const TTransfer& Transfer : Transfers) {
        const size_t Start = Find(Transfer.From, 0, 0);
        const size_t End =
            Start < Marks.size() ? Find(Transfer.To, Start + 1, Marks.size() - 1) : Marks.size();
        if (End >= Marks.size() || Marks[End].Commands > Written.size() ||
            Marks[End].Commands > WrittenUs.size()) {
            Error = QString("no transfer of the %1 in the log").arg(Transfer.Name);
            return {};
        }
        const long From = long(Marks[Start].Commands), To = long(Marks[End].Commands);
        Segments.push_back({Marks[End].Ms - Marks[Start].Ms,
                            TIdealClient::TReports(Written.begin() + From, Written.begin() + To),
                            std::vector<double>(WrittenUs.begin() + From, WrittenUs.begin() + To)});
    }
    return Segments;
}

// The same reports sent by the ideal client to a fresh module plugged with Config, each transfer's
// command gaps beside the window's on standard error.
inline bool ReplaySegments(const std::vector<TSegment>& Segments, const std::vector<TTransfer>& Transfers,
                           const zadirsim::ModuleConfig& Config, std::vector<TTransferTimes>& Times,
                           QString& Error) {
    Times.resize(Transfers.size());
    zadirsim::Reset();
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    zadirsim::SetAnswerLatencyMs(Id, kBenchAnswerLatencyMs);
    TIdealClient Client;
    for (size_t I = 0; I < Segments.size() && I < Transfers.size(); ++I) {
        zadirsim::ClearWrittenReports(Id);
        const double Ms = Client.Opened() ? Client.Replay(Segments[I].Reports, CommandDelayMs) : -1;
        if (Ms <= 0) {
            Error = QString("the ideal client did not get through the %1").arg(Transfers[I].Name);
            return false;
        }
        PrintCommandGaps(
            "window", Transfers[I].Name,
            CommandGaps(Segments[I].Reports, Segments[I].WrittenUs, CommandDelayMs, kBenchAnswerLatencyMs));
        PrintCommandGaps("ideal", Transfers[I].Name,
                         CommandGaps(Segments[I].Reports, zadirsim::WrittenTimesUs(Id), CommandDelayMs,
                                     kBenchAnswerLatencyMs));
        Times[I].WindowMs += Segments[I].WindowMs;
        Times[I].IdealMs += Ms;
        Times[I].Commands += double(Segments[I].Reports.size());
    }
    zadirsim::Reset();
    return true;
}

// One counter per transfer: with a pause before each command "<name>_ideal_ratio", the window's
// time over the ideal client's; without one "<name>_rate_share", the window's bytes per second as
// a share of the ideal client's.
inline void ReportTransfers(benchmark::State& State, const std::vector<TTransfer>& Transfers,
                            const std::vector<TTransferTimes>& Times, unsigned PauseMs) {
    for (size_t I = 0; I < Transfers.size() && I < Times.size(); ++I) {
        if (Times[I].IdealMs <= 0 || Times[I].WindowMs <= 0)
            continue;
        const std::string Name = Transfers[I].Name;
        if (PauseMs > 0)
            State.counters[Name + "_ideal_ratio"] = Times[I].WindowMs / Times[I].IdealMs;
        else
            State.counters[Name + "_rate_share"] = Times[I].IdealMs / Times[I].WindowMs;
    }
}

// The window, shown, with the module attached and its versions read now rather than at the end of
// the attach countdown; empty with Error set when that did not happen.
inline std::unique_ptr<TfrmMain> OpenBenchWindow(QString& Error) {
    auto Window = std::make_unique<TfrmMain>(QStringList{});
    Window->show();
    if (!kvo::WaitMs(10000, [&Window] { return ModuleShown(*Window); })) {
        Error = "simulated module did not attach";
        return nullptr;
    }
    EndCountdown(*Window);
    if (!kvo::WaitMs(10000, [&Window] { return LogText(*Window).contains("Firmware versions loaded:"); })) {
        Error = "the versions were not read";
        return nullptr;
    }
    return Window;
}

// Whether the window proposes the targets for which Wanted holds and no other, with Update enabled.
inline bool ProposesExactly(const TfrmMain& Window, const std::function<bool(TTarget)>& Wanted) {
    bool Exactly = Control<QPushButton>(Window, "bUpdate")->isEnabled();
    for (TTarget Target : ImageTargets)
        Exactly = Exactly &&
                  Control<QCheckBox>(Window, TargetWidgets(Target).InstallBox)->isChecked() == Wanted(Target);
    return Exactly;
}

// Presses Update with its question answered Yes while Recorder records the run; returns the text of
// the run's final message, its lines joined by CR.
inline QString PressUpdate(TfrmMain& Window, TRunRecorder& Recorder) {
    QString Message;
    SetDialogResponder([&Message](QDialog& Dialog) {
        if (auto* Box = qobject_cast<TFrmMessageDialog*>(&Dialog))
            Message = Box->LblInfo->text().replace('\n', '\r');
        return int(mrYes);
    });
    Recorder.Start(QStringLiteral("(Update pressed)"));
    Control<QPushButton>(Window, "bUpdate")->click();
    Recorder.Stop();
    SetDialogResponder({});
    return Message;
}
