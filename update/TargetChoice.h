// Which database records are in use and which targets a run installs by default: decided here for
// the window and the command line alike, from the module's versions and the database's.
#pragma once

#include "database/UpdateDatabase.h"
#include "update/ModuleSurvey.h"
#include "update/UpdateRun.h"

#include <array>
#include <optional>

// The database records in use, indexed by TTarget; borrowed from the database object.
using TRecordsInUse = std::array<TVersionInfo*, TargetCount>;

struct TDatabaseInUse {
    // All null while no database is known.
    TRecordsInUse Records{};
    // "Vendrel database (online)", "local database (forced offline)", "local database (offline)",
    // "No firmware versions available".
    QString Origin;
    bool Online = false;
    bool Available() const { return Records[tgController] != nullptr; }
};

// The server's records while its database is there and ForceLocal is not set, else the local ones.
TDatabaseInUse DatabaseInUse(const TUpdateFirwmareVersion& Database, bool ForceLocal);

// The database offers something newer than the module carries (a missing record counts as none).
bool NewerVersion(const TVersionInfo* Database, const TVersionInfo* Module);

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
};

// The targets that the database has newer firmware for, and those a partner mode always takes.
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

// What the question before a run tells: a line for each chosen target with the module's version and
// the new one ("DSP: D001.01.000 → D001.01.001"), the bundle's when it is written, the warning to
// keep the module plugged in, and how long the run takes.
QStringList RunQuestionLines(const TUpdateRun& Run, const TModuleRecords& Module, bool InBootloader);

// The run's final message: success or failure, a failed run's cause, then the summary; lines
// joined by carriage returns.
QString RunOutcomeText(bool Succeeded, const QString& Cause, const TUpdateSummary& Summary);
