// The update run's programming steps against the simulated module: images written by independent
// tools end up in the module's memories, each step's failures leave the module as they should,
// and an image that cannot be programmed never reaches the module.
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KorvoDriver.h"
#include "device/KvoWait.h"
#include "firmware/VersionBlock.h"
#include "host/ModuleLocks.h"
#include "sim/SimControl.h"
#include "tests/support/ProtocolViolationCheck.h"
#include "tests/support/SimulatedProgram.h"
#include "update/UpdateRun.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using zadirsim::Memory;

namespace {

// The values index the table in InfoOf by their number, so the order here and the order of the
// rows there must stay the same. A new step needs its row at the same position.
enum class TStep { Controller, Dsp, Xmos, PwmDacController, PwmDacDsp };

// What differs between the five targets, gathered so that one test body can serve several of them.
// TargetName, Aborted and Completed are compared with the run's log, so they must match its
// wording to the letter.
struct TStepInfo {
    TTarget Target;
    const char* Version; // names the image file of the step's record
    TSingleStep Run;
    const char* TargetName;
    // Logged with a time behind it, as in "Programming aborted (3 msec)", when the step refuses an
    // image. The line with the reason follows it, so tests look for this text in the last line but
    // one.
    const char* Aborted;
    // The last line of the step's success log. verifyFailure checks that it is missing after a
    // failed verify.
    const char* Completed;
    Memory ImageMemory;
    uint32_t Address; // where the tests put the target's image
};

// Returns a reference into a static table, so callers may keep it for the whole test. The step's
// number picks the row without a range check.
const TStepInfo& InfoOf(TStep Step) {
    static const TStepInfo Infos[] = {
        {tgController, "C001.02.003", TSingleStep::Controller, "controller", "Programming aborted",
         "Version update completed successfully", Memory::Controller, 0x1000},
        {tgDsp, "D002.01.004", TSingleStep::Dsp, "DSP", "DSP Programming aborted",
         "DSP firware update complete with no errors", Memory::ExternalFlash, 0x10000},
        {tgXmos, "X003.00.007", TSingleStep::Xmos, "XMOS", "XMOS Programming aborted",
         "XMOS firware update complete with no errors", Memory::ExternalFlash, 0},
        {tgPwmDacController, "P001.00.001", TSingleStep::BoardController, "PWMDAC controller",
         "Programming aborted", "Verify OK", Memory::BoardController, 0x400},
        {tgPwmDacDsp, "W001.00.002", TSingleStep::BoardDsp, "PWMDAC DSP", "Programming aborted", "Verify OK",
         Memory::BoardDsp, 0xFFF0},
    };
    return Infos[static_cast<int>(Step)];
}

// These two targets can be programmed only between BoardPrepare and BoardFinish, and DeviceRecord
// has no entry for them. Tests use this to choose the module they open and to leave out the
// version checks.
bool OnPwmDacBoard(TStep Step) {
    return Step == TStep::PwmDacController || Step == TStep::PwmDacDsp;
}

// Gives the same pseudo-random bytes for the same seed, so a failure can be repeated, and other
// bytes for other seeds. The unsigned arithmetic wraps at 32 bits by definition. With Seed 1 the
// first step gives 1103527590, which shifted right by 16 is 0x41C6, and the cast keeps the low
// byte 0xC6.
QByteArray SourceImage(int Size, uint32_t Seed) {
    QByteArray Image(Size, 0);
    for (int I = 0; I < Size; ++I) {
        Seed = Seed * 1103515245u + 12345u;
        Image[I] = static_cast<char>(Seed >> 16);
    }
    return Image;
}

QByteArray Bytes(const std::vector<uint8_t>& Content) {
    return QByteArray(reinterpret_cast<const char*>(Content.data()), static_cast<int>(Content.size()));
}

// Goes straight to the simulated memory and not through the driver. The result is a QByteArray so
// that it can be compared directly with Filled and with the source images.
QByteArray Read(zadirsim::ModuleId Id, Memory Where, uint32_t Address, int Length) {
    return Bytes(zadirsim::ReadMemory(Id, Where, Address, static_cast<size_t>(Length)));
}

// Writes behind the run's back, to give a region a known content before a step. Pick a value other
// than 0xFF, which is what an erased region reads, or an erase cannot be told from no erase.
void Fill(zadirsim::ModuleId Id, Memory Where, uint32_t Address, int Length, uint8_t Value) {
    zadirsim::WriteMemory(Id, Where, Address, std::vector<uint8_t>(static_cast<size_t>(Length), Value));
}

QByteArray Filled(int Length, uint8_t Value) {
    return QByteArray(Length, static_cast<char>(Value));
}

// Counts by command code, to prove that a command went out a certain number of times or not at
// all. Open clears the record of commands, so the count covers the test alone.
int CountOf(const std::vector<uint8_t>& Commands, uint8_t Code) {
    return static_cast<int>(std::count(Commands.begin(), Commands.end(), Code));
}

// Counts newline characters, so a last line without one would not be included. A file that cannot
// be opened gives -1, which no progress total can equal by accident.
int LineCount(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return -1;
    return static_cast<int>(File.readAll().count('\n'));
}

// Writes Source at Address as an Intel HEX file with objcopy or srec_cat (RecordLength bytes per
// record); returns why it failed, or nothing.
QString WriteToolImage(const QString& Tool, int RecordLength, uint32_t Address, const QByteArray& Source,
                       const QString& OutPath, const QString& Scratch) {
    // A missing tool is reported as a failure with its name and not skipped, so the callers' tests
    // fail until it is installed.
    const QString Program = QStandardPaths::findExecutable(Tool);
    if (Program.isEmpty())
        return Tool + " is not installed";
    // The same scratch file serves each call. Opening it with WriteOnly empties it first, so a
    // shorter source leaves no tail of the one before.
    const QString In = Scratch + "/source.bin";
    QFile File(In);
    if (!File.open(QIODevice::WriteOnly) || File.write(Source) != Source.size())
        return "cannot write " + In;
    // Closing writes out what QFile still holds in its buffer. Without it the tool, a separate
    // process, could read an incomplete source.
    File.close();
    // The two tools take the start address by different options, but both as a decimal number:
    // 0x1000 is passed as "4096". Only srec_cat is given RecordLength; the objcopy branch ignores
    // it, so callers pass 16 there, the length of objcopy's own records.
    const QStringList Arguments =
        Tool == "objcopy"
            ? QStringList{"-I", "binary", "-O", "ihex", "--change-addresses", QString::number(Address),
                          In,   OutPath}
            : QStringList{In,   "-binary", "-offset", QString::number(Address),
                          "-o", OutPath,   "-intel",  QString("-output_block_size=%1").arg(RecordLength)};
    QProcess Process;
    // The program and its arguments go separately, without a shell, so paths with spaces need no
    // quoting. A tool that does not start, runs over a minute, crashes or returns a nonzero code
    // counts as failed, and what it wrote to its error output becomes part of the message.
    Process.start(Program, Arguments);
    if (!Process.waitForFinished(60000) || Process.exitStatus() != QProcess::NormalExit ||
        Process.exitCode() != 0)
        return Tool + ": " + QString::fromLocal8Bit(Process.readAllStandardError());
    return {};
}

// What a run tells its user: the log, the programming bar and its progress.
class TRunRecorder : public IUpdateRunObserver {
public:
    // Grows over several steps until Clear, which lets pwmDacToolImages compare the log of four
    // steps as one list.
    QStringList Lines;
    // The target of every bar shown, in order; the target whose bar shows now.
    std::vector<TTarget> Shown;
    std::optional<TTarget> Bar;
    int32_t LineCounter = 0;
    int32_t LinesInHexFile = 0;
    // The label of every stage as it starts, then "end".
    QStringList Stages;

