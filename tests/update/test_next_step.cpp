// The next step after a failed run: each cause (where the run failed, the kind and how) yields its
// one next step, every row of the table is the answer to some cause, the window's text goes
// through the translator, and README's troubleshooting table is the table's rows, word for word.
#include "update/NextStep.h"
#include "update/UpdateRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <QtTest>

#include <set>

// Data-driven checks of the functions that turn a failed run into a sentence for the user. One
// test feeds step, target, kind and mode to the text lookup; another checks how the mode itself is
// derived from a reason and a result kind. The remaining tests take the table as a whole: they
// walk combinations of the enum values to see which rows are reached, put a marking translator in
// place for a moment, and compare the rows with README read from disk. The metatype declarations
// let the enums travel as columns of Qt Test's data tables.
Q_DECLARE_METATYPE(TFailedStep)
Q_DECLARE_METATYPE(TTarget)
Q_DECLARE_METATYPE(TUpdateResult)
Q_DECLARE_METATYPE(TFailureMode)

namespace {

// Marks every text of the next steps' context, so that a test sees what went through it.
class TMarkingTranslator : public QTranslator {
public:
    // A null string for another context tells Qt that this translator has nothing, so such text
    // stays as it was. The marks go round the source before its %1 is filled in, so a sentence and
    // a word put into it each carry their own pair.
    QString translate(const char* Context, const char* Source, const char*, int) const override {
        return QLatin1String(Context) == QLatin1String(NextStepContext)
                   ? "<" + QString::fromUtf8(Source) + ">"
                   : QString();
    }
    // The base class counts as empty while no translation file is loaded, and installTranslator()
    // returns false for an empty translator, which would fail the QVERIFY in
    // windowShowsTheTranslation.
    bool isEmpty() const override { return false; }
};

// The rows of README's troubleshooting table, under its header and its rule.
QStringList ReadmeRows() {
    QFile File(QStringLiteral(ZADIR_README));
    // The error comes back as the only row, so the comparison in readmeHoldsTheTable fails with
    // the cause in view instead of looking like an empty table.
    if (!File.open(QIODevice::ReadOnly))
        return {QStringLiteral("README not readable: ") + File.errorString()};
    const QStringList Lines = QString::fromUtf8(File.readAll()).split('\n');
    // The whole line must match; -1 means that no such header was found.
    const qsizetype Header = Lines.indexOf("| in the log or summary | meaning | what to do |");
    QStringList Rows;
    for (qsizetype I = Header + 2; Header >= 0 && I < Lines.size() && Lines[I].startsWith('|'); ++I)
        Rows << Lines[I];
    return Rows;
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name with _data to
// fill its table, so the two names of a pair must change together.
class TestNextStep : public QObject {
    Q_OBJECT

private slots:
    void eachCauseYieldsItsNextStep_data();
    void eachCauseYieldsItsNextStep();
    void howAFailureCameAbout_data();
    void howAFailureCameAbout();
    void everyRowAnswersSomeCause();
    void windowShowsTheTranslation();
    void readmeHoldsTheTable();
};

// Each row gives the cause in the order step, target, kind, mode, and then the sentence expected.
// The column names and types must agree with the QFETCH lines of eachCauseYieldsItsNextStep.
void TestNextStep::eachCauseYieldsItsNextStep_data() {
    QTest::addColumn<TFailedStep>("step");
    QTest::addColumn<TTarget>("target");
    QTest::addColumn<TUpdateResult>("kind");
    QTest::addColumn<TFailureMode>("mode");
    QTest::addColumn<QString>("next");
    using S = TFailedStep;
    using M = TFailureMode;
    // The expected sentences are written out here rather than taken from the table, so a changed
    // wording there fails until it is changed here too. One arg("DSP") fills both places of %1.
    const QString Unplugged =
        "The module was disconnected during the %1 step. Plug it in again and start the "
        "update again: the updater installs the %1 firmware again.";
    const QString Silent = "The module stopped answering during the %1 step. Unplug it, plug it in again and "
                           "start the update again: the updater installs the %1 firmware again.";
    const QString Differs = "The %1's memory differs from the image after programming: start the update "
                            "again; if this repeats, have the DAC serviced.";
    const QString Refused = "A step of the %1's programming failed: start the update again, and the updater "
                            "installs the %1 firmware again; if this repeats, have the DAC serviced.";
    const QString Restarting = "The module was still restarting when the wait for it ended: once it is back, "
                               "start the update again, and it continues from there.";
    // Names no target: it is expected where the bootloader switch or the bundle version was under
    // way, both with tgBundle.
    const QString AnyUnplug =
        "The module was disconnected during the update. Plug it in again and start the update again.";
    // These three rows differ in target and in kind (program, erase, verify), yet expect the same
    // sentence: once the module has left, the kind no longer matters to them.
    QTest::newRow("DSP unplugged") << S::Target << tgDsp << ufProgram << M::ModuleLeft
                                   << Unplugged.arg("DSP");
    QTest::newRow("controller unplugged while erasing")
        << S::Target << tgController << ufErase << M::ModuleLeft << Unplugged.arg("controller");
    QTest::newRow("PWM DAC DSP unplugged")
        << S::Target << tgPwmDacDsp << ufVerify << M::ModuleLeft << Unplugged.arg("PWM DAC DSP");
    QTest::newRow("XMOS silent") << S::Target << tgXmos << ufErase << M::NoAnswer << Silent.arg("XMOS");
    QTest::newRow("controller signing silent")
        << S::Target << tgController << ufSignApp << M::NoAnswer << Silent.arg("controller");
    QTest::newRow("DSP differs") << S::Target << tgDsp << ufVerify << M::Differs << Differs.arg("DSP");
    QTest::newRow("PWM DAC controller differs")
        << S::Target << tgPwmDacController << ufVerify << M::Differs << Differs.arg("PWM DAC controller");
    // Shares step, target and kind with "controller signing silent"; the mode alone leads to this
    // sentence instead of the one about a silent module. The kind counts as well, since a
    // difference found by ufVerify expects the text about the memory.
    QTest::newRow("controller not signed")
        << S::Target << tgController << ufSignApp << M::Differs
        << "The controller's application could not be signed and was erased again: start the update again; "
           "if this repeats, have the DAC serviced.";
    QTest::newRow("XMOS version write refused")
        << S::Target << tgXmos << ufWriteVersion << M::Failed << Refused.arg("XMOS");
    QTest::newRow("PWM DAC DSP version text not erased")
        << S::Target << tgPwmDacDsp << ufEraseVersion << M::Failed << Refused.arg("PWM DAC DSP");
    QTest::newRow("bootloader slower than the wait")
        << S::Bootloader << tgBundle << ufBootloaderSwitch << M::StillRestarting << Restarting;
    QTest::newRow("module away after its last restart")
        << S::ModuleRestart << tgBundle << ufBootloaderSwitch << M::StillRestarting << Restarting;
    // A target that failed while the module was away restarting: the restart is what the user meets.
    QTest::newRow("DSP failed, module still restarting")
        << S::Target << tgDsp << ufErase << M::StillRestarting << Restarting;
    // This cause, "journal not written" and "application does not start" agree in target, kind and
    // mode. Only the step tells them apart, so a lookup that ignored it would give two of them the
    // wrong advice.
    QTest::newRow("bootloader answers from the application")
        << S::Bootloader << tgBundle << ufBootloaderSwitch << M::Failed
        << "The module did not start its bootloader, and nothing was erased. Unplug it, plug it in again and "
           "start the update again.";
    QTest::newRow("bootloader unplugged")
        << S::Bootloader << tgBundle << ufBootloaderSwitch << M::ModuleLeft << AnyUnplug;
    QTest::newRow("download")
        << S::Download << tgBundle << ufDownload << M::Failed
        << "An image could not be downloaded, and nothing was sent to the module. Check "
           "the network connection and the cause above, then start the update again, or "
           "install the local files instead (\"Force use local firmware\").";
    QTest::newRow("image damaged")
        << S::ImageCheck << tgDsp << ufProgram << M::Failed
        << "An image is damaged or not meant for its target, and nothing was sent to the module. Fetch it "
           "again "
           "(\"Sync local with web\"), or import a good file and install the local files (\"Force use local "
           "firmware\"), then start the update again.";
    QTest::newRow("journal not written")
        << S::BeforeFirstCommand << tgBundle << ufBootloaderSwitch << M::Failed
        << "Nothing was sent to the module: the updater could not write into its data folder. Make room on "
           "the "
           "disk or fix the folder's permissions, then start the update again.";
    QTest::newRow("no answer to the first query")
        << S::ModuleQuery << tgBundle << ufBootloaderSwitch << M::NoAnswer
        << "The module did not answer before the update began, and nothing was erased. Unplug it, plug it in "
           "again and start the update again.";
    QTest::newRow("another module")
        << S::OtherModule << tgBundle << ufNoFailure << M::Failed
        << "Another module was plugged in during the update. Unplug it, plug in the "
           "module that was being updated and start the update again.";
    QTest::newRow("lock lost")
        << S::ModuleLock << tgBundle << ufNoFailure << M::Failed
        << "The updater lost its hold on the module and stopped before its next step. "
           "Close any other updater, unplug the module, plug it in again and start the "
           "update again.";
    // The three bundle rows share step, target and kind, and the mode picks among them: no answer,
    // refused, or unplugged.
    QTest::newRow("bundle version")
        << S::Bundle << tgBundle << ufWriteVersion << M::NoAnswer
        << "The module stopped answering. Unplug it, plug it in again and start the "
           "update again.";
    QTest::newRow("bundle version refused")
        << S::Bundle << tgBundle << ufWriteVersion << M::Failed
        << "The firmware is installed, but its bundle version could not be written: start the update again.";
    QTest::newRow("bundle, module unplugged")
        << S::Bundle << tgBundle << ufWriteVersion << M::ModuleLeft << AnyUnplug;
    QTest::newRow("board does not prepare") << S::BoardPrepare << tgBundle << ufPwmdacPrepare << M::NoAnswer
                                            << "The PWM DAC board did not answer or did not start its "
                                               "bootloader, and nothing was erased on it. Check the board's "
                                               "cable, then start the update again.";
    QTest::newRow("board does not restart")
        << S::BoardRestart << tgBundle << ufNoFailure << M::NoAnswer
        << "The PWM DAC board did not start its application: switch the DAC off and on; if it stays silent, "
           "start the update again.";
    QTest::newRow("board gets no sound")
        << S::BoardSound << tgBundle << ufNoFailure << M::Failed
        << "The module does not pass the sound on to the PWM DAC board yet: unplug the module and plug it in "
           "again, which switches the sound on again.";
    QTest::newRow("application does not start")
        << S::ModuleRestart << tgBundle << ufBootloaderSwitch << M::Failed
        << "The module runs its bootloader instead of its application: unplug it and plug it in again; if it "
           "still runs its bootloader, have the DAC serviced.";
}

void TestNextStep::eachCauseYieldsItsNextStep() {
    QFETCH(TFailedStep, step);
    QFETCH(TTarget, target);
    QFETCH(TUpdateResult, kind);
    QFETCH(TFailureMode, mode);
    QFETCH(QString, next);
    // With false the text is the English source, so the comparison does not depend on an installed
    // translator.
    QCOMPARE(NextStepText({step, target, kind, mode}, false), next);
}

void TestNextStep::howAFailureCameAbout_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<TUpdateResult>("kind");
    QTest::addColumn<TFailureMode>("mode");
    using M = TFailureMode;
    // The reason holds both the departure from the bus and the timeout. The departure has to win:
    // the row "no answer" has the same write and timeout without it and expects NoAnswer.
    QTest::newRow("module gone under a command")
        << "write of 48 bytes at 0x1180 failed: the module left the USB bus (!Command timeout)" << ufProgram
        << M::ModuleLeft;
    QTest::newRow("no module for the command")
        << "erase of block 2 failed: !No device attached" << ufErase << M::ModuleLeft;
    QTest::newRow("no answer") << "write of 48 bytes at 0x1180 failed: !Command timeout" << ufProgram
                               << M::NoAnswer;
    // A verify pass that lost an answer read nothing back to compare.
    QTest::newRow("verify without an answer")
        << "read of 48 bytes at 0x1180 failed: !Command timeout" << ufVerify << M::NoAnswer;
    QTest::newRow("verify difference")
        << "verify at 0x1FFF: read 0x3A, expected 0xC5" << ufVerify << M::Differs;
    QTest::newRow("signed page differs")
        << "signed page at 0x1000 reads 0x00, expected 0x12" << ufSignApp << M::Differs;
    // Neither a departure, nor a timeout, nor a difference: what is left counts as Failed, as it
    // does for the download below.
    QTest::newRow("refused") << "erase of block 3 failed: the module's answer was not as expected" << ufErase
                             << M::Failed;
    QTest::newRow("download") << "the server answered HTTP 500" << ufDownload << M::Failed;
}

void TestNextStep::howAFailureCameAbout() {
    QFETCH(QString, reason);
    QFETCH(TUpdateResult, kind);
    QFETCH(TFailureMode, mode);
    // The mode is read from the result as a whole, the reason's wording together with the kind, so
    // a reworded reason can change the next step that the user is told.
    QCOMPARE(FailureModeOf(TCheckResult::Failure(reason, kind)), mode);
}

// A row that stands behind a wider one would never be told, though README lists it.
void TestNextStep::everyRowAnswersSomeCause() {
    // Holds the distinct row indexes, however many causes lead to the same row.
    std::set<qsizetype> Answered;
    // The loops rely on enum values that run without gaps and on the named enumerators being the
    // last ones. A value added behind one of them is not walked until its bound is moved.
    for (int Step = 0; Step <= int(TFailedStep::ModuleRestart); ++Step)
        for (int Target = 0; Target < TargetCount; ++Target)
            for (int Kind = ufNoFailure; Kind <= ufPwmdacPrepare; ++Kind)
                for (int Mode = 0; Mode <= int(TFailureMode::StillRestarting); ++Mode)
                    Answered.insert(NextStepRowOf(
                        {TFailedStep(Step), TTarget(Target), TUpdateResult(Kind), TFailureMode(Mode)}));
    // A row that no cause reaches leaves the set short: with 20 rows and one hidden, 19 is
    // compared with 20. The cast gives QCOMPARE the same type on both sides.
    QCOMPARE(qsizetype(Answered.size()), NextStepReadmeRows().size());
}

// The window's text, the target's words in it too, comes from the translator; the command line's stays
// the English source.
void TestNextStep::windowShowsTheTranslation() {
    // A cause whose sentence names its target, so that both the sentence and the inserted word can
    // be checked.
    const TRunFailure Failure{TFailedStep::Target, tgController, ufProgram, TFailureMode::ModuleLeft};
    const QString English = NextStepText(Failure, false);
    TMarkingTranslator Translator;
    QVERIFY(QCoreApplication::installTranslator(&Translator));
    const QString Shown = NextStepText(Failure, true);
    const QString Told = NextStepText(Failure, false);
    // Both texts are taken before this and compared after it, because a failing QCOMPARE leaves
    // the function at once and would skip the removal.
    QCoreApplication::removeTranslator(&Translator);
    QCOMPARE(Told, English);
    // The inner marks show that the word "controller" was translated by itself and then put into
    // the translated sentence, at both of its places.
    QCOMPARE(Shown,
             "<The module was disconnected during the <controller> step. Plug it in again and start the "
             "update again: the updater installs the <controller> firmware again.>");
}

// README's troubleshooting table is made of the table's rows and nothing else. On a difference, the rows
// to put into README are printed.
void TestNextStep::readmeHoldsTheTable() {
    const QStringList Expected = NextStepReadmeRows();
    const QStringList Readme = ReadmeRows();
    // Printed before the comparison, which returns on failure. With noquote() the line breaks and
    // quotation marks come out as they are, ready to be copied.
    if (Readme != Expected)
        qWarning().noquote() << "README's rows should read:\n" + Expected.join('\n');
    // Compares the lists in order, so a missing, additional or moved row fails as well as a
    // changed word.
    QCOMPARE(Readme, Expected);
}

// Creates a QCoreApplication without any GUI; installing a translator needs that application
// object.
QTEST_GUILESS_MAIN(TestNextStep)
#include "test_next_step.moc"
