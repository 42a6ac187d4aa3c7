// Which database records are in use and which targets a run installs by default: decided here for
// the window and the command line alike, from the module's versions and the database's.
#pragma once

#include "database/UpdateDatabase.h"
#include "update/ModuleSurvey.h"
#include "update/UpdateRun.h"

#include <QCoreApplication>

#include <array>
#include <optional>

// The texts below are for the user: the window shows them in the user's language through Qt's
// translations, the command line (which loads none) in English. None of them goes to the log.
QString ChoiceWords(const char* Source);
inline constexpr const char* NoFirmwareVersionsText =
    QT_TRANSLATE_NOOP("TargetChoice", "No firmware versions available");

// The database records in use, indexed by TTarget; borrowed from the database object.
using TRecordsInUse = std::array<TVersionInfo*, TargetCount>;

struct TDatabaseInUse {
    // All null while no database is known.
    TRecordsInUse Records{};
    // "Vendrel database (online)", "local database (forced offline)", "local database (offline)",
    // "No firmware versions available".
    QString Origin;
    bool Online = false;
    // Why no database is in use ("Update server not reached: <reason>; no local database"); empty
    // while one is.
    QString Missing;
    bool Available() const { return Records[tgController] != nullptr; }
};

// The server's records while its database is there and ForceLocal is not set, else the local ones.
// A side that names no firmware at all (the defaults a first start writes) is no database.
TDatabaseInUse DatabaseInUse(const TUpdateFirwmareVersion& Database, bool ForceLocal);

// The database offers something newer than the module carries (a missing record counts as none).
bool NewerVersion(const TVersionInfo* Database, const TVersionInfo* Module);

// What the program knows of one of the module's targets against the database in use. Unknown and in
// between are never current: the faces show them as such, and a run brings a target in between back.
enum class TTargetStatus { Unknown, Current, Outdated, InBetween };
struct TTargetState {
    TTargetStatus Status = TTargetStatus::Unknown;
    // Why it is unknown or in between; empty otherwise.
    QString Why;
};
// "unknown", "current", "outdated", "in-between": the command line's words.
const char* TargetStatusKey(TTargetStatus Status);

// What a survey of the module could not read, and what an update left unfinished, each with why;
// empty where nothing is amiss. Indexed by TTarget.
struct TModuleDoubts {
    std::array<QString, TargetCount> Unread;
    std::array<QString, TargetCount> Unfinished;
};

// What the automatic choice looks at.
struct TChoiceFacts {
    const TRecordsInUse& Database;
    const TModuleRecords& Module;
    bool Durnic = false;
    bool ApplicationPresent = false;
    bool BootloaderAttached = false;
    // The two partner modes of the window: the module's own targets, or the board's, whatever
    // their versions.
    bool OrvanZadir = false;
    bool OrvanDac = false;
    // What the survey doubts.
    TModuleDoubts Doubts;
    bool Unread(TTarget Target) const { return !Doubts.Unread[Target].isEmpty(); }
    bool Unfinished(TTarget Target) const { return !Doubts.Unfinished[Target].isEmpty(); }
};

// Current, outdated, unknown (no database, not read) or in between (left unfinished by an update),
// with why.
TTargetState TargetState(TTarget Target, const TChoiceFacts& Facts);

// The targets that the database has newer firmware for, those an update left unfinished, and those a
// partner mode always takes.
bool ProposedTarget(TTarget Target, const TChoiceFacts& Facts);
// Where the module's bundle is current, its bootloader updates the DSP and the XMOS itself.
bool BundleGoverned(const TChoiceFacts& Facts);
// The tick of the DSP or the XMOS that the bundle decides; none where the proposal stands.
std::optional<bool> BundleTick(TTarget Target, const TChoiceFacts& Facts);
// The choice as it stands after a version read, before anybody changes it: all false without a
// database, and never a board target without the board.
std::array<bool, TargetCount> AutomaticChoice(const TChoiceFacts& Facts);

// A run's plan for the chosen targets, with copies of the records in use.
TUpdatePlan MakeUpdatePlan(const TUpdateFirwmareVersion& Database, const TRecordsInUse& InUse,
                           const std::array<bool, TargetCount>& Chosen, const QString& Serial);

// The word for a version that the module does not carry, in the window's table and in the question.
inline constexpr const char* kVersionNotFound = QT_TRANSLATE_NOOP("TargetChoice", "Not found");

// What the question before a run tells: a line for each chosen target with the module's version and
// the new one ("DSP: D001.01.000 → D001.01.001"), the bundle's when it is written, the warning to
// keep the module plugged in, and how long the run takes.
struct TRunQuestion {
    QStringList Changes;
    QString Warning;
    QString Duration;
    // The changes, the warning and the duration, one a line.
    QStringList Lines() const;
};
TRunQuestion RunQuestion(const TUpdateRun& Run, const TModuleRecords& Module, bool InBootloader);
QStringList RunQuestionLines(const TUpdateRun& Run, const TModuleRecords& Module, bool InBootloader);

// The run's final message: success or failure, a failed run's cause, the summary, and a failed run's
// next step last, translated for the window (Translated) or in English; lines joined by carriage
// returns.
QString RunOutcomeText(const TRunOutcome& Outcome, const TUpdateSummary& Summary, bool Translated);