    // Also drops a hook that has not fired. Hooks often capture local variables of a test by
    // reference, so one left over must not survive into the next test. As Open calls this, OnLine
    // has to come after Open.
    void Clear() {
        Lines.clear();
        Stages.clear();
        Shown.clear();
        Bar.reset();
        LineCounter = LinesInHexFile = 0;
        FHook = nullptr;
    }
    // Runs Action once, at the moment the run logs Line: inside the step, between two commands.
    void OnLine(const QString& Line, std::function<void()> Action) {
        // There is room for one hook. A second call replaces the first, which then never runs.
        FHookLine = Line;
        FHook = std::move(Action);
    }

    void RunLog(const QString& Line) override {
        // The line is stored before the hook runs, so an action that looks at Lines already finds
        // it there.
        Lines << Line;
        // The exchange empties FHook before the action is called. A later line with the same text
        // then does not fire it again, and the action itself may install the next hook without
        // destroying the function that is running.
        if (FHook && Line == FHookLine)
            std::exchange(FHook, nullptr)();
    }
    void RunWait(TUpdateState, unsigned) override {}
    void RunTargetBar(TTarget Target, bool Visible) override {
        if (Visible)
            Shown.push_back(Target);
        // Hiding clears Bar whichever target is named, so an empty Bar after a step means that the
        // last bar call was a hide.
        Bar = Visible ? std::optional<TTarget>(Target) : std::nullopt;
    }
    // Keeps just the latest pair, so after a step the two fields hold the final count and total.
    void RunProgress(int32_t Counter, int32_t Total) override {
        LineCounter = Counter;
        LinesInHexFile = Total;
    }
    void RunFailed() override {}
    void RunStage(const TRunTimeline& Timeline) override {
        Stages << (Timeline.Finished() ? QString("end")
                                       : Timeline.Stages()[size_t(Timeline.Current())].Label);
    }

private:
    QString FHookLine;
    std::function<void()> FHook;
};

// Anchored at both ends, with the number captured. "Erase complete" therefore matches "Erase
// complete (12 msec)" but not "DSP Erase complete (12 msec)", which keeps the steps' similar lines
// apart.
QRegularExpression TimedLine(const QString& Text) {
    return QRegularExpression("^" + QRegularExpression::escape(Text) + " \\((\\d+) msec\\)$");
}

// The milliseconds of the first line of Lines that matches Text with its time; -1 if none.
qint64 TimeIn(const QStringList& Lines, const QString& Text) {
    const QRegularExpression Pattern = TimedLine(Text);
    for (const QString& Line : Lines) {
        const QRegularExpressionMatch Match = Pattern.match(Line);
        if (Match.hasMatch())
            return Match.captured(1).toLongLong();
    }
    return -1;
}

// Whether Log is Expected line by line, where "#" in an expected line stands for a number.
bool LogIs(const QStringList& Log, const QStringList& Expected) {
    if (Log.size() != Expected.size())
        return false;
    // The sizes are equal here, so both lists can share the index. An additional, missing or
    // reordered line fails the comparison as much as a wrong text.
    for (int I = 0; I < Log.size(); ++I) {
        // Escaping comes first and turns "#" into "\#", which is then replaced by a pattern for
        // digits. "Erase complete (# msec)" thus accepts "Erase complete (87 msec)", while its
        // brackets stay literal characters.
        const QString Pattern = QRegularExpression::escape(Expected[I]).replace("\\#", "\\d+");
        if (!QRegularExpression("^" + Pattern + "$").match(Log[I]).hasMatch())
            return false;
    }
    return true;
}

// What a step that succeeds logs.
QStringList SuccessLog(TStep Step) {
    // The texts are compared letter by letter, spelling included, so they have to change together
    // with the run's own messages.
    switch (Step) {
    case TStep::Controller:
        return {"Erase application...",
                "Erase complete (# msec)",
                "Programming controller...",
                "Programming complete (# msec)",
                "Verify ...",
                "Verify OK, signing application...",
                "Application written successfully, writing version info...",
                "Version update completed successfully"};
    case TStep::Dsp:
        return {"Erase DSP firmware...",
                "DSP Erase complete (# msec)",
                "Programming DSP...",
                "Programming complete (# msec)",
                "Verify DSP firmware...",
                "DSP Verify OK, writing version info...",
                "DSP firware update complete with no errors"};
    case TStep::Xmos:
        return {"Erase XMOS firmware...",
                "XMOS Erase complete (# msec)",
                "Programming XMOS...",
                "Programming complete (# msec)",
                "Verify XMOS firmware...",
                "XMOS Verify OK, writing version info...",
                "XMOS firware update complete with no errors"};
    // The board's two steps differ in their first line only. Their log has no erase line and no
    // line about version info, unlike that of the other three.
    case TStep::PwmDacController:
    case TStep::PwmDacDsp:
        return {Step == TStep::PwmDacController ? "Programming PWMDAC controller..."
                                                : "Programming PWMDAC DSP's...",
                "Programming complete (# msec)", "Verify ...", "Verify OK"};
    }
    return {};
}

// A module on the bus, the driver that has it and the records of its version block.
struct TStation {
    // Stays -1 until Plug has handed out the module's id.
    zadirsim::ModuleId Id = -1;
    std::unique_ptr<TKorvoUSBDriver> Driver;
    TVersionInfo Bundle, Controller, Dsp, Xmos;
    bool Bootloader = false;
    bool Durnic = false;
    // Faults were injected: the next test gets a station of its own.
    bool Spoilt = false;

    // Hands out pointers to the members, into which a run writes what it reads from the module.
    // The station must stay at its address while a run uses them, which holding it by unique_ptr
    // ensures.
    TDeviceVersionRecords Records() { return {&Bundle, &Controller, &Dsp, &Xmos}; }
};

// Shared accepts the station of an earlier test if mode and model fit, which saves attaching a
// module again. Faults asks for a fresh one and marks it so that no later test gets it. A test
// that corrupts, delays, drops or unplugs anything must use Faults.
enum class TUse { Shared, Faults };

} // namespace

// QtTest keeps the rows' values in QVariant, so addColumn and QFETCH can handle TStep only once it
// is declared as a metatype. This has to stand outside the anonymous namespace and before the
// first use.
Q_DECLARE_METATYPE(TStep)

class TestProgramming : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void toolImages_data();
    void toolImages();
    void pwmDacToolImages_data();
    void pwmDacToolImages();
    void refusedBeforeTheModule_data();
    void refusedBeforeTheModule();
    void verifyFailure_data();
    void verifyFailure();
    void signingReadBack_data();
    void signingReadBack();
    void eraseAfterFailedSigningFails();
    void eraseStopsAtFailingBlock_data();
    void eraseStopsAtFailingBlock();
    void eraseTimings();
    void preparationFails_data();
    void preparationFails();
    void runReasons_data();
    void runReasons();
    void lostLockStopsTheRun_data();
    void lostLockStopsTheRun();

