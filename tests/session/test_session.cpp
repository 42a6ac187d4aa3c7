// The module session under both faces: a table of module states (the board left in its bootloader, a
// half-written bundle entry, a run journal left over, ...) read through the window and through
// `info --json`, each then brought back by one automatic run; the states where nothing is known; and
// sweeps of cut points through whole runs of both models, the program killed or the module unplugged
// after a given command, each recovered by one more run through the window or the command line.
//
// The kills need a process of their own: ZADIR_SESSION_CHILD runs the command line over a bus of its
// own, whose module stops the process dead after a given number of commands and leaves its snapshot in
// a file for the parent to plug in.
#include "AppTestMain.h"
#include "UpdateRig.h"
#include "app/TargetWidgets.h"
#include "app/ZadirStyle.h"
#include "cli/ZadirCli.h"
#include "host/ModuleLocks.h"
#include "session/RunJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <atomic>
#include <map>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace updaterig;

namespace {

constexpr const wchar_t* kPelvarSerial = L"ZD1A0001";
constexpr const wchar_t* kDurnicSerial = L"ZD120001";
// How a child ends when its module stops it.
constexpr int kStoppedExit = 137;

struct TCliResult {
    int Code = -1;
    QString Out;
    QString Err;
    QJsonObject Json() const { return QJsonDocument::fromJson(Out.toUtf8()).object(); }
};

// The command line in this process; OnErr sees each piece of standard error as it is written.
TCliResult Cli(const QStringList& Arguments, const std::function<void(const QString&)>& OnErr = nullptr) {
    TCliResult Result;
    TCliIo Io;
    Io.Out = [&Result](const QString& Text) { Result.Out += Text; };
    Io.Err = [&Result, &OnErr](const QString& Text) {
        Result.Err += Text;
        if (OnErr)
            OnErr(Text);
    };
    Result.Code = RunZadirCli(Arguments, Io);
    return Result;
}

QStringList Strings(const QJsonValue& Value) {
    return Value.toVariant().toStringList();
}

QString DataFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/";
}

// The child: the module of ZADIR_SESSION_CHILD_FROM (a snapshot) or an outdated one of the serial
// ZADIR_SESSION_CHILD, stopped after ZADIR_SESSION_CHILD_STOP commands; the snapshot of how the
// module stands at the end goes to ZADIR_SESSION_CHILD_SNAPSHOT.
int RunChild(int argc, char** argv) {
    kvo::SetPauseScale(qEnvironmentVariable("ZADIR_SESSION_CHILD_PAUSE_SCALE", "0.02").toDouble());
    const std::string Snapshot = qEnvironmentVariable("ZADIR_SESSION_CHILD_SNAPSHOT").toStdString();
    const zadirsim::ModuleId Module =
        PlugOutdatedModule(qEnvironmentVariable("ZADIR_SESSION_CHILD").toStdWString(), false);
    const int Stop = qEnvironmentVariable("ZADIR_SESSION_CHILD_STOP", "0").toInt();
    if (Stop > 0)
        zadirsim::StopHostAfterCommands(Module, Stop, [Snapshot](const zadirsim::ModuleSnapshot& State) {
            zadirsim::SaveSnapshot(State, Snapshot);
            // As a power cut or a kill leaves it: no destructor, no log line, no journal removed.
            _exit(kStoppedExit);
        });
    const int Code = ZadirCliMain(argc, argv);
    zadirsim::SaveSnapshot(zadirsim::Snapshot(Module), Snapshot);
    zadirsim::Reset();
    return Code;
}

} // namespace

class TestSession : public QObject, public TUpdateRig {
    Q_OBJECT

    void PlugCurrent(const std::wstring& Serial,
                     const std::function<void(zadirsim::ModuleConfig&)>& Adjust = nullptr) {
        FModule = PlugCurrentModule(Serial, Adjust);
    }

