/*
 * Turns the description of a failed run into one piece of advice by a first-match search over a
 * constant table. NextStepText asks NextStepRowOf for the row, fetches that row's text in English
 * or translated, and fills in the target's name; NextStepReadmeRows prints the same rows as
 * Markdown table lines. The order of the rows is therefore part of the logic: it decides which
 * advice wins and how the rows are numbered. Nothing is stored between calls, and a closing row
 * without keys gives every failure an answer.
 */
#include "update/NextStep.h"

#include <QCoreApplication>

#include <array>

namespace {

// A row fits when each key that is set equals the failure's field of the same name. An unset key
// is not the same as one holding tgBundle or ufNoFailure: those are real values and would have to
// match.
struct TNextStepRow {
    // Each key matches any value while it is unset.
    std::optional<TFailedStep> Step;
    // Set in one row alone, the one for the controller's signing. The other rows for target steps
    // leave it open and let "%1" name the target, so one text serves them all.
    std::optional<TTarget> Target;
    // Separates a failed signing from a failed verify: a controller failure with ufVerify and
    // Differs passes over the signing row and takes the general row for memory that differs from
    // the image.
    std::optional<TUpdateResult> Kind;
    // StillRestarting is keyed by the mode alone and stands first, so it wins at whichever step
    // the run stopped. ModuleLeft has two rows, the one for target steps first, because the second
    // fits every step and would hide it.
    std::optional<TFailureMode> Mode;
    // README's first two columns: where the log or the summary shows it, and what it means.
    const char* Shows;
    // Shows and Meaning are read by NextStepReadmeRows alone and are not marked for translation;
    // changing them does not alter what a user sees after a failed run.
    const char* Meaning;
    // For the user; "%1" stands for a target step's target.
    const char* Text;
};

using S = TFailedStep;
using M = TFailureMode;
// Written in the rows where a key stays unset. A new row has to stand above each broader row that
// would also match its case: the signing row, moved below the row for S::Target with M::Differs,
// would never be reached.
constexpr std::nullopt_t Any = std::nullopt;

// The first row that matches a failure gives its next step: a row for one case stands before a row
// for many. Each text must hold for both faces: "start the update" is the window's Update button
// and the command line's "update" alike.
const TNextStepRow Rows[] = {
    {Any, Any, Any, M::StillRestarting,
     "`Failed to start bootloader...` or `The module did not come back after its restart`, the module away "
     "when the run ends",
     "a restart took longer than the run waits for it",
     QT_TRANSLATE_NOOP("TNextStep", "The module was still restarting when the wait for it ended: once it is "
                                    "back, start the update again, and it continues from there.")},
    {S::Target, Any, Any, M::ModuleLeft, "`Reason: the module left the USB bus …` after a target's step",
     "the module was unplugged or lost its USB connection while its target was programmed; the target is "
     "left erased",
     QT_TRANSLATE_NOOP("TNextStep", "The module was disconnected during the %1 step. Plug it in again and "
                                    "start the update again: the updater installs the %1 firmware again.")},
    {Any, Any, Any, M::ModuleLeft, "`Reason: the module left the USB bus …`",
     "the module was unplugged or lost its USB connection",
     QT_TRANSLATE_NOOP("TNextStep",
                       "The module was disconnected during the update. Plug it in again and start the update "
                       "again.")},
    {S::Download, Any, Any, Any, "`Failed download … firmware \"…\"`, summary \"firmware download failure\"",
     "an image could not be fetched; the line before it names the server's answer or the network error. "
     "Nothing was sent to the module",
     QT_TRANSLATE_NOOP(
         "TNextStep",
         "An image could not be downloaded, and nothing was sent to the module. Check the network "
         "connection and the cause above, then start the update again, or install the local "
         "files instead (\"Force use local firmware\").")},
    {S::ImageCheck, Any, Any, Any, "`The … image cannot be installed: …`, or `… refused: …` after a download",
     "the image is damaged, cut short or meant for another target (checksum, length, end-of-file record, "
     "address); checked before the module is touched",
     QT_TRANSLATE_NOOP(
         "TNextStep", "An image is damaged or not meant for its target, and nothing was sent to the module. "
                      "Fetch it again (\"Sync local with web\"), or import a good file and install the local "
                      "files (\"Force use local firmware\"), then start the update again.")},
    {S::BeforeFirstCommand, Any, Any, Any, "`Update FAILED before its first command: …`",
     "the record of the run (its journal) could not be written into the data folder",
     QT_TRANSLATE_NOOP(
         "TNextStep",
         "Nothing was sent to the module: the updater could not write into its data folder. Make "
         "room on the disk or fix the folder's permissions, then start the update again.")},
    {S::ModuleQuery, Any, Any, Any, "`The module does not answer`",
     "the module did not answer before the first step; nothing was erased",
     QT_TRANSLATE_NOOP("TNextStep", "The module did not answer before the update began, and nothing was "
                                    "erased. Unplug it, plug it in again and start the update again.")},
    {S::OtherModule, Any, Any, Any, "`Module … is attached instead of …`",
     "another module came on the USB bus during the run; it was sent nothing of the update",
     QT_TRANSLATE_NOOP("TNextStep", "Another module was plugged in during the update. Unplug it, plug in the "
                                    "module that was being updated and start the update again.")},
    {S::ModuleLock, Any, Any, Any, "`Update FAILED: stopped before …`",
     "the updater no longer held the module's lock, so it began no further stage",
     QT_TRANSLATE_NOOP("TNextStep",
                       "The updater lost its hold on the module and stopped before its next step. Close any "
                       "other updater, unplug the module, plug it in again and start the update again.")},
    {S::Bootloader, Any, Any, Any, "`Failed to start bootloader...`",
     "the module did not come back in its bootloader within 5 s; nothing was erased",
     QT_TRANSLATE_NOOP("TNextStep", "The module did not start its bootloader, and nothing was erased. Unplug "
                                    "it, plug it in again and start the update again.")},
    {S::Target, Any, Any, M::NoAnswer, "`Reason: …!Command timeout` after a target's step",
     "the module, or the PWM DAC board behind it, stopped answering while the target was programmed",
     QT_TRANSLATE_NOOP(
         "TNextStep",
         "The module stopped answering during the %1 step. Unplug it, plug it in again and start "
         "the update again: the updater installs the %1 firmware again.")},
    {S::Target, tgController, ufSignApp, M::Differs, "`Failed to sign application, erasing device...`",
     "the controller's signed page did not read back as expected; the application was erased again",
     QT_TRANSLATE_NOOP(
         "TNextStep",
         "The controller's application could not be signed and was erased again: start the update "
         "again; if this repeats, have the DAC serviced.")},
    {S::Target, Any, Any, M::Differs,
     "`Verify failed`, `DSP verify failed`, `XMOS verify failed`, summary \"verify failure\"",
     "the memory differs from the image after programming",
     QT_TRANSLATE_NOOP("TNextStep", "The %1's memory differs from the image after programming: start the "
                                    "update again; if this repeats, have the DAC serviced.")},
    {S::Target, Any, Any, Any,
     "`… Programming aborted (N msec)`, `Failed to erase … firmware`, `Failed to … version info...`, `Failed "
     "to "
     "update PWMDAC … versioninfo`, summary \"program failure\", \"erase failure\", \"write version "
     "failure\"",
     "the module refused a command of the target's step; the target is left erased, the bootloader stays "
     "usable",
     QT_TRANSLATE_NOOP(
         "TNextStep",
         "A step of the %1's programming failed: start the update again, and the updater installs "
         "the %1 firmware again; if this repeats, have the DAC serviced.")},
    {S::Bundle, Any, Any, M::Failed,
     "`Failed to write the bundle version`, summary \"Bundle version update FAILED\"",
     "the targets are programmed, but the module does not carry the tested set's version",
     QT_TRANSLATE_NOOP("TNextStep", "The firmware is installed, but its bundle version could not be written: "
                                    "start the update again.")},
    {S::BoardPrepare, Any, Any, Any, "`Failed to contact PWMDAC ...`, `Failed to start PWMDAC bootloader...`",
     "the PWM DAC board did not answer or did not enter its bootloader; nothing was erased on it",
     QT_TRANSLATE_NOOP(
         "TNextStep",
         "The PWM DAC board did not answer or did not start its bootloader, and nothing was erased "
         "on it. Check the board's cable, then start the update again.")},
    {S::BoardRestart, Any, Any, Any,
     "`PWMDAC failed to start application`, summary \"PWMDAC restart FAILED\"",
     "the board was programmed but did not start its application",
     QT_TRANSLATE_NOOP("TNextStep", "The PWM DAC board did not start its application: switch the DAC off and "
                                    "on; if it stays silent, start the update again.")},
    {S::BoardSound, Any, Any, Any, "`Failed to switch the PWMDAC front transmission on`",
     "the board runs, but the module does not pass the sound on to it",
     QT_TRANSLATE_NOOP("TNextStep", "The module does not pass the sound on to the PWM DAC board yet: unplug "
                                    "the module and plug it in again, which switches the sound on again.")},
    {S::ModuleRestart, Any, Any, Any,
     "`The module did not start its application`, summary \"Module restart FAILED\"",
     "the module restarted into its bootloader instead of its application",
     QT_TRANSLATE_NOOP("TNextStep",
                       "The module runs its bootloader instead of its application: unplug it and plug it in "
                       "again; if it still runs its bootloader, have the DAC serviced.")},
    {Any, Any, Any, M::NoAnswer, "`Reason: …!Command timeout`", "the module stopped answering",
     QT_TRANSLATE_NOOP(
         "TNextStep",
         "The module stopped answering. Unplug it, plug it in again and start the update again.")},
    {Any, Any, Any, Any, "any other failure", "the cause names it",
     QT_TRANSLATE_NOOP("TNextStep", "Read the cause above, then start the update again.")},
};

// How a target is named in its step's text; the bundle has no step of its own.
constexpr std::array<const char*, TargetCount> StepTargetWords{
    "",
    QT_TRANSLATE_NOOP("TNextStep", "controller"),
    QT_TRANSLATE_NOOP("TNextStep", "DSP"),
    QT_TRANSLATE_NOOP("TNextStep", "XMOS"),
    QT_TRANSLATE_NOOP("TNextStep", "PWM DAC controller"),
    QT_TRANSLATE_NOOP("TNextStep", "PWM DAC DSP")};

// The key is dereferenced only after the test that it holds a value. T is deduced from both
// arguments, so comparing a key with a field of another enum does not compile.
template <typename T> bool Fits(const std::optional<T>& Key, T Value) {
    return !Key || *Key == Value;
}

// Source is both the lookup key and the fallback, since translate() returns it unchanged when no
// translation is found. NextStepContext must stay equal to the context in the QT_TRANSLATE_NOOP
// marks, or the lookup misses and the window shows English.
QString Words(const char* Source, bool Translated) {
    return Translated ? QCoreApplication::translate(NextStepContext, Source) : QString::fromUtf8(Source);
}

} // namespace