private:
    bool Open(bool Bootloader, bool Durnic, TUse Use);
    // Needs a station, so it may be called only after Open has returned true.
    zadirsim::ModuleId Id() const { return FStation->Id; }
    TVersionInfo* NewRecord(TStep Step);
    QString ImagePath(const TVersionInfo& Record) const {
        return FDatabase->VendrelDatabasePath() + Record.FullFilename();
    }
    // Writes Source with objcopy as the image of a new record and lets the step use it.
    bool UseToolImage(TStep Step, const QByteArray& Source, uint32_t Address);
    TUpdatePlan Plan() const;
    // One step of a run whose plan holds the records in use, as the window runs it.
    bool RunStep(TSingleStep Step);
    // A whole run of every target that has a record in use.
    bool RunAll(std::function<TCheckResult()> BeforeEachStage = nullptr);
    // The module's own entry of the target, as the run last read it.
    const TVersionInfo& DeviceRecord(TStep Step) const {
        // Whatever is not Controller or Dsp ends at the XMOS entry, the board's two steps
        // included. Ask only for the three targets that have an entry here.
        return Step == TStep::Controller ? FStation->Controller
               : Step == TStep::Dsp      ? FStation->Dsp
                                         : FStation->Xmos;
    }
    QStringList NewLog() const { return FRecorder.Lines; }

    // Declared before the other members and so destroyed after them: the database keeps its folder
    // inside this directory, which is deleted with its content at the end.
    QTemporaryDir FScratch;
    std::unique_ptr<TUpdateFirwmareVersion> FDatabase;
    // Owns each record made during the whole program run. FUse points into it, and because the
    // records are held by pointer their addresses stay valid when the vector grows.
    std::vector<std::unique_ptr<TVersionInfo>> FRecords;
    // The record each target's step installs; none for a target without one.
    std::array<const TVersionInfo*, TargetCount> FUse{};
    // Outlives the single test on purpose. Open decides whether the next one may go on using it.
    std::unique_ptr<TStation> FStation;
    TRunRecorder FRecorder;
    // The failure kind of the latest RunStep or RunAll, ufNoFailure after a success. Both return
    // only true or false, so tests read the kind here.
    TUpdateResult FLastResult = ufNoFailure;
};

void TestProgramming::initTestCase() {
    QVERIFY(FScratch.isValid());
    FDatabase = std::make_unique<TUpdateFirwmareVersion>(nullptr, FScratch.path() + "/database", 2.017);
}

void TestProgramming::init() {
    // QtTest calls this before each data row, so no row installs a record of the row before it.
    // The station is left alone, since replacing it is up to Open.
    FUse.fill(nullptr);
}

void TestProgramming::cleanupTestCase() {
    // The driver goes first, while its module still exists, and only then is the simulation reset.
    // Open keeps the same order.
    FStation.reset();
    zadirsim::Reset();
}

bool TestProgramming::Open(bool Bootloader, bool Durnic, TUse Use) {
    // A station is kept only if the test shares, the one at hand has seen no faults, and its mode
    // and model are the wanted ones. Otherwise it is rebuilt from the start.
    if (Use == TUse::Faults || !FStation || FStation->Spoilt || FStation->Bootloader != Bootloader ||
        FStation->Durnic != Durnic) {
        FStation.reset();
        zadirsim::Reset();
        // Built in a local variable and moved into FStation only when everything has worked. If a
        // step below fails, the half-opened station is destroyed and FStation stays empty, so the
        // next Open starts afresh.
        auto Station = std::make_unique<TStation>();
        zadirsim::ModuleConfig Config;
        Config.bootloader = Bootloader;
        // The flag decides the serial here and the model in Plan. The two must agree, or the run
        // would be planned for another kind of module than the one plugged in.
        Config.serial = Durnic ? L"ZD12A001" : L"ZD1A0001";
        Station->Id = zadirsim::Plug(Config);
        Station->Bootloader = Bootloader;
        Station->Durnic = Durnic;
        Station->Driver = std::make_unique<TKorvoUSBDriver>();
        Station->Driver->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        TKorvoUSBDriver& Driver = *Station->Driver;
        // The wait keeps processing events, which a plain sleep would not, and ends as soon as the
        // driver reports the module, after 5 seconds at the latest.
        if (!QTest::qWaitFor([&Driver] { return Driver.DeviceAttached(); }, 5000))
            return false;
        QString Result;
        // Attached is not enough: the module has to answer a query and report the mode that was
        // asked for, since a test's expectations depend on it.
        if (!KDLL_AskDeviceInfo(Result) ||
            (ReadQueryResponseFromBuffer(Driver.BufferIn()).isBootloader != 0) != Bootloader)
            return false;
        // The version block as the window reads it when the module attaches, before any step.
        if (!GetDeviceFirmwareInfo(Station->Records()))
            return false;
        FStation = std::move(Station);
    }
    // Set before the test does anything, so a test that ends early at a failed check still leaves
    // the station marked.
    FStation->Spoilt = Use == TUse::Faults;
    // Forgets the commands sent while opening. refusedBeforeTheModule expects no command at all,
    // and other tests count them from here.
    zadirsim::ClearWrittenReports(Id());
    FRecorder.Clear();
    return true;
}

TVersionInfo* TestProgramming::NewRecord(TStep Step) {
    auto Record = std::make_unique<TVersionInfo>();
    // Records of the same target all carry the same version, so the version alone cannot show
    // which of them was installed.
    Record->SetVersion(InfoOf(Step).Version);
    // The number of records so far makes the prefix unique: "Test 0", "Test 1" and so on. Checking
    // the prefix in the module's entry therefore proves that this very record was written.
    Record->SetFilenamePrefix(QString("Test %1").arg(FRecords.size()));
    FRecords.push_back(std::move(Record));
    return FRecords.back().get();
}

bool TestProgramming::UseToolImage(TStep Step, const QByteArray& Source, uint32_t Address) {
    TVersionInfo* Record = NewRecord(Step);
    const QString Error = WriteToolImage("objcopy", 16, Address, Source, ImagePath(*Record), FScratch.path());
    if (!Error.isEmpty()) {
        qWarning("%s", qPrintable(Error));
        return false;
    }
    // Reached only when the image file exists. After a tool failure the new record stays in
    // FRecords but is not put to use.
    FUse[InfoOf(Step).Target] = Record;
    return true;
}

TUpdatePlan TestProgramming::Plan() const {
    TUpdatePlan Plan;
    Plan.Model = FStation->Durnic ? mdDurnic : mdPelvar;
    Plan.ImageFolder = FDatabase->VendrelDatabasePath();
    // A target without a record in use keeps an empty Record in the plan. The "absent record" rows
    // depend on this, and RunAll leaves such targets out.
    for (TTarget Target : ImageTargets)
        if (FUse[Target])
            Plan.Targets[Target].Record = *FUse[Target];
    return Plan;
}

bool TestProgramming::RunStep(TSingleStep Step) {
    // Each step gets a run object and a plan of its own. What passes from one step to the next,
    // such as a board waiting in its bootloader, is held by the module and the station's records.
    TUpdateRun Run(Plan(), *FDatabase, FStation->Records(), FRecorder);
    const TCheckResult Result = RunSingleStep(Run, Step);
    const bool Ok = Result.Ok;
    FLastResult = Result.Kind;
    return Ok;
}