    // The window as OpenWindow makes it, for modules the rig's check of the origin does not fit.
    void OpenWindowOffline() {
        FWindow = std::make_unique<TfrmMain>(QStringList{});
        FWindow->show();
        QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*FWindow), 5000);
        EndCountdown(*FWindow);
        QTRY_VERIFY(LogText(*FWindow).contains("Firmware versions loaded:"));
    }

    QRgb ColourOf(TTarget Target) const {
        return TextColor(*Control<QLabel>(*FWindow, TargetWidgets(Target).DeviceLabel)).rgba();
    }

    // The targets the window ticked, by their command-line names.
    QStringList Ticked() const {
        QStringList Keys;
        for (TTarget Target : ImageTargets)
            if (InstallBox(Target)->isVisible() && InstallBox(Target)->isChecked())
                Keys << TargetInfo(Target).Key;
        return Keys;
    }

    // What `info --json` says of each target.
    static QString StatusOf(const QJsonObject& Info, TTarget Target) {
        return Info["states"].toObject()[TargetInfo(Target).Key].toObject()["status"].toString();
    }

    // Every target that the module carries is current through the command line's eyes.
    void CheckUpToDate(bool Durnic) {
        const TCliResult Info = Cli({"info", "--json"});
        QVERIFY2(Info.Code == 0, qPrintable(Info.Err));
        const QJsonObject Json = Info.Json();
        QVERIFY2(Json["upToDate"].toBool(), qPrintable(Info.Out));
        QCOMPARE(Strings(Json["automaticChoice"]), QStringList());
        for (const TTargetInfo& Target : Targets)
            if (!Target.PwmDac || Durnic)
                QCOMPARE(StatusOf(Json, Target.Target), QString("current"));
    }

    // The module holds every image of the server and its versions, and runs its application.
    void CheckRecovered(bool Durnic) {
        if (Durnic)
            CheckEverythingInstalled();
        else
            CheckModuleInstalled();
        QCOMPARE(EntryVersion(0x40), QString("C001.02.004"));
        QCOMPARE(EntryVersion(0x80), QString("D001.01.001"));
        QCOMPARE(EntryVersion(0xC0), QString("X002.00.002"));
        QCOMPARE(zadirsim::ReadMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + 0x2F, 1),
                 Bytes{14});
    }

    // The commands a whole run of the model sends to an outdated module, counted once per model.
    int RunLength(bool Durnic) {
        static std::map<bool, int> Lengths;
        if (Lengths.count(Durnic))
            return Lengths[Durnic];
        PlugOutdated(Durnic ? kDurnicSerial : kPelvarSerial, false);
        const TCliResult Run = Cli({"update", "--yes"});
        if (Run.Code != 0)
            return 0;
        const int Length = int(zadirsim::ReceivedCommands(FModule).size());
        zadirsim::Reset();
        QDir(DataFolderPath()).removeRecursively();
        return Lengths[Durnic] = Length;
    }

    // One automatic run, through the window or the command line, then the check that all is well.
    void RecoverWith(bool Window, bool Durnic) {
        if (Window) {
            OpenWindow();
            // Whatever the cut left, the window has something to do, or the module is whole already.
            if (UpdateButton()->isEnabled()) {
                const QString Message = RunUpdate();
                QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));
            }
            FWindow.reset();
        } else {
            const TCliResult Run = Cli({"update", "--yes", "--json"});
            QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
        }
        CheckRecovered(Durnic);
        CheckUpToDate(Durnic);
        // The run ended: no journal is left to tell of it.
        QVERIFY(!QFile::exists(DataFolderPath() + TRunJournals::FileName(QString::fromWCharArray(
                                                      Durnic ? kDurnicSerial : kPelvarSerial))));
    }

private slots:
    void initTestCase() { StartRig(); }
    void cleanupTestCase() { StopRig(); }
    void init() { InitRun(); }
    void cleanup() { CleanupRun(); }

    void moduleStates_data();
    void moduleStates();
    void unknownStates_data();
    void unknownStates();
    void cutPoints_data();
    void cutPoints();
    void slowRestartSaysWhatToDo_data();
    void slowRestartSaysWhatToDo();
    void unplugIsNamed_data();
    void unplugIsNamed();
    void noRunWithoutItsJournal();
    void databaseWithoutShortVersion();
    void commandLineKeepsItsLockThroughARestart();
    void journalStaysUntilItsRunIsRedone();
    void forcedOfflineWithoutLocalFirmware();
    void unreadBlockProposesNothing();
};

