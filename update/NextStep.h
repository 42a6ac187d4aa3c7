// What a user does after a failed update run: one table, keyed by the step that failed and the kind
// of its reason, gives one next step. The window shows it translated, the command line in English;
// README's troubleshooting table is made of the same rows.
#pragma once

#include "common/CheckResult.h"
#include "firmware/Targets.h"

#include <QString>
#include <QStringList>

#include <optional>

// Where a run failed: a target's own step, or a step of the run around the targets.
enum class TFailedStep {
    Download,
    ImageCheck,
    // The check right before the first command: the run's journal is written then.
    BeforeFirstCommand,
    ModuleQuery,
    OtherModule,
    // The module's lock was gone before a stage.
    ModuleLock,
    Bootloader,
    Target,
    Bundle,
    BoardPrepare,
    BoardRestart,
    // The module's front transmission to the board was not switched on again.
    BoardSound,
    ModuleRestart
};

// How the step failed, beyond its TUpdateResult.
enum class TFailureMode {
    // The module answered, but not as needed, or the failure was not the module's.
    Failed,
    NoAnswer,
    // The module left the USB bus: unplugged, or its connection lost.
    ModuleLeft,
    // The memory read back differs from the image.
    Differs,
    // The run ended while the module was away in a restart.
    StillRestarting
};

struct TRunFailure {
    TFailedStep Step = TFailedStep::Target;
    // The target of a TFailedStep::Target step; tgBundle for the other steps.
    TTarget Target = tgBundle;
    TUpdateResult Kind = ufNoFailure;
    TFailureMode Mode = TFailureMode::Failed;
};

// The context of the next steps' texts for the translator.
inline constexpr const char* NextStepContext = "TNextStep";

// The next step after a failure, in English (for the command line and the log), or as the
// translator has it (for the window).
QString NextStepText(const TRunFailure& Failure, bool Translated);

// Which row of the table gives a failure's next step, counted from 0 in README's order.
qsizetype NextStepRowOf(const TRunFailure& Failure);

// README's troubleshooting rows, one for each row of the table, in its order:
// "| in the log or summary | meaning | what to do |".
QStringList NextStepReadmeRows();