bool TestProgramming::RunAll(std::function<TCheckResult()> BeforeEachStage) {
    TUpdatePlan Chosen = Plan();
    // A target is chosen exactly when it has a record, so a test picks the targets of a whole run
    // by calling UseToolImage for them.
    for (TPlannedTarget& Target : Chosen.Targets)
        Target.Chosen = Target.Record.has_value();
    TUpdateRun Run(std::move(Chosen), *FDatabase, FStation->Records(), FRecorder);
    // Without an argument this hands over an empty function, so the run has no check of the test's
    // between its stages.
    Run.SetBeforeEachStage(std::move(BeforeEachStage));
    const TRunOutcome Outcome = Run.Execute();
    // Failure is set only when something went wrong, so it has to be tested before its kind is
    // read.
    FLastResult = Outcome.Failure ? Outcome.Failure->Kind : ufNoFailure;
    return Outcome.Succeeded;
}

void TestProgramming::toolImages_data() {
    QTest::addColumn<TStep>("step");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bootloader");
    // The controller is programmed in the bootloader; DSP and XMOS as after a controller update.
    QTest::newRow("controller, objcopy, 0x1000-0x7FFF")
        << TStep::Controller << "objcopy" << 16 << 0x1000 << 0x7000 << true;
    // At 32 and 64 bytes a record, 5000 bytes do not divide evenly: 156 records of 32 make 4992
    // and leave 8 bytes. Lengths other than objcopy's 16 show that the run does not depend on one
    // record size.
    for (int Length : {32, 64, 250})
        QTest::addRow("controller, srec_cat, %d-byte records", Length)
            << TStep::Controller << "srec_cat" << Length << 0x1000 << 5000 << true;
    QTest::newRow("DSP, objcopy") << TStep::Dsp << "objcopy" << 16 << 0x10000 << 6000 << false;
    // The image starts 256 bytes before the end of block 1 and runs to 0x2166F, so its other 5744
    // bytes lie in block 2. It also leaves a long erased stretch before its start for the test to
    // check.
    QTest::newRow("DSP, srec_cat across two blocks")
        << TStep::Dsp << "srec_cat" << 64 << 0x1FF00 << 6000 << false;
    QTest::newRow("XMOS, objcopy") << TStep::Xmos << "objcopy" << 16 << 0 << 6000 << false;
    QTest::newRow("XMOS, srec_cat") << TStep::Xmos << "srec_cat" << 32 << 0 << 6000 << false;
}

void TestProgramming::toolImages() {
    QFETCH(TStep, step);
    QFETCH(QString, tool);
    QFETCH(int, recordLength);
    QFETCH(int, address);
    QFETCH(int, size);
    QFETCH(bool, bootloader);
    QVERIFY(Open(bootloader, false, TUse::Shared));
    const TStepInfo& Info = InfoOf(step);
    const uint32_t Start = static_cast<uint32_t>(address);
    // Start and record length together give each row its own seed, so bytes left by an earlier row
    // on the shared module cannot pass for this row's image.
    const QByteArray Source = SourceImage(size, Start + static_cast<uint32_t>(recordLength));
    TVersionInfo* Record = NewRecord(step);
    const QString Error =
        WriteToolImage(tool, recordLength, Start, Source, ImagePath(*Record), FScratch.path());
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    FUse[Info.Target] = Record;
    // What an older firmware left, so that the erase shows.
    if (step == TStep::Controller)
        Fill(Id(), Memory::Controller, 0x1000, 0x7000, 0x00);
    else
        Fill(Id(), Memory::ExternalFlash, 0, 8 * 0x10000, 0x00);

    QVERIFY(RunStep(Info.Run));
    QCOMPARE(FLastResult, ufNoFailure);
    QVERIFY2(LogIs(NewLog(), SuccessLog(step)), qPrintable(NewLog().join(" | ")));

    // Begins as the source and is then changed where the step itself changes the memory, so one
    // comparison near the end covers the whole image.
    QByteArray Expected = Source;
    const QByteArray Programmed = Read(Id(), Info.ImageMemory, Start, size);
    if (step == TStep::Controller) {
        // Signed: the word 0x600D at 0x1006 and the module's own checksum at 0x1016.
        Expected[6] = 0x0D;
        Expected[7] = 0x60;
        // The checksum is copied from what was read, so the comparison below accepts any value in
        // these two bytes. The offset is 0x1016 - 0x1000 = 22. The signature word before it is
        // fixed, low byte first.
        Expected[22] = Programmed[22];
        Expected[23] = Programmed[23];
        // The rest of the application area up to 0x8000 must have been erased although the image
        // does not reach it. With 5000 bytes from 0x1000 these are 23672 bytes; the row that fills
        // the area leaves none.
        QCOMPARE(Read(Id(), Memory::Controller, Start + size, 0x8000 - (address + size)),
                 Filled(0x8000 - (address + size), 0xFF));
    } else {
        // Only the target's own blocks are erased.
        const uint32_t First = step == TStep::Dsp ? 0x10000 : 0, End = step == TStep::Dsp ? 0x80000 : 0x10000;
        // The part of the target's area before the image: 0xFF00 bytes for the DSP image at
        // 0x1FF00, none for images that begin at the start of the area.
        QCOMPARE(Read(Id(), Memory::ExternalFlash, First, address - int(First)),
                 Filled(address - int(First), 0xFF));
        QCOMPARE(Read(Id(), Memory::ExternalFlash, Start + size, int(End) - (address + size)),
                 Filled(int(End) - (address + size), 0xFF));
        // A block of the other target, block 0 after a DSP step and block 1 after an XMOS step,
        // must still hold the zeros written above. An erase that went too far would show as 0xFF.
        const uint32_t Other = step == TStep::Dsp ? 0 : 0x10000;
        QCOMPARE(Read(Id(), Memory::ExternalFlash, Other, 0x10000), Filled(0x10000, 0x00));
    }
    QCOMPARE(Programmed, Expected);

    const TVersionInfo& Device = DeviceRecord(step);
    QCOMPARE(Device.VersionStr(), Record->VersionStr());
    QCOMPARE(Device.FilenamePrefix(), Record->FilenamePrefix());

    // One bar for the target, filled by the two passes, hidden at the end.
    QCOMPARE(FRecorder.Shown.size(), size_t(1));
    QCOMPARE(FRecorder.Shown[0], Info.Target);
    QVERIFY(!FRecorder.Bar);
    // The program pass and the verify pass both count each line of the file, while the total stays
    // at one pass. A file of 400 lines therefore ends at 800 with a total of 400.
    const int Lines = LineCount(ImagePath(*Record));
    QCOMPARE(FRecorder.LinesInHexFile, Lines);
    QCOMPARE(FRecorder.LineCounter, 2 * Lines);
}

void TestProgramming::pwmDacToolImages_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("recordLength");
    QTest::newRow("objcopy") << "objcopy" << 16;
    QTest::newRow("srec_cat, 32-byte records") << "srec_cat" << 32;
}