void TestSession::moduleStates_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("durnic");
    // The targets in between, as `info --json` names them, and what the automatic choice takes.
    QTest::addColumn<QStringList>("inBetween");
    QTest::addColumn<QStringList>("choice");

    const QStringList Board{"pwmdac-controller", "pwmdac-dsp"};
    QTest::newRow("board in its bootloader, texts current") << "board bootloader" << true << Board << Board;
    QTest::newRow("board in its bootloader, texts erased")
        << "board bootloader erased" << true << Board << Board;
    QTest::newRow("board in its bootloader, texts old") << "board bootloader old" << true << Board << Board;
    QTest::newRow("board application, controller text erased")
        << "board erased" << true << QStringList() << QStringList{"pwmdac-controller"};
    QTest::newRow("bundle text new, short version old")
        << "bundle byte" << false << QStringList{"bundle"} << QStringList{"dsp", "xmos"};
    QTest::newRow("journal of a cut run left over")
        << "journal" << false << QStringList{"bundle", "dsp", "xmos"} << QStringList{"dsp", "xmos"};
    QTest::newRow("journal that names nothing known")
        << "journal unknown" << false << QStringList{"bundle", "controller", "dsp", "xmos"}
        << QStringList{"controller", "dsp", "xmos"};
    QTest::newRow("module in its bootloader, no application, entry marked erased")
        << "bootloader erased" << false << QStringList{"controller"} << QStringList{"controller"};
}

