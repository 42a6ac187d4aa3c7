// vendrel-zadir against the simulated module and the local HTTPS update server: what list and info
// tell, whole updates of both models, the exit codes, the question, the module locks between
// programs (a second command line, the window), signals during a run, and the menu commands.
//
// Most cases run the command line in this process, where the test sees the module's memories. The
// cases that need processes of their own (two benches at once, a signal) start this program again
// as a child: ZADIR_CLI_CHILD plugs the modules it names into the child's own bus, runs the command
// line and leaves the module's memories in a folder for the parent to judge.
#include "AppTestMain.h"
#include "UpdateRig.h"
#include "cli/ZadirCli.h"
#include "common/OutsideText.h"
#include "host/ModuleLocks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace updaterig;

Q_DECLARE_METATYPE(TRunFailure)

namespace {

struct TCliResult {
    int Code = -1;
    QString Out;
    QString Err;
    QJsonObject Json() const { return QJsonDocument::fromJson(Out.toUtf8()).object(); }
};

// The memories a child leaves behind, as files in its dump folder.
struct TDump {
    Memory Which;
    uint32_t Address;
    uint32_t Size;
    const char* Name;
};
const TDump kDumps[] = {
    {Memory::Controller, 0, zadirsim::kControllerFlashSize, "controller"},
    {Memory::Controller, zadirsim::kVersionBlockAddress, zadirsim::kVersionBlockSize, "version-block"},
    {Memory::ExternalFlash, 0, zadirsim::kExternalFlashBlockSize* zadirsim::kExternalFlashBlocks, "external"},
    {Memory::BoardController, 0, zadirsim::kBoardControllerSize, "board-controller"},
    {Memory::BoardDsp, 0, zadirsim::kBoardDspSize, "board-dsp"},
};

// The child: ZADIR_CLI_CHILD="serial,serial..." modules carrying older firmware, the pauses scaled by
// ZADIR_CLI_CHILD_PAUSE_SCALE, the memories of the first module left in ZADIR_CLI_CHILD_DUMP.
int RunChild(int argc, char** argv) {
    // As a shell starts it: this test program's networking ignores SIGPIPE, and that would be inherited.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::vector<zadirsim::ModuleId> Modules;
    for (const QString& Serial : qEnvironmentVariable("ZADIR_CLI_CHILD").split(',', Qt::SkipEmptyParts))
        Modules.push_back(PlugOutdatedModule(Serial.toStdWString(), false));
    if (qEnvironmentVariableIsSet("ZADIR_CLI_CHILD_PAUSE_SCALE"))
        kvo::SetPauseScale(qEnvironmentVariable("ZADIR_CLI_CHILD_PAUSE_SCALE").toDouble());
    const int Code = ZadirCliMain(argc, argv);
    const QString Dump = qEnvironmentVariable("ZADIR_CLI_CHILD_DUMP");
    if (!Dump.isEmpty() && !Modules.empty()) {
        for (const TDump& Piece : kDumps) {
            const Bytes Memory =
                zadirsim::ReadMemory(Modules.front(), Piece.Which, Piece.Address, Piece.Size);
            WriteFile(Dump + "/" + Piece.Name,
                      QByteArray(reinterpret_cast<const char*>(Memory.data()), qsizetype(Memory.size())));
        }
        // Every command the module received, one byte each.
        const std::vector<uint8_t> Commands = zadirsim::ReceivedCommands(Modules.front());
        WriteFile(Dump + "/commands",
                  QByteArray(reinterpret_cast<const char*>(Commands.data()), qsizetype(Commands.size())));
        const zadirsim::ModuleState State = zadirsim::State(Modules.front());
        WriteFile(Dump + "/state", QByteArray::number(int(State.bootloader)) +
                                       QByteArray::number(int(State.boardBootloader)) +
                                       QByteArray::number(int(State.frontTransmission)));
    }
    zadirsim::Reset();
    return Code;
}

} // namespace

class TestCli : public QObject, public TUpdateRig {
    Q_OBJECT

    // Runs the command line in this process; Input, when given, is what a terminal user types.
    // The command line in this process, with OnErr seeing each text it writes to standard error, as
    // it is written.
    TCliResult CliWatched(const QStringList& Arguments, const std::function<void(const QString&)>& OnErr) {
        TCliResult Result;
        TCliIo Io;
        Io.Out = [&Result](const QString& Text) { Result.Out += Text; };
        Io.Err = [&Result, &OnErr](const QString& Text) {
            Result.Err += Text;
            OnErr(Text);
        };
        Result.Code = RunZadirCli(Arguments, Io);
        return Result;
    }
    TCliResult Cli(const QStringList& Arguments, const QByteArray* Input = nullptr,
                   const std::function<void()>& DuringQuestion = nullptr) {
        TCliResult Result;
        TCliIo Io;
        Io.Out = [&Result](const QString& Text) { Result.Out += Text; };
        Io.Err = [&Result, &DuringQuestion](const QString& Text) {
            Result.Err += Text;
            if (DuringQuestion && Text.startsWith("Install? "))
                QTimer::singleShot(0, DuringQuestion);
        };
        int Pipe[2] = {-1, -1};
        if (Input) {
            if (pipe(Pipe) != 0)
                return Result;
            Io.InTerminal = true;
            Io.InFd = Pipe[0];
            if (!Input->isEmpty()) [[maybe_unused]]
                const auto Written = write(Pipe[1], Input->constData(), size_t(Input->size()));
            if (!DuringQuestion)
                close(Pipe[1]);
        }
        Result.Code = RunZadirCli(Arguments, Io);
        if (Input) {
            close(Pipe[0]);
            if (DuringQuestion)
                close(Pipe[1]);
        }
        return Result;
    }

    // This program again, as a command line of its own over its own simulated bus (or Program, which
    // starts it).
    std::unique_ptr<QProcess> StartChild(const QStringList& Arguments, const QString& Serials,
                                         double PauseScale, const QString& Dump = QString(),
                                         const QString& Program = QString()) {
        auto Child = std::make_unique<QProcess>();
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert("ZADIR_CLI_CHILD", Serials);
        Env.insert("ZADIR_CLI_CHILD_PAUSE_SCALE", QString::number(PauseScale));
        if (!Dump.isEmpty())
            Env.insert("ZADIR_CLI_CHILD_DUMP", Dump);
        Child->setProcessEnvironment(Env);
        Child->start(Program.isEmpty() ? QCoreApplication::applicationFilePath() : Program, Arguments);
        return Child;
    }

    // The memories a child left, written into a module of this process, so the rig's checks judge them.
    void TakeInDump(const QString& Dump, const std::wstring& Serial) {
        zadirsim::Reset();
        zadirsim::ModuleConfig Config;
        Config.serial = Serial;
        FModule = zadirsim::Plug(Config);
        for (const TDump& Piece : kDumps) {
            const QByteArray Data = ReadFile(Dump + "/" + Piece.Name);
            // A module without the board has no board memories.
            if (Data.isEmpty() && !zadirsim::State(FModule).boardPresent &&
                Piece.Which >= Memory::BoardController)
                continue;
            QCOMPARE(uint32_t(Data.size()), Piece.Size);
            zadirsim::WriteMemory(FModule, Piece.Which, Piece.Address, Bytes(Data.begin(), Data.end()));
        }
        // Running its application, and the board (where there is one) too, with its audio back.
        const QByteArray State = ReadFile(Dump + "/state");
        QCOMPARE(State.left(1), QByteArray("0"));
        if (zadirsim::State(FModule).boardPresent)
            QCOMPARE(State, QByteArray("001"));
    }