// Takes the board through its whole sequence on one module: prepare, controller, DSP, finish. The
// recorder is not cleared in between, so the log and the list of bars cover all four steps.
void TestProgramming::pwmDacToolImages() {
    QFETCH(QString, tool);
    QFETCH(int, recordLength);
    QVERIFY(Open(false, true, TUse::Shared));
    QByteArray Sources[2];
    const TStep Steps[2] = {TStep::PwmDacController, TStep::PwmDacDsp};
    for (int I = 0; I < 2; ++I) {
        // The DSP image starts at 0xFFF0, so 16 of its 2000 bytes lie below 0x10000 and the rest
        // above. Intel HEX records carry 16-bit addresses, so the file needs an extended address
        // record and the run has to follow it.
        const TStepInfo& Info = InfoOf(Steps[I]);
        Sources[I] = SourceImage(2000, Info.Address + static_cast<uint32_t>(recordLength));
        TVersionInfo* Record = NewRecord(Steps[I]);
        const QString Error =
            WriteToolImage(tool, recordLength, Info.Address, Sources[I], ImagePath(*Record), FScratch.path());
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        FUse[Info.Target] = Record;
    }
    QVERIFY(RunStep(TSingleStep::BoardPrepare));
    // The state is read from the simulated board itself, not taken from the step's result. Both
    // programming steps need the board in its bootloader.
    QVERIFY(zadirsim::State(Id()).boardBootloader);
    for (int I = 0; I < 2; ++I) {
        const TStepInfo& Info = InfoOf(Steps[I]);
        // The verify pass fills the same bar as the program pass.
        std::optional<TTarget> BarAtVerify;
        // A hook fires once, so each round installs it anew. It looks at the bar in the middle of
        // the step, because afterwards the bar is hidden in any case.
        FRecorder.OnLine("Verify ...", [this, &BarAtVerify] { BarAtVerify = FRecorder.Bar; });
        QVERIFY(RunStep(Info.Run));
        QCOMPARE(FLastResult, ufNoFailure);
        // If the line was never logged, BarAtVerify is still empty, and an empty optional equals
        // no target, so this check fails as well.
        QVERIFY(BarAtVerify == Info.Target);
        QVERIFY(!FRecorder.Bar);
    }
    QVERIFY(RunStep(TSingleStep::BoardFinish));
    QVERIFY(!zadirsim::State(Id()).boardBootloader);
    // Exactly one bar for each target, in programming order. Prepare and finish show none.
    QVERIFY(FRecorder.Shown == std::vector<TTarget>({tgPwmDacController, tgPwmDacDsp}));

    const QStringList Expected =
        QStringList{"Preparing PWMDAC for programming...", "PWMDAC bootloader active (# msec)"} +
        SuccessLog(TStep::PwmDacController) + SuccessLog(TStep::PwmDacDsp) +
        QStringList{"Rebooting PWMDAC...", "PWMDAC application active"};
    QVERIFY2(LogIs(NewLog(), Expected), qPrintable(NewLog().join(" | ")));
    // Read only after both steps and the restart, so this also proves that programming the DSP
    // left the controller's image whole.
    for (int I = 0; I < 2; ++I) {
        const TStepInfo& Info = InfoOf(Steps[I]);
        QCOMPARE(Read(Id(), Info.ImageMemory, Info.Address, 2000), Sources[I]);
    }
}

void TestProgramming::refusedBeforeTheModule_data() {
    QTest::addColumn<TStep>("step");
    QTest::addColumn<QString>("cause");
    for (TStep Step : {TStep::Controller, TStep::Dsp, TStep::Xmos, TStep::PwmDacController, TStep::PwmDacDsp})
        for (const char* Cause : {"absent record", "empty file name", "missing file", "corrupt", "truncated"})
            QTest::addRow("%s, %s", InfoOf(Step).TargetName, Cause) << Step << QString(Cause);
}

void TestProgramming::refusedBeforeTheModule() {
    QFETCH(TStep, step);
    QFETCH(QString, cause);
    // A board module in bootloader mode suits all five targets, so the 25 rows can share one
    // station. They can, because a refused image is expected to change nothing in it.
    QVERIFY(Open(true, true, TUse::Shared));
    const TStepInfo& Info = InfoOf(step);

    // The firmware the module runs, and its version block.
    const struct {
        Memory Where;
        uint32_t Address;
        int Length;
    } Regions[] = {{Memory::Controller, 0, 0x8000},
                   {Memory::Controller, zadirsim::kVersionBlockAddress, int(zadirsim::kVersionBlockSize)},
                   {Memory::ExternalFlash, 0, 8 * 0x10000},
                   {Memory::BoardController, 0, int(zadirsim::kBoardControllerSize)},
                   {Memory::BoardDsp, 0, int(zadirsim::kBoardDspSize)}};
    // Holds what each region reads after it was filled. The comparison at the end is made against
    // this and not against the generated bytes.
    std::vector<QByteArray> Before;
    uint32_t Seed = 7;
    for (const auto& Region : Regions) {
        // The seed goes up first, so the regions get seeds 8 to 12 and differ in content. A region
        // overwritten with another's bytes would be noticed.
        const QByteArray Content = SourceImage(Region.Length, ++Seed);
        zadirsim::WriteMemory(Id(), Region.Where, Region.Address,
                              std::vector<uint8_t>(Content.begin(), Content.end()));
        Before.push_back(Read(Id(), Region.Where, Region.Address, Region.Length));
    }

    QString Reason;
    if (cause == "absent record") {
        // init has already cleared the entry; setting it here states the case openly.
        FUse[Info.Target] = nullptr;
        Reason = QString("No firmware file for the %1").arg(Info.TargetName);
    } else if (cause == "empty file name") {
        // Too long a name for the module's file names: the record names no file.
        TVersionInfo* Record = NewRecord(step);
        Record->SetFilenamePrefix("Firmware of a rather long product name");
        QVERIFY(Record->FullFilename().isEmpty());
        FUse[Info.Target] = Record;
        Reason = QString("No firmware file for the %1").arg(Info.TargetName);
    } else if (cause == "missing file") {
        // The record names a file, but none was written for it. The refusal has to come from
        // looking for the image, not from the record.
        FUse[Info.Target] = NewRecord(step);
        Reason = "file not found";
    } else {
        QVERIFY(UseToolImage(step, SourceImage(3000, 1), Info.Address));
        QFile File(ImagePath(*FUse[Info.Target]));
        QVERIFY(File.open(QIODevice::ReadOnly));
        QByteArray Hex = File.readAll();
        File.close();
        // Somewhere in the middle, after lines that the streaming alone would already have sent.
        const int Line = static_cast<int>(Hex.count('\n')) / 2;
        // Moves to the first character of the line with index Line, counted from 0. The run's
        // messages count from 1, hence Line + 1 in the expected reasons.
        qsizetype At = 0;
        for (int I = 0; I < Line; ++I)
            At = Hex.indexOf('\n', At) + 1;
        if (cause == "corrupt") {
            // In an Intel HEX line the colon, length, address and type take 1 + 2 + 4 + 2 = 9
            // characters, so this is the first digit of the data. It stays a valid hex digit,
            // which leaves the checksum as the only thing wrong.
            Hex[At + 9] = Hex[At + 9] == '0' ? '1' : '0';
            Reason = QString("line %1: checksum error").arg(Line + 1);
        } else {
            // Keeps 21 characters of a line that has 43 with its 16 data bytes: 9 of header and 12
            // digits, which are 6 bytes. Only the line number is expected in the reason, not the
            // exact complaint.
            Hex.truncate(At + 21);
            Reason = QString("line %1: ").arg(Line + 1);
        }
        QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(File.write(Hex), Hex.size());
    }

    QVERIFY(!RunStep(Info.Run));
    // A refused image counts as ufProgram for each target and cause, although no programming has
    // begun.
    QCOMPARE(FLastResult, ufProgram);
    // Proves the main point of the test: the whole image is checked before the first command. The
    // memory comparison below confirms it from the module's side.
    QVERIFY(zadirsim::ReceivedCommands(Id()).empty());
    for (size_t I = 0; I < Before.size(); ++I)
        QVERIFY2(Read(Id(), Regions[I].Where, Regions[I].Address, Regions[I].Length) == Before[I],
                 qPrintable(QString("memory region %1 changed").arg(I)));
    QVERIFY(FRecorder.Shown.empty());

    const QStringList Log = NewLog();
    QVERIFY(Log.size() >= 2);
    // The step's own line, then why.
    QVERIFY2(TimedLine(Info.Aborted).match(Log.at(Log.size() - 2)).hasMatch(),
             qPrintable(Log.at(Log.size() - 2)));
    QVERIFY2(Log.last().startsWith("Reason: ") && Log.last().contains(Reason), qPrintable(Log.last()));
}