void TestSession::moduleStates() {
    QFETCH(QString, state);
    QFETCH(bool, durnic);
    QFETCH(QStringList, inBetween);
    QFETCH(QStringList, choice);
    const std::wstring Serial = durnic ? kDurnicSerial : kPelvarSerial;
    const bool BoardBootloader = state.startsWith("board bootloader");
    PlugCurrent(Serial, [&](zadirsim::ModuleConfig& Config) {
        Config.boardBootloader = BoardBootloader;
        // A run that stopped there left the transmission off.
        Config.frontTransmission = !BoardBootloader;
        if (state == "bootloader erased") {
            Config.bootloader = true;
            Config.applicationPresent = false;
        }
    });
    const uint32_t Block = zadirsim::kVersionBlockAddress;
    if (state == "board bootloader erased" || state == "board erased")
        zadirsim::WriteMemory(FModule, Memory::BoardController, 0x1E1A0, BoardText(""));
    if (state == "board bootloader erased")
        zadirsim::WriteMemory(FModule, Memory::BoardController, 0x1E1C0, BoardText(""));
    if (state == "board bootloader old") {
        zadirsim::WriteMemory(FModule, Memory::BoardController, 0x1E1A0, BoardText("P001.00.002"));
        zadirsim::WriteMemory(FModule, Memory::BoardController, 0x1E1C0, BoardText("W001.00.001"));
    }
    if (state == "bundle byte")
        zadirsim::WriteMemory(FModule, Memory::Controller, Block + 0x2F, {13});
    if (state == "bootloader erased") {
        Bytes Erased(48, 0);
        std::fill(Erased.begin(), Erased.begin() + 16, 0xFF);
        const std::string Word = "Erased";
        std::copy(Word.begin(), Word.end(), Erased.begin() + 16);
        zadirsim::WriteMemory(FModule, Memory::Controller, Block + 0x40, Erased);
    }
    const QString Journal = DataFolderPath() + TRunJournals::FileName(QString::fromStdWString(Serial));
    if (state == "journal") {
        QVERIFY(QDir().mkpath(DataFolderPath()));
        QVERIFY(WriteFile(Journal, R"({"serial":"ZD1A0001","started":"2027-01-02T10:00:00Z","program":)"
                                   R"("vendrel-zadir","pid":4711,"targets":["dsp","xmos"],"bundle":true})"));
    }
    if (state == "journal unknown") {
        QVERIFY(QDir().mkpath(DataFolderPath()));
        QVERIFY(WriteFile(Journal, R"({"serial":"ZD1A0001","images":["dsp"]})"));
    }

    // The command line: each target's state, the choice, and never "up to date".
    const TCliResult Info = Cli({"info", "--json"});
    QVERIFY2(Info.Code == 0, qPrintable(Info.Err));
    const QJsonObject Json = Info.Json();
    for (const QString& Key : inBetween) {
        const QByteArray Name = Key.toLatin1();
        const TTarget Target = *TargetOfKey(Name.constData(), size_t(Name.size()));
        QVERIFY2(StatusOf(Json, Target) == "in-between", qPrintable(Key + ": " + StatusOf(Json, Target)));
    }
    QCOMPARE(Strings(Json["automaticChoice"]), choice);
    QVERIFY(!Json["upToDate"].toBool());
    if (state.startsWith("journal")) {
        QVERIFY(Json["unfinishedRun"].toString().contains("The last update of module ZD1A0001"));
        // A Pelvar has no board, whatever a journal names.
        QVERIFY(!Json["unfinishedRun"].toString().contains("PWMDAC"));
    }
    if (BoardBootloader)
        QCOMPARE(Json["board"].toString(), QString("bootloader"));
    // Reading the module gave a board in its bootloader no transmission.
    if (BoardBootloader)
        QVERIFY(!zadirsim::State(FModule).frontTransmission);

    // The window: the same choice, nothing in between shown as current, Update ready.
    OpenWindow();
    QCOMPARE(Ticked(), choice);
    for (const TTargetInfo& Target : Targets)
        if (inBetween.contains(Target.Key)) {
            QVERIFY2(ColourOf(Target.Target) != ZadirLimeGreen.rgba(), Target.Key);
            if (TargetWidgets(Target.Target).InstallBox && !InstallBox(Target.Target)->isChecked())
                QVERIFY(InstallBox(Target.Target)->text() != "No update needed");
        }
    QVERIFY(UpdateButton()->isEnabled());
    if (state == "journal")
        QVERIFY(Log().filter("The last update of module ZD1A0001 (started ").size() >= 1);

    // One automatic run brings it back.
    const QString Message = RunUpdate();
    QVERIFY2(Message.startsWith("The update completed successfully"), qPrintable(Message));
    FWindow.reset();
    if (durnic) {
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::BoardController, kBoardBase, FSizes.Board) ==
                FBoardController);
        if (choice.contains("pwmdac-dsp"))
            QVERIFY(zadirsim::ReadMemory(FModule, Memory::BoardDsp, kBoardBase, FSizes.Board) == FBoardDsp);
        QVERIFY(!zadirsim::State(FModule).boardBootloader);
        QVERIFY(zadirsim::State(FModule).frontTransmission);
    }
    if (choice.contains("dsp")) {
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, FSizes.Dsp) == FDsp);
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kXmosBase, FSizes.Xmos) == FXmos);
        // The reset that starts the new DSP and XMOS firmware came after the bundle's write.
        const std::vector<uint8_t> Commands = zadirsim::ReceivedCommands(FModule);
        QVERIFY(std::find(Commands.begin(), Commands.end(), 0x08) != Commands.end());
    }
    if (choice.contains("controller"))
        CheckControllerProgrammed();
    QVERIFY(!zadirsim::State(FModule).bootloader);
    QVERIFY(!QFile::exists(Journal));
    CheckUpToDate(durnic);
}

void TestSession::unknownStates_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("localDatabase");
    QTest::newRow("no server, no local database") << "down" << false;
    QTest::newRow("no server, a local database") << "down" << true;
    QTest::newRow("the server refuses the database") << "refuses" << false;
}