// Scans from the top and stops at the first fit, so the index returned changes whenever a row is
// inserted or moved above it.
qsizetype NextStepRowOf(const TRunFailure& Failure) {
    const qsizetype Count = qsizetype(std::size(Rows));
    for (qsizetype I = 0; I < Count; ++I) {
        const TNextStepRow& Row = Rows[I];
        // A DSP step with ufVerify and NoAnswer fails the first three rows on the mode and the
        // next seven on the step, then fits row 10. A Bundle failure with NoAnswer misses the
        // bundle row, which asks for Failed, and ends at row 19, the general one for a module that
        // stopped answering.
        if (Fits(Row.Step, Failure.Step) && Fits(Row.Target, Failure.Target) &&
            Fits(Row.Kind, Failure.Kind) && Fits(Row.Mode, Failure.Mode))
            return I;
    }
    // The last row matches every failure.
    return Count - 1;
}

QString NextStepText(const TRunFailure& Failure, bool Translated) {
    // The text is looked up with "%1" still in it, so a translation can place the target's name
    // where its grammar needs it.
    QString Text = Words(Rows[NextStepRowOf(Failure)].Text, Translated);
    // Qt warns when arg() finds no marker, hence the test. One arg() call fills every "%1", so a
    // text that names the target twice gets the word in both places. The marker occurs only in
    // rows keyed by S::Target, and Failure.Target must then be that step's target: StepTargetWords
    // is indexed by it without a range check, and the bundle's word is empty.
    if (Text.contains(QLatin1String("%1")))
        Text = Text.arg(Words(StepTargetWords[Failure.Target], Translated));
    return Text;
}

// Line N describes the row for which NextStepRowOf returns N. No failure is at hand here, so "%1"
// becomes an ellipsis, and the texts stay in English. Nothing escapes a "|", so a row's texts must
// not contain one, or the Markdown table would gain a column.
QStringList NextStepReadmeRows() {
    QStringList Lines;
    for (const TNextStepRow& Row : Rows)
        Lines << QStringLiteral("| %1 | %2 | %3 |")
                     .arg(QString::fromUtf8(Row.Shows), QString::fromUtf8(Row.Meaning),
                          QString::fromUtf8(Row.Text).replace(QLatin1String("%1"), QStringLiteral("…")));
    return Lines;
}