void TestProgramming::verifyFailure_data() {
    QTest::addColumn<TStep>("step");
    QTest::addColumn<uint32_t>("corruptAt");
    // The addresses lie inside the 2000 bytes programmed, for instance 0x1400 - 0x1000 = 1024 for
    // the controller and 0x10100 - 0xFFF0 = 272 for the board's DSP. Outside the image the verify
    // pass would have nothing to compare.
    QTest::addColumn<QString>("failedLine");
    QTest::newRow("controller") << TStep::Controller << 0x1400u << "Verify failed";
    QTest::newRow("DSP") << TStep::Dsp << 0x10400u << "DSP verify failed";
    QTest::newRow("XMOS") << TStep::Xmos << 0x400u << "XMOS verify failed";
    QTest::newRow("PWMDAC controller") << TStep::PwmDacController << 0x800u << "Verify failed";
    QTest::newRow("PWMDAC DSP") << TStep::PwmDacDsp << 0x10100u << "Verify failed";
}

void TestProgramming::verifyFailure() {
    QFETCH(TStep, step);
    QFETCH(uint32_t, corruptAt);
    QFETCH(QString, failedLine);
    const TStepInfo& Info = InfoOf(step);
    // Each target gets the module state it is programmed in: the controller in the bootloader, the
    // others from the running application, the board's targets on a module that has the board.
    QVERIFY(Open(step == TStep::Controller, OnPwmDacBoard(step), TUse::Faults));
    QVERIFY(UseToolImage(step, SourceImage(2000, 3), Info.Address));
    // Changes what is read back and not what is written, so programming runs to its end and the
    // verify pass is the first to meet the difference.
    zadirsim::CorruptReadBack(Id(), Info.ImageMemory, corruptAt);
    if (OnPwmDacBoard(step))
        QVERIFY(RunStep(TSingleStep::BoardPrepare));

    QVERIFY(!RunStep(Info.Run));
    QCOMPARE(FLastResult, ufVerify);
    const QStringList Log = NewLog();
    QVERIFY(TimeIn(Log, "Programming complete") >= 0);
    QVERIFY(Log.contains(failedLine));
    QVERIFY(!Log.contains(Info.Completed));
    QCOMPARE(FRecorder.Shown.size(), size_t(1));
    QVERIFY(!FRecorder.Bar);
    // A failed verify does not restart the board. It waits in its bootloader, where it can be
    // programmed again or finished by BoardFinish. The board's targets have no entry in
    // DeviceRecord, so the checks below do not apply to them.
    if (OnPwmDacBoard(step)) {
        QVERIFY(zadirsim::State(Id()).boardBootloader);
        return;
    }
    // The entry stays marked erased; an unverified controller is never signed.
    const TVersionInfo& Device = DeviceRecord(step);
    QVERIFY(!Device.ValidVersion());
    QCOMPARE(Device.FilenamePrefix(), QString("Erased"));
    QCOMPARE(CountOf(zadirsim::ReceivedCommands(Id()), 0x09), 0);
}

void TestProgramming::signingReadBack_data() {
    // A wrong byte at 0x1016 is accepted, because the module puts its own checksum there and the
    // image cannot predict it. A wrong byte at 0x1000 belongs to the image and makes the signing
    // fail.
    QTest::addColumn<uint32_t>("corruptAt");
    QTest::addColumn<bool>("signedOk");
    QTest::newRow("module's checksum at 0x1016 differs") << 0x1016u << true;
    QTest::newRow("first byte at 0x1000 differs") << 0x1000u << false;
}

void TestProgramming::signingReadBack() {
    QFETCH(uint32_t, corruptAt);
    QFETCH(bool, signedOk);
    QVERIFY(Open(true, false, TUse::Faults));
    const QByteArray Source = SourceImage(3000, 5);
    QVERIFY(UseToolImage(TStep::Controller, Source, 0x1000));
    const TVersionInfo& Record = *FUse[tgController];
    // Only the signing's read-back sees the wrong byte; the verify pass before it reads true.
    FRecorder.OnLine("Verify OK, signing application...",
                     [this, corruptAt] { zadirsim::CorruptReadBack(Id(), Memory::Controller, corruptAt); });

    QCOMPARE(RunStep(TSingleStep::Controller), signedOk);
    QVERIFY(!FRecorder.Bar);
    const QStringList Log = NewLog();
    const TVersionInfo& Device = FStation->Controller;
    if (signedOk) {
        QCOMPARE(FLastResult, ufNoFailure);
        QVERIFY(Log.contains("Application written successfully, writing version info..."));
        QCOMPARE(Read(Id(), Memory::Controller, 0x1006, 2), QByteArray("\x0D\x60", 2));
        QCOMPARE(Device.VersionStr(), Record.VersionStr());
        return;
    }
    QCOMPARE(FLastResult, ufSignApp);
    QCOMPARE(UpdateResultText(FLastResult), QString("program failure"));
    const qsizetype Failed = Log.indexOf("Failed to sign application, erasing device...");
    QVERIFY(Failed >= 0);
    // Looks only behind the failure line. The step's first erase has logged "Erase complete" too,
    // and a search through the whole log would find that one.
    QVERIFY(TimeIn(Log.mid(Failed), "Erase complete") >= 0);
    QCOMPARE(Log.at(Log.size() - 2), QString("Please try to program the device again..."));
    QVERIFY2(Log.last().startsWith("Reason: signed page at 0x1000 reads 0x"), qPrintable(Log.last()));
    // Erased again, and the entry blank rather than marked erased.
    QCOMPARE(Read(Id(), Memory::Controller, 0x1000, 0x7000), Filled(0x7000, 0xFF));
    QCOMPARE(Read(Id(), Memory::Controller, zadirsim::kVersionBlockAddress + 0x40, 48), Filled(48, 0xFF));
    QVERIFY(!Device.ValidVersion());
    // This is the prefix an entry shows when its bytes are blank. An entry that a step has marked
    // reads "Erased" instead, as verifyFailure expects.
    QCOMPARE(Device.FilenamePrefix(), QString("Firmware"));
}