void TestSession::unknownStates() {
    QFETCH(QString, server);
    QFETCH(bool, localDatabase);
    const QByteArray Url = qgetenv("VENDREL_UPDATE_URL");
    auto RestoreUrl = qScopeGuard([&] { qputenv("VENDREL_UPDATE_URL", Url); });
    if (server == "down")
        qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
    else
        FServer.SetControl({{"status", QJsonObject{{"/Pelvar/ZadIr/vendreldigin.vdl", 404}}}});
    if (localDatabase) {
        QVERIFY(QDir().mkpath(DatabaseFolder("Pelvar")));
        QVERIFY(WriteFile(DatabaseFolder("Pelvar") + "vendreldigin.vdl", kDatabase));
    }
    PlugCurrent(kPelvarSerial);

    const TCliResult Info = Cli({"info", "--json"});
    const QJsonObject Json = Info.Json();
    OpenWindowOffline();
    const QString Origin = Shown("LblOriginFirmwareUpdate");
    if (localDatabase) {
        // Known, from the local database: current is current.
        QCOMPARE(Info.Code, 0);
        QVERIFY(Json["upToDate"].toBool());
        QCOMPARE(Origin, QString("local database (offline)"));
        QCOMPARE(ColourOf(tgController), ZadirLimeGreen.rgba());
        return;
    }
    // Nothing is known: the command line fails as update does, and says why where a script reads it.
    QCOMPARE(Info.Code, 4);
    QVERIFY2(Info.Err.contains("Update server not reached: "), qPrintable(Info.Err));
    QVERIFY(Json["error"].toString().contains("; no local database"));
    QVERIFY(Json["database"].toObject()["missing"].toString().startsWith("Update server not reached: "));
    QVERIFY(!Json["upToDate"].toBool());
    for (TTarget Target : ImageTargets)
        if (!TargetInfo(Target).PwmDac)
            QCOMPARE(StatusOf(Json, Target), QString("unknown"));
    // The window: the reason in the origin's place, no version of the database, nothing green.
    QVERIFY2(Origin.startsWith("Update server not reached: ") && Origin.endsWith("; no local database"),
             qPrintable(Origin));
    if (server == "refuses")
        QVERIFY2(Origin.contains("404"), qPrintable(Origin));
    for (const TTargetInfo& Target : Targets) {
        QCOMPARE(Shown(TargetWidgets(Target.Target).DatabaseLabel), QString("unknown"));
        QVERIFY(ColourOf(Target.Target) != ZadirLimeGreen.rgba());
        if (TargetWidgets(Target.Target).InstallBox && InstallBox(Target.Target)->isVisible())
            QVERIFY(InstallBox(Target.Target)->text() != "No update needed");
    }
    QVERIFY(!UpdateButton()->isEnabled());
}

void TestSession::cutPoints_data() {
    QTest::addColumn<bool>("durnic");
    QTest::addColumn<bool>("kill");
    // Where the run is cut: in sevenths of its commands, or that many commands before its end.
    QTest::addColumn<double>("at");
    QTest::addColumn<int>("fromEnd");
    for (const bool Durnic : {false, true})
        for (const bool Kill : {true, false})
            for (int Seventh = 0; Seventh < 6; ++Seventh) {
                const double At = (Kill ? Seventh + 1 : Seventh + 0.5) / 7.0;
                QTest::addRow("%s, %s at %.0f%%", Durnic ? "Durnic" : "Pelvar", Kill ? "killed" : "unplugged",
                              100 * At)
                    << Durnic << Kill << At << 0;
            }
    // The narrow ends: after the bundle's write and before the reset that starts the new DSP and XMOS
    // firmware; the board's version texts written, its restart not yet sent.
    for (const auto& [Durnic, Kill, FromEnd] :
         {std::tuple{false, true, 3}, std::tuple{false, true, 5}, std::tuple{false, true, 8},
          std::tuple{true, true, 2}, std::tuple{true, true, 4}, std::tuple{true, true, 7},
          std::tuple{true, true, 12}, std::tuple{true, false, 3}, std::tuple{true, false, 9}})
        QTest::addRow("%s, %s %d commands before the end", Durnic ? "Durnic" : "Pelvar",
                      Kill ? "killed" : "unplugged", FromEnd)
            << Durnic << Kill << 0.0 << FromEnd;
}