    // Commands that change the module's memories or restart it: erase, write, program complete,
    // reset, sign, erase of an external block, switch to the bootloader.
    static bool AnythingWritten(const std::vector<uint8_t>& Commands) {
        for (uint8_t Code : Commands)
            if (Code == 0x04 || Code == 0x05 || Code == 0x06 || Code == 0x08 || Code == 0x09 ||
                Code == 0x0A || Code == 0x80)
                return true;
        return false;
    }
    bool AnythingWritten(zadirsim::ModuleId Module) const {
        return AnythingWritten(zadirsim::ReceivedCommands(Module));
    }

    void PlugCurrent(const std::wstring& Serial) { FModule = PlugCurrentModule(Serial); }

private slots:
    void initTestCase() { StartRig(); }
    void cleanupTestCase() { StopRig(); }
    void init() {
        InitRun();
        // The question's terminal is a pipe here; the command lines of these tests never find one.
        qputenv("VENDREL_UPDATE_URL", FServer.BaseUrl().toUtf8());
    }
    void cleanup() { CleanupRun(); }

    void listAndInfo_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("bootloader");
        QTest::addColumn<bool>("erased");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("choice");
        QTest::addColumn<QString>("controller");
        QTest::newRow("Pelvar") << "ZD110001" << false << false << "Pelvar"
                                << QStringList{"controller", "dsp", "xmos"} << "C001.02.003";
        QTest::newRow("Durnic") << "ZD120002" << false << false << "Durnic"
                                << QStringList{"controller", "dsp", "xmos", "pwmdac-controller", "pwmdac-dsp"}
                                << "C001.02.003";
        QTest::newRow("bootloader") << "ZD110003" << true << false << "Pelvar"
                                    << QStringList{"controller", "dsp", "xmos"} << "C001.02.003";
        QTest::newRow("erased") << "ZD110004" << true << true << "Pelvar"
                                << QStringList{"controller", "dsp", "xmos"} << "";
    }
    void listAndInfo() {
        QFETCH(QString, serial);
        QFETCH(bool, bootloader);
        QFETCH(bool, erased);
        QFETCH(QString, model);
        QFETCH(QStringList, choice);
        QFETCH(QString, controller);
        if (erased) {
            zadirsim::ModuleConfig Config;
            Config.serial = serial.toStdWString();
            Config.bootloader = true;
            Config.applicationPresent = false;
            FModule = zadirsim::Plug(Config);
        } else {
            PlugOutdated(serial.toStdWString(), bootloader);
        }
        const QString Mode = bootloader ? "bootloader" : "application";

        const TCliResult List = Cli({"list"});
        QCOMPARE(List.Code, 0);
        QCOMPARE(List.Out.simplified(), QString("%1 %2 %3").arg(serial, model, Mode));
        const QJsonArray Listed = Cli({"list", "--json"}).Json()["modules"].toArray();
        QCOMPARE(Listed.size(), 1);
        QCOMPARE(Listed[0]["serial"].toString(), serial);
        QCOMPARE(Listed[0]["model"].toString(), model);
        QCOMPARE(Listed[0]["mode"].toString(), Mode);

        const TCliResult Info = Cli({"info"});
        QVERIFY2(Info.Code == 0, qPrintable(Info.Err));
        QVERIFY2(Info.Out.contains("Model:     " + model), qPrintable(Info.Out));
        QVERIFY(Info.Out.contains("Database:  Vendrel database (online)"));
        const QString ControllerRow =
            Info.Out.split('\n').filter(QRegularExpression("^Controller ")).value(0).simplified();
        QCOMPARE(ControllerRow,
                 QString("Controller %1 C001.02.004 yes").arg(erased ? "not found" : controller));
        const QJsonObject Json = Cli({"info", "--json"}).Json();
        QCOMPARE(Json["exitCode"].toInt(), 0);
        QCOMPARE(Json["serial"].toString(), serial);
        QCOMPARE(Json["mode"].toString(), Mode);
        QCOMPARE(Json["applicationPresent"].toBool(), !erased);
        // null where the module has no version.
        const auto Version = [&Json](const char* Key) {
            const QJsonValue Value = Json["module"].toObject()[Key];
            return Value.isNull() ? QString("null") : Value.toString();
        };
        QCOMPARE(Version("controller"), erased ? QString("null") : controller);
        QCOMPARE(Version("pwmdac-dsp"), model == "Durnic" ? QString("W001.00.001") : QString("null"));
        QCOMPARE(Json["database"].toObject()["origin"].toString(), QString("online"));
        QCOMPARE(Json["database"].toObject()["versions"].toObject()["dsp"].toString(),
                 QString("D001.01.001"));
        QCOMPARE(Json["automaticChoice"].toVariant().toStringList(), choice);
        // Reading changes nothing.
        QVERIFY(!AnythingWritten(FModule));
    }

    void fullUpdate_data() {
        QTest::addColumn<QString>("serial");
        QTest::newRow("Pelvar") << "ZD110001";
        QTest::newRow("Durnic") << "ZD120002";
    }
    void fullUpdate() {
        QFETCH(QString, serial);
        PlugOutdated(serial.toStdWString(), false);
        const TCliResult Run = Cli({"update", "--yes", "--json"});
        QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
        const QJsonObject Json = Run.Json();
        QCOMPARE(Json["outcome"].toString(), QString("success"));
        QVERIFY(Json["sent"].toBool());
        const QStringList Summary = Json["summary"].toVariant().toStringList();
        QVERIFY(Summary.contains("Controller firmware updated to: C001.02.004"));
        QVERIFY(Summary.contains("XMOS firmware updated to: X002.00.002"));
        if (serial.at(3) == '2') {
            QVERIFY(Summary.contains("PWMDAC DSP firmware updated to: W001.00.002"));
            CheckEverythingInstalled();
        } else {
            CheckModuleInstalled();
        }
        // The progress went to standard error, step by step; the command line's own log file has the
        // run, each line with its process, and the window's log has none of it.
        QVERIFY(Run.Err.contains("Step 1 of "));
        const QString Folder =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/";
        const QByteArray CliLog = ReadFile(Folder + "vendrel-zadir-log.txt");
        QVERIFY(CliLog.contains(QString(">> [%1] Update completed successfully")
                                    .arg(QCoreApplication::applicationPid())
                                    .toUtf8()));
        QVERIFY(!ReadFile(Folder + "vendrellog.txt").contains("Update completed successfully"));
    }

    void chosenTargetsOnly() {
        PlugOutdated(L"ZD120002", false, true);
        const Bytes DspBefore = zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, FSizes.Dsp);
        const TCliResult Run = Cli({"update", "--targets", "pwmdac-dsp", "--yes", "--json"});
        QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
        QCOMPARE(Run.Json()["targets"].toVariant().toStringList(), QStringList{"pwmdac-dsp"});
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::BoardDsp, kBoardBase, FSizes.Board) == FBoardDsp);
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, FSizes.Dsp) == DspBefore);
        QCOMPARE(BoardVersionText(0x1E1C0), QString("W001.00.002"));
        QCOMPARE(BoardVersionText(0x1E1A0), QString("P001.00.002"));
    }

    void upToDateDoesNothing() {
        PlugCurrent(L"ZD120002");
        zadirsim::ClearWrittenReports(FModule);
        const TCliResult Run = Cli({"update", "--auto", "--yes", "--json"});
        QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
        QCOMPARE(Run.Json()["outcome"].toString(), QString("up-to-date"));
        QVERIFY(!AnythingWritten(FModule));
        QVERIFY(!zadirsim::State(FModule).bootloader);
    }

    // Nothing to install on a module in its bootloader: it is started into its application, so
    // that what the command line calls up to date is a module ready for use.
    void upToDateInTheBootloader() {
        PlugCurrent(L"ZD120002");
        zadirsim::SetQueryState(FModule, true, 0x0102, true);
        QVERIFY(zadirsim::State(FModule).bootloader);
        const TCliResult Run = Cli({"update", "--auto", "--yes", "--json"});
        QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
        QCOMPARE(Run.Json()["outcome"].toString(), QString("up-to-date"));
        QVERIFY(Run.Json()["restarted"].toBool());
        QVERIFY(!zadirsim::State(FModule).bootloader);
        for (uint8_t Code : zadirsim::ReceivedCommands(FModule))
            QVERIFY2(Code != 0x04 && Code != 0x05 && Code != 0x06 && Code != 0x09 && Code != 0x0A,
                     qPrintable(QString::number(Code, 16)));
        // A module that does not come back into its application is no success.
        zadirsim::SetQueryState(FModule, true, 0x0102, true);
        zadirsim::NeverReturnAfterRestart(FModule);
        QCOMPARE(Cli({"update", "--auto", "--yes"}).Code, 1);
    }

    void failureEndsWithItsNextStep_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<TRunFailure>("next");
        using M = TFailureMode;
        QTest::newRow("unplugged while programming the controller")
            << "unplug" << TRunFailure{TFailedStep::Target, tgController, ufProgram, M::ModuleLeft};
        QTest::newRow("XMOS reads back what it was not given")
            << "corrupt" << TRunFailure{TFailedStep::Target, tgXmos, ufVerify, M::Differs};
        QTest::newRow("no answer while erasing the DSP")
            << "drop" << TRunFailure{TFailedStep::Target, tgDsp, ufErase, M::NoAnswer};
    }
    // A failed update's output ends with its one next step, in English, which the JSON document
    // carries beside its summary.
    void failureEndsWithItsNextStep() {
        QFETCH(QString, fault);
        QFETCH(TRunFailure, next);
        const QString Next = NextStepText(next, false);
        for (const bool Json : {false, true}) {
            PlugOutdated(L"ZD110001", false);
            if (fault == "unplug")
                // Past the version reads and the switch, into the controller's writes.
                zadirsim::LeaveBusAfterCommands(FModule, 80, zadirsim::kLeaveForever);
            else if (fault == "corrupt")
                zadirsim::CorruptReadBack(FModule, Memory::ExternalFlash, kXmosBase + 0x10);
            else
                zadirsim::DropAnswerTo(FModule, 0x0A, 3);
            const TCliResult Run =
                Cli(Json ? QStringList{"update", "--yes", "--json"} : QStringList{"update", "--yes"});
            QCOMPARE(Run.Code, 1);
            if (Json) {
                QCOMPARE(Run.Json()["next-step"].toString(), Next);
                const QStringList Summary = Run.Json()["summary"].toVariant().toStringList();
                QVERIFY(!Summary.isEmpty() && !Summary.contains(Next));
                QVERIFY2(Summary.last().contains("FAILED"), qPrintable(Summary.join(" | ")));
            } else {
                QVERIFY2(Run.Out.startsWith("The update FAILED. Check log!\nCause: "), qPrintable(Run.Out));
                QVERIFY2(Run.Out.endsWith(Next + "\n"), qPrintable(Run.Out));
            }
            zadirsim::Reset();
        }
    }

    void exitCodes_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no module") << "none" << QStringList{"info"} << 3 << "No ZADIR module found on USB";
        QTest::newRow("unknown serial") << "one" << QStringList{"update", "--serial", "ZD9X", "--yes"} << 3
                                        << "No module with serial number ZD9X on USB (connected: ZD110001)";
        QTest::newRow("two without serial")
            << "two" << QStringList{"update", "--yes"} << 2
            << "2 modules are connected (ZD110001, ZD120002): choose one with --serial";
        QTest::newRow("module held") << "held" << QStringList{"update", "--yes"} << 3
                                     << "Module ZD110001 is in use by another program (process *";
        QTest::newRow("server down") << "down" << QStringList{"update", "--yes"} << 4
                                     << "No firmware database available: *";
        QTest::newRow("image cut at a line end") << "cut" << QStringList{"update", "--yes"} << 4 << "*";
        QTest::newRow("image missing") << "missing" << QStringList{"update", "--yes"} << 4 << "*";
        QTest::newRow("fault in the run") << "fault" << QStringList{"update", "--yes"} << 1 << "*";
        QTest::newRow("no terminal, no --yes") << "one" << QStringList{"update"} << 2 << "*add --yes";
        QTest::newRow("board target on a Pelvar")
            << "one" << QStringList{"update", "--targets", "dsp,pwmdac-dsp", "--yes"} << 2
            << "*has no PWM DAC board*";
        QTest::newRow("unknown target") << "one" << QStringList{"update", "--targets", "dsp,bundle"} << 2
                                        << "*unknown target \"bundle\"*";
        QTest::newRow("unknown command")
            << "one" << QStringList{"flash"} << 2 << "*unknown command \"flash\"*";
        QTest::newRow("option of another command") << "one" << QStringList{"list", "--yes"} << 2 << "*";
        QTest::newRow("export of the board")
            << "one" << QStringList{"export", "pwmdac-dsp", "x.hex"} << 2 << "*";
    }
    void exitCodes() {
        QFETCH(QString, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, message);
        std::unique_ptr<TModuleLocks> Holder;
        if (setup != "none")
            PlugOutdated(L"ZD110001", false);
        const zadirsim::ModuleId First = FModule;
        if (setup == "two")
            PlugOutdated(L"ZD120002", false);
        if (setup == "held") {
            Holder = std::make_unique<TModuleLocks>(ModuleLockScope());
            QVERIFY(Holder->Claim("ZD110001"));
        }
        if (setup == "down")
            qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
        // The server's image ends a line early: a whole line gone, so only its missing end record tells.
        const QString DspImage = ServerFolder("Pelvar") + "/ZadirDsp D001.01.001.hex";
        const QByteArray Whole = ReadFile(DspImage);
        const auto Restore = qScopeGuard([&] { QVERIFY(WriteFile(DspImage, Whole)); });
        if (setup == "cut")
            QVERIFY(WriteFile(DspImage, Whole.left(Whole.lastIndexOf(":00000001FF"))));
        if (setup == "missing")
            FServer.SetControl(
                QJsonObject{{"status", QJsonObject{{"/Pelvar/ZadIr/ZadirXmos X002.00.002.hex", 404}}}});
        if (setup == "fault")
            zadirsim::DropAnswerTo(First, 0x0A, 3);
        const TCliResult Run = Cli(arguments);
        if (qEnvironmentVariableIsSet("ZADIR_CLI_SHOW"))
            qDebug().noquote() << Run.Out << "\n--- stderr:\n" << Run.Err.right(600);
        QVERIFY2(Run.Code == code, qPrintable(QString("%1: %2").arg(Run.Code).arg(Run.Err)));
        QVERIFY2(Matches(Run.Err.split('\n').filter("vendrel-zadir: ").value(0).section("vendrel-zadir: ", 1),
                         message) ||
                     message == "*",
                 qPrintable(Run.Err));
        // Refused or failed before the programming: nothing but reads reached the module.
        if (code != 1 && First)
            QVERIFY(!AnythingWritten(First));
        if (code == 1)
            QVERIFY2(Run.Out.startsWith("The update FAILED. Check log!\nCause: "), qPrintable(Run.Out));
        // With --json the same outcome is the one document on standard output.
        if (setup != "none" && code != 2 && setup != "fault") {
            const TCliResult Json = Cli(arguments + QStringList{"--json"});
            QCOMPARE(Json.Code, code);
            QCOMPARE(Json.Json()["exitCode"].toInt(), code);
            QVERIFY(!Json.Json()["error"].toString().isEmpty() ||
                    Json.Json()["outcome"].toString() == "failed");
        }
    }

    void jsonErrorAlone() {
        const TCliResult Run = Cli({"info", "--json"});
        QCOMPARE(Run.Code, 3);
        QJsonParseError Error;
        const QJsonDocument Document = QJsonDocument::fromJson(Run.Out.toUtf8(), &Error);
        QCOMPARE(Error.error, QJsonParseError::NoError);
        QCOMPARE(Document["error"].toString(), QString("No ZADIR module found on USB"));
        QCOMPARE(Document["exitCode"].toInt(), 3);
    }

    // --json promises one document on standard output whatever the outcome, a refused command
    // line included: a script reads its exitCode and error there.
    void jsonDocumentOnUsageError_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown target") << QStringList{"update", "--targets", "bogus", "--json"};
        QTest::newRow("option of another command") << QStringList{"list", "--yes", "--json"};
        QTest::newRow("serial without value") << QStringList{"info", "--json", "--serial"};
        QTest::newRow("auto and targets") << QStringList{"update", "--auto", "--targets", "dsp", "--json"};
    }
    void jsonDocumentOnUsageError() {
        QFETCH(QStringList, arguments);
        PlugOutdated(L"ZD110001", false);
        const TCliResult Run = Cli(arguments);
        QCOMPARE(Run.Code, 2);
        QJsonParseError Error;
        const QJsonDocument Document = QJsonDocument::fromJson(Run.Out.toUtf8(), &Error);
        QVERIFY2(Error.error == QJsonParseError::NoError && Document.isObject(), qPrintable(Run.Out));
        QCOMPARE(Document["exitCode"].toInt(), 2);
        QVERIFY(!Document["error"].toString().isEmpty());
        QVERIFY(!AnythingWritten(FModule));
    }

    // An image that cannot be fetched is exit status 4 for a sync as for an update; so is one that
    // came but is no image of its target. A local database that cannot be written is a failed sync.
    void syncExitCodes_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::newRow("image answered 404") << "404" << 4;
        QTest::newRow("image answered 500") << "500" << 4;
        QTest::newRow("image cut at a line end") << "cut" << 4;
        QTest::newRow("database answered 404") << "database" << 4;
        QTest::newRow("local database not writable") << "readonly" << 1;
    }
    void syncExitCodes() {
        QFETCH(QString, fault);
        QFETCH(int, code);
        PlugOutdated(L"ZD110001", false);
        const QString DspImage = ServerFolder("Pelvar") + "/ZadirDsp D001.01.001.hex";
        const QByteArray Whole = ReadFile(DspImage);
        const auto Restore = qScopeGuard([&] { QVERIFY(WriteFile(DspImage, Whole)); });
        const QString Local = DatabaseFolder("Pelvar") + "vendreldigin.vdl";
        if (fault == "404" || fault == "500")
            FServer.SetControl(QJsonObject{
                {"status", QJsonObject{{"/Pelvar/ZadIr/ZadirXmos X002.00.002.hex", fault.toInt()}}}});
        if (fault == "database")
            FServer.SetControl(QJsonObject{{"status", QJsonObject{{"/Pelvar/ZadIr/vendreldigin.vdl", 404}}}});
        if (fault == "cut")
            QVERIFY(WriteFile(DspImage, Whole.left(Whole.lastIndexOf(":00000001FF"))));
        if (fault == "readonly") {
            // A folder where the file belongs cannot be replaced by the new database.
            QCOMPARE(Cli({"info"}).Code, 0);
            QVERIFY(QFile::remove(Local));
            QVERIFY(QDir().mkpath(Local));
        }
        const TCliResult Sync = Cli({"sync", "--json"});
        QVERIFY2(Sync.Code == code, qPrintable(QString("%1: %2").arg(Sync.Code).arg(Sync.Err)));
        QVERIFY(Sync.Json()["error"].toString().startsWith("Failed to sync local update database"));
        if (code == 4 && fault != "database")
            QCOMPARE(Cli({"update", "--yes"}).Code, 4);
        QVERIFY(!AnythingWritten(FModule));
    }

    // A module that runs its bootloader with a current bundle: the DSP and the XMOS are left to the
    // module's firmware, as the window leaves them. Nothing here brings them up to date, so that is
    // no success, and nobody chooses them.
    void bundleGovernedIsNoSuccess() {
        PlugOutdated(L"ZD110001", true, true);
        zadirsim::WriteMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + 0x40,
                              Entry("C001.02.004", "Zadir Pic"));
        const TCliResult Info = Cli({"info", "--json"});
        QCOMPARE(Info.Code, 0);
        QCOMPARE(Info.Json()["automaticChoice"].toVariant().toStringList(), QStringList());
        QCOMPARE(Info.Json()["viaFirmware"].toVariant().toStringList(), (QStringList{"dsp", "xmos"}));
        QVERIFY(Cli({"info"}).Out.contains(
            QRegularExpression("\nDSP +D001.01.000 +D001.01.001 +via firmware\n")));
        const TCliResult Run = Cli({"update", "--auto", "--yes", "--json"});
        QCOMPARE(Run.Code, 1);
        QCOMPARE(Run.Json()["outcome"].toString(), QString("via-firmware"));
        QVERIFY2(Run.Json()["error"].toString().startsWith(
                     "Nothing installed: module ZD110001 runs its bootloader"),
                 qPrintable(Run.Json()["error"].toString()));
        QCOMPARE(Cli({"update", "--targets", "dsp", "--yes"}).Code, 2);
        QVERIFY(!AnythingWritten(FModule));
    }

    // The module leaves while the database is fetched, before it is read: a module not on the bus.
    void moduleGoneDuringRefresh_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("info") << "info";
        QTest::newRow("update") << "update";
    }
    void moduleGoneDuringRefresh() {
        QFETCH(QString, command);
        PlugOutdated(L"ZD110001", false);
        FServer.SetControl(QJsonObject{{"drip", QJsonObject{{"/Pelvar/ZadIr/vendreldigin.vdl", 2}}}});
        QTimer::singleShot(400, [this] { zadirsim::Unplug(FModule); });
        const TCliResult Run =
            Cli(command == "update" ? QStringList{command, "--yes"} : QStringList{command});
        QVERIFY2(Run.Code == 3, qPrintable(QString("%1: %2").arg(Run.Code).arg(Run.Err)));
    }

    // A module that the window lists but cannot open is not driven by it: its lock stays free for a
    // program that can open it.
    void windowKeepsNoLockOfAModuleItCannotOpen() {
        zadirsim::ModuleConfig Config;
        Config.serial = L"ZD110001";
        Config.openable = false;
        FModule = zadirsim::Plug(Config);
        FWindow = std::make_unique<TfrmMain>(QStringList());
        FWindow->show();
        QTRY_VERIFY_WITH_TIMEOUT(LogText(*FWindow).contains("is on USB but cannot be opened"), 10000);
        auto Other = std::make_unique<TModuleLocks>(ModuleLockScope());
        QVERIFY2(Other->Claim("ZD110001"), qPrintable(Other->RefusalText("ZD110001")));
        // And once it can be opened, the window takes it when the lock is free again.
        Other.reset();
        zadirsim::SetOpenable(FModule, true);
        QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*FWindow), 5000);
        QVERIFY(!TModuleLocks(ModuleLockScope()).Claim("ZD110001"));
    }

    void question_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("during");
        QTest::addColumn<int>("code");
        QTest::newRow("yes") << QByteArray("y\n") << "" << 0;
        QTest::newRow("no") << QByteArray("n\n") << "" << 1;
        QTest::newRow("Enter alone") << QByteArray("\n") << "" << 1;
        QTest::newRow("end of input") << QByteArray() << "" << 1;
        QTest::newRow("unplugged meanwhile") << QByteArray() << "unplug" << 3;
        QTest::newRow("SIGINT meanwhile") << QByteArray() << "sigint" << 128 + SIGINT;
    }
    void question() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, during);
        QFETCH(int, code);
        PlugOutdated(L"ZD110001", false);
        std::function<void()> During;
        if (during == "unplug")
            During = [this] { zadirsim::Unplug(FModule); };
        if (during == "sigint")
            During = [] { raise(SIGINT); };
        const TCliResult Run = Cli({"update"}, &answer, During);
        QVERIFY2(Run.Code == code, qPrintable(QString::number(Run.Code) + Run.Err));
        // What it asks names every target with its old and new version, and the time it takes.
        QVERIFY(Run.Err.contains("  DSP: D001.01.000 \u2192 D001.01.001\n"));
        QVERIFY(Run.Err.contains("  This takes about "));
        if (code == 0) {
            CheckControllerProgrammed();
        } else if (during != "unplug") {
            QVERIFY(!AnythingWritten(FModule));
            QVERIFY(Run.Err.contains("Update cancelled: nothing was sent to the module"));
        }
    }

    // A second program on the same module is refused while the first drives it; the window leaves
    // a module alone that a command line holds, and takes it once it is free.
    void windowLeavesAHeldModule() {
        PlugOutdated(L"ZD110001", false);
        auto Holder = std::make_unique<TModuleLocks>(ModuleLockScope());
        QVERIFY(Holder->Claim("ZD110001"));
        FWindow = std::make_unique<TfrmMain>(QStringList());
        FWindow->show();
        QTRY_VERIFY_WITH_TIMEOUT(
            LogText(*FWindow).contains("Module ZD110001 is in use by another program (process "), 8000);
        QCOMPARE(zadirsim::OpenHandles(FModule), 0);
        QCOMPARE(Shown("lblDeviceStatus"), QString("no device attached"));
        // And while the window holds it, the command line is refused.
        Holder.reset();
        QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*FWindow), 5000);
        const TCliResult Run = Cli({"info"});
        QCOMPARE(Run.Code, 3);
        QVERIFY2(Run.Err.contains("Module ZD110001 is in use by another program"), qPrintable(Run.Err));
        // The window lets a module go when it leaves: the command line gets it then.
        FWindow.reset();
        QCOMPARE(Cli({"info"}).Code, 0);
    }

    // Two benches: two processes update two modules at the same time; a third on one of them is
    // refused while its run goes on.
    void twoModulesAtOnce() {
        QTemporaryDir DumpA, DumpB;
        auto A =
            StartChild({"update", "--serial", "ZD110001", "--yes", "--json"}, "ZD110001", 0.2, DumpA.path());
        auto B =
            StartChild({"update", "--serial", "ZD120002", "--yes", "--json"}, "ZD120002", 0.2, DumpB.path());
        QVERIFY(A->waitForStarted() && B->waitForStarted());
        // Once A programs, a second program on A's module gets nowhere.
        QByteArray ErrA;
        QTRY_VERIFY_WITH_TIMEOUT((ErrA += A->readAllStandardError()).contains("Programming controller"),
                                 60000);
        auto Third = StartChild({"info", "--serial", "ZD110001"}, "ZD110001", 0.2);
        QVERIFY(Third->waitForFinished(30000));
        QCOMPARE(Third->exitCode(), 3);
        QVERIFY(Third->readAllStandardError().contains("Module ZD110001 is in use by another program"));
        // B runs meanwhile: both are under way at once.
        QVERIFY(B->state() == QProcess::Running);
        QVERIFY(A->waitForFinished(120000) && B->waitForFinished(120000));
        QCOMPARE(A->exitCode(), 0);
        QCOMPARE(B->exitCode(), 0);
        QCOMPARE(QJsonDocument::fromJson(A->readAllStandardOutput())["outcome"].toString(),
                 QString("success"));
        QCOMPARE(QJsonDocument::fromJson(B->readAllStandardOutput())["outcome"].toString(),
                 QString("success"));
        TakeInDump(DumpB.path(), L"ZD120002");
        CheckEverythingInstalled();
        TakeInDump(DumpA.path(), L"ZD110001");
        CheckControllerProgrammed();
        QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
    }

    // With the real pauses: SIGTERM in the middle of the programming lets the run finish, and the
    // module ends with its new firmware; before anything is sent it cancels the update.
    void sigtermDuringRun() {
        QTemporaryDir Dump;
        auto Child = StartChild({"update", "--yes"}, "ZD110001", 1.0, Dump.path());
        QVERIFY(Child->waitForStarted());
        QByteArray Err;
        QTRY_VERIFY_WITH_TIMEOUT((Err += Child->readAllStandardError()).contains("Programming DSP"), 60000);
        kill(pid_t(Child->processId()), SIGTERM);
        QVERIFY(Child->waitForFinished(120000));
        Err += Child->readAllStandardError();
        QCOMPARE(Child->exitStatus(), QProcess::NormalExit);
        QVERIFY2(Child->exitCode() == 0, Err.constData());
        QVERIFY(Err.contains("The update is still running and ends by itself"));
        QVERIFY(Child->readAllStandardOutput().startsWith("The update completed successfully"));
        TakeInDump(Dump.path(), L"ZD110001");
        CheckControllerProgrammed();
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kXmosBase, FSizes.Xmos) == FXmos);
        QVERIFY(ReadFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                         "/Vendrel/vendrel-zadir-log.txt")
                    .contains("Closing on SIGTERM after the update run"));
    }
    // The terminal or the reader of the output goes away in the middle of the programming: the run
    // goes on to its end regardless.
    void readerGoneDuringRun_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("output pipes closed") << "pipes";
        QTest::newRow("SIGHUP") << "hangup";
    }
    void readerGoneDuringRun() {
        QFETCH(QString, how);
        QTemporaryDir Dump;
        std::unique_ptr<QProcess> Child;
        if (how == "pipes") {
            // Into a reader that leaves after the first lines, in the middle of the run; the pipeline
            // tells how the command line ended.
            Child = StartChild({"-c", "set -o pipefail; \"$0\" update --yes 2>&1 | head -c 1500 >/dev/null",
                                QCoreApplication::applicationFilePath()},
                               "ZD110001", 0.2, Dump.path(), "/bin/bash");
        } else {
            Child = StartChild({"update", "--yes"}, "ZD110001", 0.2, Dump.path());
            QByteArray Err;
            QTRY_VERIFY_WITH_TIMEOUT(
                (Err += Child->readAllStandardError()).contains("Programming controller"), 60000);
            kill(pid_t(Child->processId()), SIGHUP);
        }
        QVERIFY(Child->waitForFinished(120000));
        QCOMPARE(Child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(Child->exitCode(), 0);
        TakeInDump(Dump.path(), L"ZD110001");
        CheckControllerProgrammed();
        QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
    }

    // SIGINT and SIGTERM during any download end it at once, as 128 + the signal: the old files stay
    // as they were and nothing more reaches the module. The server never ends these answers within
    // the program's limits, so only the signal ends them. The help document comes after the run's
    // images, and after the run itself, whose outcome then stands.
    void signalDuringDownload_data() {
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        for (const int Signal : {SIGINT, SIGTERM}) {
            const char* Name = Signal == SIGINT ? "SIGINT" : "SIGTERM";
            QTest::addRow("database, update, %s", Name) << "database"
                                                        << "update" << Signal;
            QTest::addRow("image, update, %s", Name) << "image"
                                                     << "update" << Signal;
            QTest::addRow("help, info, %s", Name) << "help"
                                                  << "info" << Signal;
            QTest::addRow("help after the run, update, %s", Name) << "help"
                                                                  << "update" << Signal;
        }
    }
    void signalDuringDownload() {
        QFETCH(QString, download);
        QFETCH(QString, command);
        QFETCH(int, signal);
        const QString Folder = ServerFolder("Pelvar");
        // A newer help document than the one at hand, so every check wants it.
        QVERIFY(WriteFile(Folder + "/help.pdf", "%PDF new help\n"));
        auto NoHelp = qScopeGuard([&] { QFile::remove(Folder + "/help.pdf"); });
        const QString Name = download == "database" ? "vendreldigin.vdl"
                             : download == "image"  ? "Zadir Pic C001.02.004.hex"
                                                    : "help.pdf";
        FServer.SetControl(QJsonObject{{"drip", QJsonObject{{"/Pelvar/ZadIr/" + Name, 200}}}});
        FServer.ClearRequests();
        const QString Local =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/Pelvar/";
        const QMap<QString, QByteArray> Old = {
            {"vendreldigin.vdl",
             QByteArray(kDatabase).replace("CurrentHelpVersion=1", "CurrentHelpVersion=0")},
            {"remote.vdl", "old remote database\n"},
            {"Zadir Pic C001.02.004.hex", "old image\n"},
            {"help.pdf", "%PDF old help\n"}};
        for (auto It = Old.cbegin(); It != Old.cend(); ++It)
            QVERIFY(WriteFile(Local + It.key(), It.value()));

        QTemporaryDir Dump;
        QStringList Arguments{command};
        if (command == "update")
            Arguments << "--yes";
        auto Child = StartChild(Arguments, "ZD110001", 0.2, Dump.path());
        QVERIFY(Child->waitForStarted());
        const QString Request = "GET /Pelvar/ZadIr/" + QString(Name).replace(' ', "%20");
        QTRY_VERIFY_WITH_TIMEOUT(FServer.Requests().contains(Request), 90000);
        kill(pid_t(Child->processId()), signal);
        QVERIFY(Child->waitForFinished(60000));
        const QByteArray Err = Child->readAllStandardError();
        QCOMPARE(Child->exitStatus(), QProcess::NormalExit);
        // After a run, only the help document's download ends: the status is the run's.
        const bool AfterRun = download == "help" && command == "update";
        QVERIFY2(Child->exitCode() == (AfterRun ? 0 : 128 + signal), Err.constData());
        const QByteArray Log = ReadFile(Local + "../vendrel-zadir-log.txt");
        QVERIFY2(Log.contains(FServer.BaseUrl().toUtf8() + "Pelvar/ZadIr/" + Name.toUtf8() +
                              ": transfer cancelled"),
                 Log.constData());
        // The server's database arrives before the images and the help document, and replaces
        // remote.vdl; nothing else changed.
        for (auto It = Old.cbegin(); It != Old.cend(); ++It)
            if (It.key() != "remote.vdl" || download == "database")
                QVERIFY2(ReadFile(Local + It.key()) == It.value(), qPrintable(It.key()));

        const QByteArray Commands = ReadFile(Dump.path() + "/commands");
        const std::vector<uint8_t> Sent(Commands.begin(), Commands.end());
        TakeInDump(Dump.path(), L"ZD110001");
        if (download == "help" && command == "update") {
            // The run was over before the help document was asked for.
            QVERIFY(Child->readAllStandardOutput().startsWith("The update completed successfully"));
            CheckControllerProgrammed();
            return;
        }
        QVERIFY(!AnythingWritten(Sent));
        QCOMPARE(EntryVersion(0x80), QString("D001.01.000"));
        if (download == "image")
            QVERIFY(Err.contains("Update cancelled: nothing was sent to the module"));
        else
            // The database and the help document of a command that reads the module come first.
            QCOMPARE(Commands.size(), 0);
    }

    // A signal at the edges of a run: the moment after the last download, before the first command
    // (--yes asks nothing, so no question's wait reads it); the help document after a run that
    // failed on the module; the help document of a sync, which comes before its database replaces
    // the local one.
    void signalAroundTheRun_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("code");
        QTest::newRow("after the last download") << "last download" << 128 + SIGINT;
        QTest::newRow("help after a failed run") << "help after failure" << 1;
        QTest::newRow("help of a sync") << "help of sync" << 128 + SIGINT;
    }
    void signalAroundTheRun() {
        QFETCH(QString, when);
        QFETCH(int, code);
        PlugOutdated(L"ZD110001", false);
        QCOMPARE(Cli({"info"}).Code, 0);
        const QString Local = DatabaseFolder("Pelvar") + "vendreldigin.vdl";
        const QByteArray Before = ReadFile(Local);
        const QString Folder = ServerFolder("Pelvar");
        QVERIFY(WriteFile(Folder + "/help.pdf", "%PDF new help\n"));
        auto NoHelp = qScopeGuard([&] { QFile::remove(Folder + "/help.pdf"); });
        FServer.SetControl(QJsonObject{{"drip", QJsonObject{{"/Pelvar/ZadIr/help.pdf", 200}}}});
        if (when == "help after failure")
            zadirsim::DropAnswerTo(FModule, 0x0A, 3);
        const auto Due = [&when](const QString& Text) {
            return when == "last download"
                       ? Text.startsWith("Xmos firmware \"") && Text.contains("\" downloaded")
                       : Text.contains("Downloading help.pdf");
        };
        bool Raised = false;
        const QStringList Arguments =
            when == "help of sync" ? QStringList{"sync"} : QStringList{"update", "--yes", "--json"};
        const TCliResult Run = CliWatched(Arguments, [&](const QString& Text) {
            if (!Raised && Due(Text)) {
                Raised = true;
                raise(SIGINT);
            }
        });
        QVERIFY2(Raised, qPrintable(Run.Err));
        QVERIFY2(Run.Code == code, qPrintable(QString::number(Run.Code) + Run.Err));
        if (when == "last download") {
            QVERIFY(!AnythingWritten(FModule));
            QCOMPARE(Run.Json()["outcome"].toString(), QString("cancelled"));
        }
        if (when == "help after failure") {
            // The run reached the module and failed there: that is what the status and the document say.
            QVERIFY(AnythingWritten(FModule));
            QCOMPARE(Run.Json()["outcome"].toString(), QString("failed"));
            QVERIFY(Run.Err.contains("Help document not fetched: stopped by SIGINT"));
        }
        if (when == "help of sync")
            QVERIFY2(ReadFile(Local) == Before, "a cancelled sync replaced the local database");
    }

    // An export reaches its file whole or not at all: a cut one leaves the old file as it was, or
    // none, and a destination that is no file, or a file without --force, is refused before the
    // module is read.
    void exportWholeOrNothing_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("left");
        QTest::newRow("new file, unplugged") << "new" << false << "unplug" << 1 << "nothing";
        QTest::newRow("new file, SIGINT") << "new" << false << "sigint" << 128 + SIGINT << "nothing";
        QTest::newRow("existing file without --force") << "existing" << false << "" << 2 << "old";
        QTest::newRow("existing file, unplugged") << "existing" << true << "unplug" << 1 << "old";
        QTest::newRow("existing file, SIGTERM") << "existing" << true << "sigterm" << 128 + SIGTERM << "old";
        QTest::newRow("existing file replaced") << "existing" << true << "" << 0 << "export";
        QTest::newRow("FIFO") << "fifo" << true << "" << 2 << "fifo";
        QTest::newRow("folder") << "folder" << true << "" << 2 << "folder";
        QTest::newRow("in a missing folder") << "missing folder" << true << "" << 2 << "nothing";
        // A file made at the new name while the module is read is not replaced, --force or not.
        QTest::newRow("file planted meanwhile") << "new" << true << "plant" << 1 << "planted";
    }
    void exportWholeOrNothing() {
        QFETCH(QString, destination);
        QFETCH(bool, force);
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(QString, left);
        PlugOutdated(L"ZD110001", false);
        const Bytes Xmos = Random(0x10000, 91);
        zadirsim::WriteMemory(FModule, Memory::ExternalFlash, 0, Xmos);
        const QString File = destination == "missing folder"
                                 ? FWork.filePath("no such folder/xmos.hex")
                                 : FWork.filePath(QString("%1.hex").arg(QTest::currentDataTag()));
        const QByteArray Old = ":0400000001020304F2\n:00000001FF\n";
        // The replaced file keeps its mode.
        if (destination == "existing")
            QVERIFY(WriteFile(File, Old) &&
                    QFile::setPermissions(File, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                    QFile::ReadOther));
        if (destination == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(File).constData(), 0600), 0);
        if (destination == "folder")
            QVERIFY(QDir().mkpath(File));
        // Cut some reads into the export of 2048.
        if (fault == "unplug")
            zadirsim::LeaveBusAfterCommands(FModule, 60, zadirsim::kLeaveForever);
        if (fault == "plant")
            zadirsim::StopHostAfterCommands(FModule, 60, [File](const zadirsim::ModuleSnapshot&) {
                QFile Planted(File);
                if (Planted.open(QIODevice::WriteOnly))
                    Planted.write("planted");
            });
        if (fault.startsWith("sig")) {
            const int Signal = fault == "sigint" ? SIGINT : SIGTERM;
            zadirsim::StopHostAfterCommands(FModule, 60,
                                            [Signal](const zadirsim::ModuleSnapshot&) { raise(Signal); });
        }
        const size_t CommandsBefore = zadirsim::ReceivedCommands(FModule).size();
        QStringList Arguments{"export", "xmos", File};
        if (force)
            Arguments << "--force";
        const TCliResult Run = Cli(Arguments);
        QVERIFY2(Run.Code == code, qPrintable(QString::number(Run.Code) + ": " + Run.Err));
        if (code == 2)
            QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), CommandsBefore);
        const QFileInfo Info(File);
        if (left == "nothing")
            QVERIFY(!Info.exists());
        else if (left == "old")
            QCOMPARE(ReadFile(File), Old);
        else if (left == "fifo")
            QVERIFY(Info.exists() && !Info.isFile() && !Info.isDir());
        else if (left == "folder")
            QVERIFY(Info.isDir());
        else if (left == "planted")
            QCOMPARE(ReadFile(File), QByteArray("planted"));
        else {
            QVERIFY(ReadFile(File).endsWith(":00000001FF\n") && ReadFile(File).size() > 100000);
            struct stat Mode {};
            QVERIFY(stat(QFile::encodeName(File).constData(), &Mode) == 0);
            QCOMPARE(Mode.st_mode & 0777, mode_t(0644));
        }
        // Nothing half written is left beside it.
        QCOMPARE(QDir(FWork.path()).entryList(QDir::Files | QDir::Hidden).filter(".new").size(), 0);
    }

    void exportJudgedByObjcopy() {
        PlugOutdated(L"ZD110001", false);
        const Bytes Xmos = Random(0x10000, 77);
        zadirsim::WriteMemory(FModule, Memory::ExternalFlash, 0, Xmos);
        const QString File = FWork.filePath("xmos.hex");
        const TCliResult Run = Cli({"export", "xmos", File});
        QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
        QCOMPARE(Run.Out, QString("The XMOS firmware is exported to: %1\n").arg(File));
        QProcess Objcopy;
        Objcopy.start("objcopy", {"-I", "ihex", "-O", "binary", File, File + ".bin"});
        QVERIFY(Objcopy.waitForFinished() && Objcopy.exitCode() == 0);
        const QByteArray Binary = ReadFile(File + ".bin");
        QVERIFY(Bytes(Binary.begin(), Binary.end()) == Xmos);
        // A read that fails is an export that failed.
        zadirsim::DropAnswers(FModule, 1000);
        QCOMPARE(Cli({"export", "xmos", File, "--force"}).Code, 1);
    }

    void importAndSync() {
        PlugOutdated(L"ZD110001", false);
        // A newer DSP image of the user's, imported and then installed from the local database.
        const Bytes Dsp = Random(0x1800, 55);
        QCOMPARE(WriteHex(FWork.path(), "ZadirDsp D001.01.009.hex", Dsp, kDspBase), QString());
        QCOMPARE(Cli({"sync"}).Code, 0);
        const TCliResult Import = Cli({"import", FWork.filePath("ZadirDsp D001.01.009.hex")});
        QVERIFY2(Import.Code == 0, qPrintable(Import.Err));
        QCOMPARE(Import.Out, QString("DSP firmware imported, version: D001.01.009\n"));
        QCOMPARE(Cli({"info", "--local", "--json"})
                     .Json()["database"]
                     .toObject()["versions"]
                     .toObject()["dsp"]
                     .toString(),
                 QString("D001.01.009"));
        const TCliResult Run = Cli({"update", "--local", "--targets", "dsp", "--yes"});
        QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, Dsp.size()) == Dsp);

        // A file that is no image of its name is refused with the reason.
        QVERIFY(WriteFile(FWork.filePath("ZadirDsp D001.01.010.hex"), ":10000000\n"));
        const TCliResult Refused = Cli({"import", FWork.filePath("ZadirDsp D001.01.010.hex")});
        QCOMPARE(Refused.Code, 1);
        QVERIFY(Refused.Err.contains("Unable to import file (not a valid firmware-file)!"));
        // Without a server the sync says why; without a module, import and sync need the model.
        qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
        const TCliResult Offline = Cli({"sync", "--json"});
        QCOMPARE(Offline.Code, 4);
        QVERIFY(Offline.Json()["error"].toString().startsWith("Failed to sync local update database: "));
        zadirsim::Unplug(FModule);
        QCOMPARE(Cli({"sync"}).Code, 2);
        QCOMPARE(Cli({"import", FWork.filePath("ZadirDsp D001.01.009.hex"), "--model", "pelvar"}).Code, 0);
    }

    void localImagesOfAnotherUser_data() {
        QTest::addColumn<QString>("swap");
        QTest::addColumn<bool>("needsRoot");
        QTest::newRow("image writable by others") << "image 0666" << false;
        QTest::newRow("image of another user") << "image" << true;
        QTest::newRow("model folder of another user") << "model folder" << true;
    }
    // What another user controls in the data folder is never programmed: the local update refuses,
    // says why, and the module keeps its firmware.
    void localImagesOfAnotherUser() {
        QFETCH(QString, swap);
        QFETCH(bool, needsRoot);
        if (needsRoot && geteuid() != 0)
            QSKIP("needs root, to give files to another user");
        PlugOutdated(L"ZD110001", false);
        const Bytes Dsp = Random(0x1800, 56);
        QCOMPARE(WriteHex(FWork.path(), "ZadirDsp D001.01.009.hex", Dsp, kDspBase), QString());
        QCOMPARE(Cli({"sync"}).Code, 0);
        QCOMPARE(Cli({"import", FWork.filePath("ZadirDsp D001.01.009.hex")}).Code, 0);
        const QString Model =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/Pelvar";
        const QByteArray Image = QFile::encodeName(Model + "/ZadIr/ZadirDsp D001.01.009.hex");
        const Bytes Before = zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, Dsp.size());
        const auto Restore = qScopeGuard([&] {
            for (const QString& Path : {Model, Model + "/ZadIr"})
                chown(QFile::encodeName(Path).constData(), geteuid(), getegid());
        });
        if (swap == "image 0666")
            QCOMPARE(chmod(Image.constData(), 0666), 0);
        if (swap == "image")
            QCOMPARE(chown(Image.constData(), 65534, 65534), 0);
        if (swap == "model folder")
            for (const QString& Path : {Model, Model + "/ZadIr"})
                QCOMPARE(chown(QFile::encodeName(Path).constData(), 65534, 65534), 0);
        const TCliResult Run = Cli({"update", "--local", "--targets", "dsp", "--yes"});
        QVERIFY2(Run.Code != 0, qPrintable(Run.Err));
        QVERIFY2(!Run.Err.contains("completed successfully"), qPrintable(Run.Err));
        const QString Why = swap == "model folder" ? "belongs to another user" : "other user";
        QVERIFY2(Run.Err.contains(Why), qPrintable(Run.Err));
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, Dsp.size()) == Before);
    }

    // Text from outside (the server's versions and release notes, the module's versions and USB
    // strings) carrying escape sequences and bidirectional marks: the command line's plain output, the
    // window's labels and the log files show "?" for each such character; the JSON document keeps the
    // raw value, escaped.
    void outsideTextIsCleaned_data() {
        QTest::addColumn<QString>("source"); // "database", "notes", "module", "product" or "serial"
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::addColumn<QString>("json");    // path to the raw value in info's document, or none
        QTest::addColumn<QString>("control"); // the window's control that shows it
        QTest::addColumn<bool>("logged");
        const QString Esc = QStringLiteral("\x1b");
        QTest::newRow("server version suffix, erase screen") << "database"
                                                             << "B001.04.001" + Esc + "[2J"
                                                             << "B001.04.001?[2J"
                                                             << "database/versions/bundle"
                                                             << "LblRemoteBundleVersion" << false;
        QTest::newRow("server version suffix, C1 CSI")
            << "database" << QStringLiteral("B001.04.001\u009b2J") << "B001.04.001?2J"
            << "database/versions/bundle"
            << "LblRemoteBundleVersion" << false;
        QTest::newRow("release-notes line, terminal title") << "notes"
                                                            << "New " + Esc + "]0;owned\x07 sound"
                                                            << "New ?]0;owned? sound"
                                                            << ""
                                                            << "dialog" << false;
        QTest::newRow("release-notes title, right-to-left override")
            << "notes" << QStringLiteral("Bundle \u202e4.1") << "Bundle ?4.1"
            << ""
            << "dialog title" << false;
        QTest::newRow("module version suffix, terminal title") << "module"
                                                               << "C001.02.003" + Esc + "]0;"
                                                               << "C001.02.003?]0;"
                                                               << "module/controller"
                                                               << "LblAttachedController" << true;
        QTest::newRow("product string, terminal title") << "product"
                                                        << "Bench ZADIR" + Esc + "]0;owned\x07"
                                                        << "Bench ZADIR?]0;owned?"
                                                        << "product"
                                                        << "gbLog" << true;
        QTest::newRow("product string, right-to-left override")
            << "product" << QStringLiteral("Bench \u202eRIDAZ") << "Bench ?RIDAZ"
            << "product"
            << "gbLog" << true;
        QTest::newRow("serial number, right-to-left override")
            << "serial" << QStringLiteral("ZD11\u202e001") << "ZD11?001"
            << "serial"
            << "gbLog" << true;
    }
    void outsideTextIsCleaned() {
        QFETCH(QString, source);
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QFETCH(QString, json);
        QFETCH(QString, control);
        QFETCH(bool, logged);
        QCOMPARE(CleanOutsideText(raw), clean);

        const QString ServerDatabase = ServerFolder("Pelvar") + "/vendreldigin.vdl";
        const auto Restore = qScopeGuard([&] { WriteFile(ServerDatabase, kDatabase); });
        QByteArray Database = kDatabase;
        if (source == "database")
            Database.replace("Version=B001.04.000", "Version=" + raw.toUtf8());
        else if (source == "notes")
            Database.replace("InfoTitle=Bundle 1.4\nInfoLines=1\nInfo1=Everything new",
                             "InfoTitle=" + raw.toUtf8() + "\nInfoLines=1\nInfo1=" + raw.toUtf8());
        QVERIFY(WriteFile(ServerDatabase, Database));
        zadirsim::ModuleConfig Config;
        Config.serial = source == "serial" ? raw.toStdWString() : L"ZD110001";
        if (source == "product")
            Config.product = raw.toStdWString();
        FModule = PlugModuleCarrying(Config,
                                     {"B001.03.000", source == "module" ? raw.toStdString() : "C001.02.003",
                                      "D001.01.000", "X002.00.001", "P001.00.002", "W001.00.001"},
                                     13);
        const auto Unsafe = [](const QString& Text) {
            for (const char32_t C : Text.toUcs4())
                if (IsUnsafeOutsideChar(C) && C != U'\n')
                    return true;
            return false;
        };

        if (source != "notes") {
            const TCliResult Info = Cli({"info"});
            QVERIFY2(Info.Code == 0, qPrintable(Info.Err));
            QVERIFY2(Info.Out.contains(clean), qPrintable(Info.Out));
            QVERIFY2(!Unsafe(Info.Out) && !Unsafe(Info.Err), qPrintable(Info.Out + Info.Err));
            // The document keeps what came, and still reads as JSON.
            const TCliResult Json = Cli({"info", "--json"});
            QVERIFY(QJsonDocument::fromJson(Json.Out.toUtf8()).isObject());
            QJsonValue Value = Json.Json();
            for (const QString& Key : json.split('/'))
                Value = Value.toObject()[Key];
            QCOMPARE(Value.toString(), raw);
            const QString Log = QString::fromUtf8(ReadFile(DataFolder() + "vendrel-zadir-log.txt"));
            QVERIFY2(!Unsafe(Log), qPrintable(Log));
            QCOMPARE(Log.contains(clean), logged);
            // The question before an update names the module and the versions too.
            const QByteArray No("n\n");
            const TCliResult Asked = Cli({"update"}, &No);
            QVERIFY2(!Unsafe(Asked.Out) && !Unsafe(Asked.Err), qPrintable(Asked.Err));
        }

        OpenWindow();
        QString Shown;
        if (control == "gbLog") {
            Shown = Control<QGroupBox>(*FWindow, "gbLog")->title();
        } else if (control.startsWith("dialog")) {
            auto* Notes = Control<QPushButton>(*FWindow, "bInfoUpdate");
            QVERIFY(Notes->isEnabled());
            FMessages.clear();
            FTitles.clear();
            Notes->click();
            QTRY_COMPARE(FMessages.size(), 1);
            Shown = control == "dialog" ? FMessages.first() : FTitles.first();
        } else {
            Shown = this->Shown(qPrintable(control));
        }
        QVERIFY2(Shown.contains(clean), qPrintable(Shown));
        QVERIFY(!Unsafe(Shown));
        QVERIFY(!Unsafe(LogText(*FWindow)));
        QCOMPARE(LogText(*FWindow).contains(clean), logged);
        FWindow.reset();
        const QString Log = QString::fromUtf8(ReadFile(DataFolder() + "vendrellog.txt"));
        QVERIFY2(!Unsafe(Log), qPrintable(Log));
        QCOMPARE(Log.contains(clean), logged);
    }

    void helpAndVersion() {
        const TCliResult Help = Cli({"--help"});
        QCOMPARE(Help.Code, 0);
        for (const char* Word :
             {"list", "info", "update", "export", "import", "sync", "Exit status:", "  4  "})
            QVERIFY2(Help.Out.contains(Word), Word);
        const TCliResult UpdateHelp = Cli({"update", "--help"});
        QCOMPARE(UpdateHelp.Code, 0);
        QVERIFY(
            UpdateHelp.Out.startsWith("Usage: vendrel-zadir update [--serial S] [--auto | --targets LIST]"));
        QVERIFY(UpdateHelp.Out.contains("Exit status:"));
        QCOMPARE(Cli({"--version"}).Out, QString("vendrel-zadir 2.017\n"));
        QCOMPARE(Cli({}).Code, 2);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ZADIR_CLI_CHILD"))
        return RunChild(argc, argv);
    TSimulatedProgram Program;
    int Result = 0;
    {
        QApplication App(argc, argv);
        TestCli Test;
        Result = QTest::qExec(&Test, argc, argv);
    }
    return FailOnProtocolViolations(Result);
}

#include "test_cli.moc"