// The erase that follows a failed signing fails too: the log tells both, and no erase is
// reported complete.
void TestProgramming::eraseAfterFailedSigningFails() {
    QVERIFY(Open(true, false, TUse::Faults));
    QVERIFY(UseToolImage(TStep::Controller, SourceImage(3000, 5), 0x1000));
    // Gone before the erase, and seen gone: the erase is refused at once.
    TRunRecorder& Recorder = FRecorder;
    // The hooks are nested so that the second fault comes only once the first has had its effect.
    // Set at the start, the unplugging would hit an earlier command and the step would never get
    // as far as signing.
    FRecorder.OnLine("Verify OK, signing application...", [this, &Recorder] {
        zadirsim::CorruptReadBack(Id(), Memory::Controller, 0x1000);
        Recorder.OnLine("Failed to sign application, erasing device...", [this] {
            zadirsim::Unplug(Id());
            // Inside a lambda QVERIFY leaves only the lambda. A failure is recorded all the same,
            // but the step and the checks after it go on.
            QVERIFY(QTest::qWaitFor([this] { return !FStation->Driver->DeviceAttached(); }, 2000));
        });
    });

    QVERIFY(!RunStep(TSingleStep::Controller));
    // The failed erases do not replace the cause: both the kind and the final reason still tell of
    // the signing.
    QCOMPARE(FLastResult, ufSignApp);
    const QStringList Log = NewLog();
    const qsizetype Failed = Log.indexOf("Failed to sign application, erasing device...");
    QVERIFY(Failed >= 0);
    const QStringList Expected = {
        "Erase after a failed signing FAILED: !No device attached",
        "Erase of the version info after a failed signing FAILED: !No device attached",
        "Please try to program the device again..."};
    QCOMPARE(Log.mid(Failed + 1, Expected.size()), Expected);
    QVERIFY2(Log.last().startsWith("Reason: signed page at 0x1000 reads 0x"), qPrintable(Log.last()));
    QCOMPARE(TimeIn(Log.mid(Failed), "Erase complete"), qint64(-1));
}

void TestProgramming::eraseStopsAtFailingBlock_data() {
    QTest::addColumn<TStep>("step");
    QTest::addColumn<int>("failingErase"); // the nth erase command is not answered
    QTest::addColumn<QList<int>>("erased");
    // The block whose erase goes unanswered is in neither list, block 3 in the first row and block
    // 0 in the second. Its content is not checked, since the module may have erased it without the
    // answer arriving.
    QTest::addColumn<QList<int>>("untouched");
    QTest::addColumn<QString>("failedLine");
    QTest::newRow("DSP, third block")
        << TStep::Dsp << 3 << QList<int>{1, 2} << QList<int>{0, 4, 5, 6, 7} << "Failed to erase DSP firmware";
    QTest::newRow("XMOS") << TStep::Xmos << 1 << QList<int>{} << QList<int>{1, 2, 3, 4, 5, 6, 7}
                          << "Failed to erase XMOS firmware";
}

void TestProgramming::eraseStopsAtFailingBlock() {
    QFETCH(TStep, step);
    QFETCH(int, failingErase);
    QFETCH(QList<int>, erased);
    QFETCH(QList<int>, untouched);
    QFETCH(QString, failedLine);
    QVERIFY(Open(false, false, TUse::Faults));
    const TStepInfo& Info = InfoOf(step);
    QVERIFY(UseToolImage(step, SourceImage(500, 9), Info.Address));
    // 0x5A differs from the 0xFF of an erased block, so the test can tell a block that was erased
    // from one that was never reached.
    Fill(Id(), Memory::ExternalFlash, 0, 8 * 0x10000, 0x5A);
    zadirsim::DropAnswerTo(Id(), 0x0A, failingErase);

    QVERIFY(!RunStep(Info.Run));
    QCOMPARE(FLastResult, ufErase);
    // No more erase commands than the failing one: the step neither repeats it nor goes on to the
    // next block.
    QCOMPARE(CountOf(zadirsim::ReceivedCommands(Id()), 0x0A), failingErase);
    const QStringList Log = NewLog();
    QCOMPARE(Log.at(Log.size() - 2), failedLine);
    // The DSP's blocks begin at 1, so the number of the command is also the number of the block:
    // the third command erases block 3. XMOS has block 0 alone.
    QCOMPARE(Log.last(), QString("Reason: erase of block %1 failed: !Command timeout")
                             .arg(step == TStep::Dsp ? failingErase : 0));
    QVERIFY(FRecorder.Shown.empty());
    // The entry is marked before the first block is erased, so a module left half erased does not
    // claim to hold a valid version.
    QCOMPARE(DeviceRecord(step).FilenamePrefix(), QString("Erased"));
    for (int Block : erased)
        QCOMPARE(Read(Id(), Memory::ExternalFlash, Block * 0x10000u, 0x10000), Filled(0x10000, 0xFF));
    for (int Block : untouched)
        QCOMPARE(Read(Id(), Memory::ExternalFlash, Block * 0x10000u, 0x10000), Filled(0x10000, 0x5A));
}

void TestProgramming::eraseTimings() {
    QVERIFY(Open(false, false, TUse::Faults));
    // Images of 16 bytes keep the test short, since the commands after the erase are slowed down
    // as well.
    QVERIFY(UseToolImage(TStep::Dsp, SourceImage(16, 11), 0x10000));
    QVERIFY(UseToolImage(TStep::Xmos, SourceImage(16, 13), 0));
    // Every command now takes at least this long, so the times count commands.
    const qint64 Latency = 150;
    zadirsim::SetAnswerLatencyMs(Id(), Latency);

    QVERIFY(RunStep(TSingleStep::Dsp));
    // The entry's write and its read-back (5 commands) and the 7 block erases.
    const qint64 Dsp = TimeIn(NewLog(), "DSP Erase complete");
    // Five commands for the entry and seven for the blocks make 12, so the time must be at least
    // 12 * 150 = 1800 msec. A shorter one would mean that part of the work lies outside the
    // measured time.
    QVERIFY2(Dsp >= 12 * Latency, qPrintable(QString::number(Dsp)));

    FRecorder.Clear();
    QVERIFY(RunStep(TSingleStep::Xmos));
    // The one block erase only; with the entry's 5 commands it would be 6 latencies at least.
    const qint64 Xmos = TimeIn(NewLog(), "XMOS Erase complete");
    // Accepts 150 up to 749 msec. Including the entry's commands would give at least 6 * 150 =
    // 900, so the upper limit tells the two apart and leaves room for a slow machine.
    QVERIFY2(Xmos >= Latency && Xmos < 5 * Latency, qPrintable(QString::number(Xmos)));
}

void TestProgramming::preparationFails_data() {
    QTest::addColumn<bool>("refusesBootloader");
    QTest::addColumn<QStringList>("failedLines");
    // A board that stayed in its application is restarted into it, so it is never left without one.
    QTest::newRow("board stays in its application")
        << true
        << QStringList{"Failed to start PWMDAC bootloader...", "Please try to program the PWMDAC again...",
                       "Reason: bootloader not started: PWMDAC not in bootloader mode",
                       "PWMDAC application active"};
    // The reason ends in a wildcard, so just its beginning is fixed and not the error text that
    // follows.
    QTest::newRow("front transmission will not stop")
        << false
        << QStringList{"Failed to contact PWMDAC ...", "Please try to program the PWMDAC again...",
                       "Reason: front transmission not stopped: *"};
}