void TestSession::cutPoints() {
    QFETCH(bool, durnic);
    QFETCH(bool, kill);
    QFETCH(double, at);
    QFETCH(int, fromEnd);
    const int Length = RunLength(durnic);
    QVERIFY2(Length > 100, "a whole run did not succeed");
    const int Cut = fromEnd > 0 ? Length - fromEnd : std::max(1, int(Length * at));
    const std::wstring Serial = durnic ? kDurnicSerial : kPelvarSerial;

    if (kill) {
        // The program dies after the module has taken command Cut, as at a crash or a power cut.
        QTemporaryDir Dir;
        const QString Snapshot = Dir.filePath("module");
        QProcess Child;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert("ZADIR_SESSION_CHILD", QString::fromStdWString(Serial));
        Env.insert("ZADIR_SESSION_CHILD_STOP", QString::number(Cut));
        Env.insert("ZADIR_SESSION_CHILD_SNAPSHOT", Snapshot);
        Child.setProcessEnvironment(Env);
        Child.start(QCoreApplication::applicationFilePath(), {"update", "--yes"});
        QVERIFY(Child.waitForFinished(120000));
        QVERIFY2(Child.exitCode() == kStoppedExit, Child.readAllStandardError().constData());
        const std::optional<zadirsim::ModuleSnapshot> Left = zadirsim::LoadSnapshot(Snapshot.toStdString());
        QVERIFY(Left);
        FModule = zadirsim::PlugSnapshot(*Left);
    } else {
        // The module leaves the bus with command Cut and is plugged in again afterwards.
        PlugOutdated(Serial, false);
        zadirsim::LeaveBusAfterCommands(FModule, Cut, zadirsim::kLeaveForever);
        const TCliResult Run = Cli({"update", "--yes"});
        QVERIFY2(Run.Code != 0, "a run that lost its module reported success");
        const zadirsim::ModuleSnapshot Left = zadirsim::Snapshot(FModule);
        zadirsim::Unplug(FModule);
        FModule = zadirsim::PlugSnapshot(Left);
    }
    // Every other cut is brought back through the window, the rest through the command line.
    const int Row = fromEnd > 0 ? fromEnd : int(at * 7 * 2 + 0.5);
    RecoverWith(Row % 2 == 0, durnic);
}

void TestSession::slowRestartSaysWhatToDo_data() {
    QTest::addColumn<bool>("window");
    QTest::newRow("window") << true;
    QTest::newRow("command line") << false;
}

// A module that takes longer than the switch wait to come back fails its first run, honestly; once it is
// back in its bootloader, both faces say that updating again continues from there, and it does.
void TestSession::slowRestartSaysWhatToDo() {
    QFETCH(bool, window);
    const QString BackLine = "Module ZD1A0001 is back and runs its bootloader now: update again, and the "
                             "update continues from there";
    PlugOutdated(kPelvarSerial, false);
    // Longer than the switch command's own wait and the 5 s after it together.
    zadirsim::SetRestartDelayMs(FModule, 9000);
    if (window) {
        OpenWindow();
        const QString Message = RunUpdate();
        QVERIFY2(Message.contains("Cause: Bootloader: the module did not come back within 5000 ms"),
                 qPrintable(Message));
        QVERIFY2(Message.endsWith(NextStepText(
                     {TFailedStep::Bootloader, tgBundle, ufBootloaderSwitch, TFailureMode::StillRestarting},
                     false)),
                 qPrintable(Message));
        QTRY_VERIFY_WITH_TIMEOUT(Log().contains(BackLine), 15000);
        QVERIFY(zadirsim::State(FModule).bootloader);
        zadirsim::SetRestartDelayMs(FModule, 400);
        EndCountdown(*FWindow);
        QTRY_VERIFY(UpdateButton()->isEnabled());
        const QString Again = RunUpdate();
        QVERIFY2(Again.startsWith("The update completed successfully"), qPrintable(Again));
        FWindow.reset();
    } else {
        const TCliResult First = Cli({"update", "--yes", "--json"});
        QCOMPARE(First.Code, 1);
        QVERIFY2(First.Err.contains(BackLine), qPrintable(First.Err));
        QCOMPARE(First.Json()["next"].toString(), QString("update-again"));
        zadirsim::SetRestartDelayMs(FModule, 400);
        const TCliResult Again = Cli({"update", "--yes"});
        QVERIFY2(Again.Code == 0, qPrintable(Again.Err));
    }
    CheckRecovered(false);
}

void TestSession::unplugIsNamed_data() {
    QTest::addColumn<bool>("durnic");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("cause");
    QTest::newRow("controller") << false << "Programming controller..."
                                << "Controller: ";
    QTest::newRow("board controller") << true << "Programming PWMDAC controller..."
                                      << "PWMDAC Controller: ";
}

// A module pulled out in the middle of a step is named as gone from the bus, with the step, not as a
// module that did not answer.
void TestSession::unplugIsNamed() {
    QFETCH(bool, durnic);
    QFETCH(QString, line);
    QFETCH(QString, cause);
    PlugOutdated(durnic ? kDurnicSerial : kPelvarSerial, false);
    OpenWindow();
    if (durnic)
        Choose(false, false, false, true, true);
    TLogTrigger Trigger(*FWindow);
    Trigger.On(line, [this] { zadirsim::LeaveBusAfterCommands(FModule, 20, zadirsim::kLeaveForever); });
    const QString Message = RunUpdate();
    QVERIFY(Trigger.Fired());
    QVERIFY2(Message.contains("Cause: " + cause + "the module left the USB bus ("), qPrintable(Message));
    QVERIFY2(!Message.contains("no answer from the module"), qPrintable(Message));
}

// A run whose journal cannot be written does not start: a cut after the bundle's write would leave a
// module that reads as current, with nothing to tell of it.
void TestSession::noRunWithoutItsJournal() {
    PlugOutdated(kPelvarSerial, false);
    const QString Journal = DataFolderPath() + TRunJournals::FileName("ZD1A0001");
    QVERIFY(QDir().mkpath(Journal));
    const TCliResult Run = Cli({"update", "--yes", "--json"});
    QCOMPARE(Run.Code, 1);
    QVERIFY2(Run.Json()["cause"].toString().contains("the run journal " + Journal + " cannot be written"),
             qPrintable(Run.Out));
    for (uint8_t Code : zadirsim::ReceivedCommands(FModule))
        QVERIFY2(Code != 0x80 && Code != 0x04 && Code != 0x05 && Code != 0x0A,
                 qPrintable(QString::number(Code)));
    // What sits in the journal's place is not taken for a journal of a cut run.
    const TCliResult Info = Cli({"info", "--json"});
    QVERIFY(!Info.Json().contains("unfinishedRun"));
    QVERIFY(QDir().rmdir(Journal));
}

// A server whose database gives the bundle no short version cannot tell a half-written entry: the
// module's byte is left alone.
void TestSession::databaseWithoutShortVersion() {
    const QString File = ServerFolder("Pelvar") + "/vendreldigin.vdl";
    const QByteArray Before = ReadFile(File);
    auto Restore = qScopeGuard([&] { WriteFile(File, Before); });
    QByteArray Without = Before;
    Without.replace("ShortVersion=14\n", "");
    QVERIFY(Without != Before);
    QVERIFY(WriteFile(File, Without));
    PlugCurrent(kPelvarSerial);
    const TCliResult Info = Cli({"info", "--json"});
    QVERIFY2(Info.Code == 0, qPrintable(Info.Err));
    QCOMPARE(StatusOf(Info.Json(), tgBundle), QString("current"));
    QCOMPARE(Strings(Info.Json()["automaticChoice"]), QStringList());
}

// The command line holds its module's lock while it drives it, through the restart that starts a
// module's application too: no other program takes the module meanwhile.
void TestSession::commandLineKeepsItsLockThroughARestart() {
    PlugCurrent(kPelvarSerial, [](zadirsim::ModuleConfig& Config) {
        Config.bootloader = true;
        // Off the bus long enough to be seen gone.
        Config.restartDelayMs = 3000;
    });
    // Another program's try, from a thread of its own: the command line waits for the module's return
    // meanwhile. It tries once the module has been off the bus for a while.
    std::atomic<int> OtherGotIt{-1};
    std::thread Other;
    const TCliResult Run = Cli({"update", "--yes"}, [&](const QString& Text) {
        if (!Text.contains("runs its bootloader: starting its application") || Other.joinable())
            return;
        Other = std::thread([&OtherGotIt] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1800));
            TModuleLocks Locks(ModuleLockScope());
            OtherGotIt = Locks.Claim("ZD1A0001") ? 1 : 0;
        });
    });
    if (Other.joinable())
        Other.join();
    QVERIFY2(Run.Code == 0, qPrintable(Run.Err));
    QCOMPARE(OtherGotIt.load(), 0);
    QVERIFY(!zadirsim::State(FModule).bootloader);
}