void TestProgramming::preparationFails() {
    QFETCH(bool, refusesBootloader);
    QFETCH(QStringList, failedLines);
    QVERIFY(Open(false, true, TUse::Faults));
    if (refusesBootloader)
        zadirsim::SetBoardRefusesBootloader(Id(), true);
    else
        zadirsim::SetFrontStuck(Id(), true);

    QVERIFY(!RunStep(TSingleStep::BoardPrepare));
    QCOMPARE(FLastResult, ufPwmdacPrepare);
    const QStringList Log = NewLog();
    // One line more than the row lists, because the opening line is the same for both rows and is
    // checked by itself.
    QCOMPARE(Log.size(), failedLines.size() + 1);
    QCOMPARE(Log.first(), QString("Preparing PWMDAC for programming..."));
    // The expected lines are wildcard patterns, and unanchored, so each may match just a part of
    // its log line. The index is shifted by one for the opening line.
    for (int I = 0; I < failedLines.size(); ++I)
        QVERIFY2(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                        failedLines[I], QRegularExpression::UnanchoredWildcardConversion))
                     .match(Log[I + 1])
                     .hasMatch(),
                 qPrintable(Log[I + 1]));
    // Holds for both rows: a preparation that failed must not leave the board in its bootloader.
    QVERIFY(!zadirsim::State(Id()).boardBootloader);
}

void TestProgramming::runReasons_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");   // a line the log must hold
    QTest::addColumn<QString>("absent"); // a part no log line may hold
    // A reset goes out; the run then waits for the module itself and fails only when it does not come
    // back, never on the reset's own short wait.
    QTest::newRow("module slow after the controller step's reset")
        << "slow reset" << true << "Version update completed successfully"
        << "not sent";
    QTest::newRow("module gone after the controller step's reset")
        << "reset" << false << "Version update completed successfully"
        << "not sent";
    // A second attempt switches the transmission on: the run succeeds, and the first failure shows.
    QTest::newRow("front transmission, first attempt")
        << "front" << true << "PWMDAC front transmission not switched on, trying again: !Command timeout"
        << "";
}

// Commands of a whole run whose failure does not decide it still leave their reason in the log, and
// a command that went out is not told as failed.
void TestProgramming::runReasons() {
    QFETCH(QString, fault);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    QFETCH(QString, absent);
    const bool Board = fault == "front";
    QVERIFY(Open(!Board, Board, TUse::Faults));
    // Cuts the run's pauses to a fiftieth. The scale would outlast this test, so the guard sets it
    // back to 1.0 even when a failed check returns early.
    kvo::SetPauseScale(0.02);
    const auto RestoreScale = qScopeGuard([] { kvo::SetPauseScale(1.0); });
    if (Board) {
        QVERIFY(UseToolImage(TStep::PwmDacController, SourceImage(500, 15), 0x400));
        // Drops one answer, starting after the board is back in its application. The next command
        // is then the one that switches the transmission on, and its repetition is answered
        // normally.
        FRecorder.OnLine("PWMDAC application active", [this] { zadirsim::DropAnswers(Id(), 1); });
    } else {
        QVERIFY(UseToolImage(TStep::Controller, SourceImage(500, 17), 0x1000));
        // The fault is set only after the step's last line, so it strikes the restart that follows
        // and leaves the programming undisturbed.
        FRecorder.OnLine("Version update completed successfully", [this, fault] {
            if (fault == "slow reset")
                zadirsim::SetRestartDelayMs(Id(), 1500);
            else
                zadirsim::NeverReturnAfterRestart(Id());
        });
    }

    QCOMPARE(RunAll(), ok);
    const QStringList Log = NewLog();
    QVERIFY2(Log.contains(line), qPrintable(Log.join(" | ")));
    // Searching for an empty text would find it in any line, so a row that names no absent text
    // skips this check.
    if (!absent.isEmpty())
        for (const QString& Line : Log)
            QVERIFY2(!Line.contains(absent), qPrintable(Line));
    // The log alone shows that a second attempt was announced; this shows that it took effect in
    // the module.
    if (Board)
        QVERIFY(zadirsim::State(Id()).frontTransmission);
}

void TestProgramming::lostLockStopsTheRun_data() {
    QTest::addColumn<bool>("durnic");
    QTest::addColumn<QString>("after"); // the log line after which the lock is gone
    QTest::addColumn<QString>("stage"); // the stage that must not begin
    QTest::addColumn<int>("untouched"); // the target that must not be programmed
    QTest::newRow("after the controller") << false << "Version update completed successfully"
                                          << "Restart" << int(tgDsp);
    QTest::newRow("between the board's targets") << true << "PWMDAC controller versioninfo erased"
                                                 << "PWMDAC DSP" << int(tgPwmDacDsp);
}

// Nothing takes a held lock away; should it be gone all the same, the stage after it does not begin,
// the log and the summary say why, and a prepared board still gets its restart.
void TestProgramming::lostLockStopsTheRun() {
    QFETCH(bool, durnic);
    QFETCH(QString, after);
    QFETCH(QString, stage);
    QFETCH(int, untouched);
    // The first row runs on a controller module in its bootloader, the second on a board module in
    // its application, as the targets chosen below require.
    QVERIFY(Open(!durnic, durnic, TUse::Faults));
    kvo::SetPauseScale(0.02);
    const auto RestoreScale = qScopeGuard([] { kvo::SetPauseScale(1.0); });
    if (durnic) {
        QVERIFY(UseToolImage(TStep::PwmDacController, SourceImage(200, 15), 0x400));
        QVERIFY(UseToolImage(TStep::PwmDacDsp, SourceImage(200, 16), 0x0));
    } else {
        QVERIFY(UseToolImage(TStep::Controller, SourceImage(500, 17), 0x1000));
        QVERIFY(UseToolImage(TStep::Dsp, SourceImage(16, 11), 0x10000));
    }
    // The locks live in a folder made for this test, so they cannot collide with those of a
    // program really in use on the same machine.
    QTemporaryDir Scope;
    TModuleLocks Locks(Scope.path());
    QVERIFY(Locks.Claim("ZD1"));
    // Names no lock to keep, so the one claimed above is given up in the middle of the run. The
    // next check before a stage is the first to notice.
    FRecorder.OnLine(after, [&Locks] { Locks.ReleaseAllBut(QString()); });
    // Locks is captured by reference, which is sound because RunAll calls the check only while it
    // runs. The same check passes for the earlier stages, as the lock is still held then.
    QVERIFY(!RunAll([&Locks] { return Locks.StillHeld("ZD1"); }));
    const QStringList Log = NewLog();
    const QString Line =
        "Update FAILED: stopped before " + stage + ": this program no longer holds the module's lock";
    QVERIFY2(Log.contains(Line), qPrintable(Log.join(" | ")));
    // The target after the loss must never have shown a bar, and the one bar allowed below belongs
    // to the target finished before it.
    QVERIFY(std::find(FRecorder.Shown.begin(), FRecorder.Shown.end(), TTarget(untouched)) ==
            FRecorder.Shown.end());
    QVERIFY(FRecorder.Shown.size() == 1);
    // With the transmission on again, the board was not only restarted but put back to work,
    // although the run as a whole failed.
    if (durnic)
        QVERIFY(zadirsim::State(Id()).frontTransmission);
}

// The bus is created first and so outlives the application and the test. Their destruction may
// still send commands, and the final call turns protocol violations recorded up to then into a
// failing exit code.
int main(int argc, char** argv) {
    TSimulatedBus Bus;
    int Result = 0;
    // Checked once the test and its module are gone: their ends talk to the module too.
    {
        // Has to exist before the test runs, since waiting for the module and handling events rely
        // on it. It is destroyed after Test, being declared first.
        QCoreApplication App(argc, argv);
        TestProgramming Test;
        Result = QTest::qExec(&Test, argc, argv);
    }
    return FailOnProtocolViolations(Result);
}

#include "test_programming.moc"