// A run that does not redo what a cut run had begun leaves that run's journal in place: the module is
// still not whole. The run that does redo it ends the journal.
void TestSession::journalStaysUntilItsRunIsRedone() {
    PlugCurrent(kDurnicSerial);
    zadirsim::WriteMemory(FModule, Memory::BoardController, 0x1E1A0, BoardText("P001.00.002"));
    const QString Journal = DataFolderPath() + TRunJournals::FileName("ZD120001");
    QVERIFY(QDir().mkpath(DataFolderPath()));
    QVERIFY(WriteFile(Journal, R"({"serial":"ZD120001","targets":["dsp","xmos"],"bundle":true})"));
    const TCliResult Board = Cli({"update", "--targets", "pwmdac-controller", "--yes"});
    QVERIFY2(Board.Code == 0, qPrintable(Board.Err));
    QVERIFY(QFile::exists(Journal));
    const TCliResult Info = Cli({"info", "--json"});
    QVERIFY(!Info.Json()["upToDate"].toBool());
    QCOMPARE(Strings(Info.Json()["automaticChoice"]), (QStringList{"dsp", "xmos"}));
    zadirsim::ClearWrittenReports(FModule);
    const TCliResult Redo = Cli({"update", "--yes"});
    QVERIFY2(Redo.Code == 0, qPrintable(Redo.Err));
    QVERIFY(!QFile::exists(Journal));
    const std::vector<uint8_t> Commands = zadirsim::ReceivedCommands(FModule);
    QVERIFY(std::find(Commands.begin(), Commands.end(), 0x08) != Commands.end());
    CheckUpToDate(true);
}

// Forced offline with no local firmware: what the window showed against the server's database is not
// left green, and nothing can be started.
void TestSession::forcedOfflineWithoutLocalFirmware() {
    PlugOutdated(kPelvarSerial, false);
    OpenWindow();
    QVERIFY(UpdateButton()->isEnabled());
    MenuAction(*FWindow, "miForceLocalDatabase")->trigger();
    QVERIFY(Shown("LblOriginFirmwareUpdate").endsWith("(forced offline)"));
    for (const TTargetInfo& Target : Targets) {
        QVERIFY2(ColourOf(Target.Target) != ZadirLimeGreen.rgba(), Target.Key);
        if (TargetWidgets(Target.Target).InstallBox && InstallBox(Target.Target)->isVisible()) {
            QVERIFY(!InstallBox(Target.Target)->isChecked());
            QVERIFY(InstallBox(Target.Target)->text() != "No update needed");
        }
    }
    QVERIFY(!UpdateButton()->isEnabled());
}

// A module whose version block cannot be read is not updated on a guess.
void TestSession::unreadBlockProposesNothing() {
    PlugOutdated(kPelvarSerial, false);
    zadirsim::DropAnswerTo(FModule, 0x07, 1, 1000);
    FWindow = std::make_unique<TfrmMain>(QStringList{});
    FWindow->show();
    QTRY_VERIFY_WITH_TIMEOUT(
        ModuleShown(*FWindow) && MenuAction(*FWindow, "miForceLocalDatabase")->isEnabled(), 5000);
    EndCountdown(*FWindow);
    QTRY_VERIFY_WITH_TIMEOUT(Log().filter("failed to read firmware versions").size() >= 1, 10000);
    QCOMPARE(Ticked(), QStringList());
    QVERIFY(!UpdateButton()->isEnabled());
    for (const TTargetInfo& Target : Targets)
        QVERIFY2(ColourOf(Target.Target) != ZadirLimeGreen.rgba(), Target.Key);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ZADIR_SESSION_CHILD"))
        return RunChild(argc, argv);
    TSimulatedProgram Program;
    // The sweep is two dozen whole runs in one test function.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    int Result = 0;
    {
        QApplication App(argc, argv);
        ApplyZadirStyle(App);
        TestSession Test;
        Result = QTest::qExec(&Test, argc, argv);
    }
    return FailOnProtocolViolations(Result);
}

#include "test_session.moc"
