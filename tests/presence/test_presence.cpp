// The window's side of the module's presence (attach, detach, query answer,
// countdown, version read, Tools commands) and the version display with its
// automatic choice of targets, on the real window with simulated modules and
// database files in the test's own documents folder.
#include "AppTestMain.h"
#include "LocalUpdateServer.h"
#include "PresenceRig.h"

#include "app/About.h"
#include "app/MessageDialog.h"
#include "device/KvoWait.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTimer>

using namespace rig;

namespace {

const QString kSuperUser = ZADIR_SUPERUSER_WORD_FOR_TESTS;
const QString kPartnerZadir = ZADIR_ORVAN_ZADIR_WORD_FOR_TESTS;
const QString kPartnerDac = ZADIR_ORVAN_DAC_WORD_FOR_TESTS;
const QString kClosedServer = "https://127.0.0.1:9/";
const QString kBoxLetters = "CDXPW";
const QString kLabelLetters = "BCDXPW";
const QString kSwitching = "Application active, switching to bootloader...";
constexpr uint8_t kQueryCommand = 0x02;
constexpr uint8_t kReadCommand = 0x07;
constexpr uint8_t kRelayCommand = 0x10;

// Module versions one step below and above the database's, per target.
const Versions kOlder = {"B001.02.000", "C001.02.003", "D001.00.009",
                         "X001.09.000", "P001.00.001", "W001.00.000"};
const Versions kNewer = {"B001.04.000", "C001.03.000", "D001.02.000",
                         "X002.01.000", "P001.01.000", "W001.01.000"};

zadirsim::ModuleConfig Config(const std::wstring& Serial, bool Bootloader = false, bool Application = true) {
    zadirsim::ModuleConfig Config;
    Config.serial = Serial;
    Config.bootloader = Bootloader;
    Config.applicationPresent = Application;
    return Config;
}

// '=' as the database, '<' older, '>' newer, '0' erased; one character per target.
Versions ModuleVersions(const QString& Pattern) {
    Versions Result;
    for (int T = 0; T < TargetCount; ++T) {
        const QChar C = Pattern.at(T);
        Result[size_t(T)] = C == '<'   ? kOlder[size_t(T)]
                            : C == '>' ? kNewer[size_t(T)]
                            : C == '0' ? QString()
                                       : kDatabase[size_t(T)];
    }
    return Result;
}

// The code of an install box caption: U update with the database version, O out of date, N no update
// needed, F update via firmware, ? anything else.
QChar CaptionCode(const QString& Caption, const QString& DatabaseVersion) {
    if (Caption == "Update with: " + DatabaseVersion)
        return 'U';
    if (Caption == "Firmware out of date")
        return 'O';
    if (Caption == "No update needed")
        return 'N';
    if (Caption == "update via firmware")
        return 'F';
    return '?';
}

// Letters of the orange widgets; a colour that is neither orange nor lime green is marked with '!'.
QString OrangeLetters(const QList<QWidget*>& Widgets, const QString& Letters) {
    QString Result;
    for (int I = 0; I < Widgets.size(); ++I) {
        if (!Widgets[I])
            continue;
        const QRgb Colour = ColourOf(*Widgets[I]);
        if (Colour == kOrange)
            Result += Letters[I];
        else if (Colour != kLimeGreen)
            Result += QString("!") + Letters[I];
    }
    return Result;
}

int Gets(const THttpsTestServer& Server, const QString& Path) {
    return int(Server.Requests().count("GET " + Path));
}

void TypeWord(TfrmMain& Window, const QString& Word) {
    QTest::keyClicks(&Window, Word);
    QTest::keyClick(&Window, Qt::Key_Return);
}

QString LogGroupTitle(const TfrmMain& Window) {
    return Control<QGroupBox>(Window, "gbLog")->title();
}

QString StatusText(const TfrmMain& Window) {
    return Control<QLabel>(Window, "lblDeviceStatus")->text();
}

bool CollectBarVisible(const TfrmMain& Window) {
    return Control<QProgressBar>(Window, "pbCollectData")->isVisible();
}

QList<QAction*> ExportCommands(const TfrmMain& Window) {
    return {MenuAction(Window, "miExportControllerFirmware"), MenuAction(Window, "miExportDspFirmware"),
            MenuAction(Window, "miExportXmosFirmware")};
}

// Finds which relay command of a read asks the board for its controller's version (from 1).
int BoardControllerVersionRequest(zadirsim::ModuleId Id) {
    int Relays = 0;
    for (const std::vector<uint8_t>& Report : zadirsim::WrittenReports(Id)) {
        if (Report[1] != kRelayCommand)
            continue;
        ++Relays;
        if (Report[7] == 8 && Report[2] == 1) // version sub-command, controller
            return Relays;
    }
    return 0;
}

struct TShownDialog {
    QString caption, title, text;
    bool cancelShown = false;
    // The About window's notice of a newer updater; empty while it is hidden.
    QString aboutNotice;
};

} // namespace

class TestPresence : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void attach_data();
    void attach();
    void applicationGuessedFromName_data();
    void applicationGuessedFromName();
    void queryAnswer_data();
    void queryAnswer();
    void versionRead_data();
    void versionRead();
    void boardControllerVersionUnanswered();
    void failingControllerRead();
    void detachDuringCountdown();
    void countdownRestartedByAttach();
    void runStatusTexts_data();
    void runStatusTexts();
    void toolsCommands();
    void restartsThatFail_data();
    void restartsThatFail();

    void automaticChoice_data();
    void automaticChoice();
    void userClickKeepsItsChoiceOnce();
    void versionTextsArePlainText();
    void noDatabase();
    void infoButton_data();
    void infoButton();
    void idleHookAndUpdaterNotice_data();
    void idleHookAndUpdaterNotice();

private:
    void RespondToDialogs();

    QTemporaryDir FWork;
    TLocalUpdateServer FUpdateServer;
    THttpsTestServer& FServer = FUpdateServer.Server();
    QString FServerRoot;
    QList<TShownDialog> FDialogs;
};

void TestPresence::initTestCase() {
    QVERIFY(FWork.isValid());
    const QString Error = FUpdateServer.Start(FWork.path());
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    FServerRoot = FUpdateServer.Root();
}

void TestPresence::cleanupTestCase() {
    FServer.Stop();
}

void TestPresence::init() {
    zadirsim::Reset();
    FDialogs.clear();
    RemoveLocalDatabase("ZadIr/");
    WriteLocalDatabase("Pelvar/ZadIr/", DatabaseFile());
    WriteLocalDatabase("Durnic/ZadIr/", DatabaseFile());
}

void TestPresence::cleanup() {
    zadirsim::Reset();
    SetDialogResponder(nullptr);
    qputenv("VENDREL_UPDATE_URL", kClosedServer.toUtf8());
    CommandDelayMs = DefaultUsbDelayMs;
    kvo::SetPauseScale(1.0);
}

void TestPresence::RespondToDialogs() {
    SetDialogResponder([this](QDialog& dialog) {
        TShownDialog Shown;
        Shown.caption = dialog.windowTitle();
        if (auto* Message = qobject_cast<TFrmMessageDialog*>(&dialog)) {
            Shown.title = Message->lblTitle->text();
            Shown.text = Message->LblInfo->text();
            Shown.cancelShown = !Message->bCancel->isHidden();
        }
        if (qobject_cast<TAboutForm*>(&dialog)) {
            const QLabel* Notice = Control<QLabel>(dialog, "LblNewVersionAvailable");
            Shown.aboutNotice = Notice->isHidden() ? QString() : Notice->text();
        }
        FDialogs << Shown;
        return mrYes;
    });
}

// --- Presence --------------------------------------------------------------------------------------

void TestPresence::attach_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("nullStrings");
    QTest::addColumn<bool>("durnic");
    QTest::addColumn<QString>("connected");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("disconnected"); // empty: no line

    auto Row = [](const char* name, const QString& product, const QString& serial, bool durnic,
                  const QString& connected, const QString& caption, const QString& disconnected,
                  bool nullStrings = false) {
        QTest::newRow(name) << product << serial << nullStrings << durnic << connected << caption
                            << disconnected;
    };
    Row("fourth character 2", "Vendrel ZADIR", "ABC2", true, "Vendrel Durnic ZADIR [ABC2] connected",
        "Update Vendrel Durnic ZADIR [ABC2]", "Vendrel ZADIR [ABC2] disconnected");
    Row("fourth of seven is 2", "Vendrel ZADIR", "ABC2XYZ", true, "Vendrel Durnic ZADIR [ABC2XYZ] connected",
        "Update Vendrel Durnic ZADIR [ABC2XYZ]", "Vendrel ZADIR [ABC2XYZ] disconnected");
    Row("first character 2", "Vendrel ZADIR", "2ABC", false, "Vendrel Pelvar ZADIR [2ABC] connected",
        "Update Vendrel Pelvar ZADIR [2ABC]", "Vendrel ZADIR [2ABC] disconnected");
    Row("three characters", "Vendrel ZADIR", "AB2", false, "Vendrel Pelvar ZADIR [AB2] connected",
        "Update Vendrel Pelvar ZADIR [AB2]", "Vendrel ZADIR [AB2] disconnected");
    Row("no serial number", "Vendrel ZADIR", "", false, "Vendrel Pelvar ZADIR connected",
        "Update Vendrel Pelvar ZADIR", "Vendrel ZADIR disconnected");
    Row("brand in capitals", "VENDREL ZADIR", "ZD1A0001", false, "VENDREL Pelvar ZADIR [ZD1A0001] connected",
        "Update VENDREL Pelvar ZADIR [ZD1A0001]", "VENDREL ZADIR [ZD1A0001] disconnected");
    Row("brand not in front", "ZADIR by Vendrel", "ZD1A0001", false, "ZADIR by Vendrel [ZD1A0001] connected",
        "Update ZADIR by Vendrel [ZD1A0001]", "ZADIR by Vendrel [ZD1A0001] disconnected");
    Row("bootloader name", "Vendrel ZADIR Bootloader", "ZD1A0001", false,
        "Vendrel Pelvar ZADIR Bootloader [ZD1A0001] connected", "Update Vendrel Pelvar ZADIR [ZD1A0001]",
        "Vendrel ZADIR Bootloader [ZD1A0001] disconnected");
    Row("bootloader word inside", "Vendrel BOOTLOADER Zadir", "ZD12A001", true,
        "Vendrel Durnic BOOTLOADER Zadir [ZD12A001] connected", "Update Vendrel Durnic Zadir [ZD12A001]",
        "Vendrel BOOTLOADER Zadir [ZD12A001] disconnected");
    Row("bootloader without blank", "Vendrel ZADIR-bootloader", "ZD1A0001", false,
        "Vendrel Pelvar ZADIR-bootloader [ZD1A0001] connected",
        "Update Vendrel Pelvar ZADIR-bootloader [ZD1A0001]",
        "Vendrel ZADIR-bootloader [ZD1A0001] disconnected");
    Row("empty product name", "", "ZD1A0001", false, " [ZD1A0001] connected", "Update  [ZD1A0001]", "");
    Row("no strings at all", "", "", false, " connected", "Update ", "", true);
}

void TestPresence::attach() {
    QFETCH(QString, product);
    QFETCH(QString, serial);
    QFETCH(bool, nullStrings);
    QFETCH(bool, durnic);
    QFETCH(QString, connected);
    QFETCH(QString, caption);
    QFETCH(QString, disconnected);
    // Help opens the document of the model in use.
    const QString Help =
        QFileInfo(DatabaseFolder(durnic ? "Durnic/ZadIr/" : "Pelvar/ZadIr/") + "help.pdf").absoluteFilePath();
    for (const QString& Model : {QString("Durnic/ZadIr/"), QString("Pelvar/ZadIr/")})
        QVERIFY(WriteFile(DatabaseFolder(Model) + "help.pdf", "%PDF-1.4 help"));
    QStringList Opened;
    SetUrlOpener([&Opened](const QUrl& Url) {
        Opened << Url.toLocalFile();
        return true;
    });
    const auto ForgetOpener = qScopeGuard([] { SetUrlOpener(nullptr); });
    auto W = StartWindow();
    zadirsim::ModuleConfig Module = Config(serial.toStdWString());
    Module.product = product.toStdWString();
    Module.nullStrings = nullStrings;
    const zadirsim::ModuleId Id = zadirsim::Plug(Module);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), caption, 5000);

    QCOMPARE(LogLines(*W).filter("connected"), QStringList{connected});
    MenuAction(*W, "miHelp")->trigger();
    QCOMPARE(Opened, QStringList{Help});
    for (QLabel* Label : PwmDacLabels(*W))
        QCOMPARE(Label->isVisible(), durnic);
    QCOMPARE(StatusText(*W), QString("collecting data..."));
    QVERIFY(CollectBarVisible(*W));
    for (QAction* Item : ExportCommands(*W))
        QVERIFY(Item->isEnabled());

    zadirsim::Unplug(Id);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), QString("Update"), 5000);
    QCOMPARE(LogLines(*W).filter("disconnected"),
             disconnected.isEmpty() ? QStringList() : QStringList{disconnected});
    QCOMPARE(StatusText(*W), QString("no device attached"));
    QVERIFY(!Control<QPushButton>(*W, "bUpdate")->isEnabled());
    for (QAction* Item : ExportCommands(*W))
        QVERIFY(!Item->isEnabled());
    // The model and the PWM DAC rows stay as the last module left them.
    MenuAction(*W, "miHelp")->trigger();
    QCOMPARE(Opened, QStringList({Help, Help}));
    for (QLabel* Label : PwmDacLabels(*W))
        QCOMPARE(Label->isVisible(), durnic);
}

void TestPresence::applicationGuessedFromName_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("application");
    QTest::newRow("application name") << "Vendrel ZADIR" << true;
    QTest::newRow("bootloader name") << "Vendrel ZADIR Bootloader" << false;
    QTest::newRow("bootloader word inside") << "Vendrel BOOTLOADER Zadir" << false;
    QTest::newRow("bootloader without blank") << "Vendrel ZADIR-bootloader" << true;
}

// Until the module answers a query, its name tells whether an application runs on it; a detach
// forgets what the module before it ran.
void TestPresence::applicationGuessedFromName() {
    QFETCH(QString, product);
    QFETCH(bool, application);
    auto W = StartWindow();
    const zadirsim::ModuleId First = zadirsim::Plug(Config(kPelvarSerial));
    QTRY_COMPARE_WITH_TIMEOUT(LogLines(*W).filter(" connected").size(), 1, 5000);
    zadirsim::Unplug(First);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), QString("Update"), 5000);

    zadirsim::ModuleConfig Module = Config(kPelvarSerial);
    Module.product = product.toStdWString();
    const zadirsim::ModuleId Id = PlugModule(Module, kDatabase);
    // Neither a read that the attach makes by ending the first countdown nor the one after its own
    // countdown gets an answer to its query.
    zadirsim::DropAnswerTo(Id, kQueryCommand, 1, 2);
    // The read after the attach's own countdown, logged after the attach's line.
    auto SinceAttach = [&W] {
        const QStringList Log = LogLines(*W);
        return Log.mid(Log.lastIndexOf(QRegularExpression(".* connected")));
    };
    QTRY_VERIFY_WITH_TIMEOUT(SinceAttach().contains(kReadHeader), 15000);
    QCOMPARE(SinceAttach().filter("- the module did not answer the query: ").size(), 1);
    // The controller's version stands for an application only.
    QCOMPARE(DeviceLabel(*W, tgController)->text(),
             application ? kDatabase[tgController] : QString("Not found"));
    QCOMPARE(DeviceLabel(*W, tgDsp)->text(), kDatabase[tgDsp]);
}

void TestPresence::queryAnswer_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("application");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("groupCaption");
    auto Row = [](const char* name, bool bootloader, int version, bool application, const char* status,
                  const char* logLine, const char* groupCaption) {
        QTest::newRow(name) << bootloader << version << application << QString(status) << QString(logLine)
                            << QString(groupCaption);
    };
    Row("bootloader 1.2 without application", true, 0x0102, false, "bootloader running (v1.2)",
        "No application firmware found", "Bootloader firmware versions");
    Row("bootloader 1.2 with application", true, 0x0102, true, "bootloader running (v1.2)",
        "Bootable application firmware found", "Bootloader firmware versions");
    Row("bootloader 3.16", true, 0x0310, true, "bootloader running (v3.16)",
        "Bootable application firmware found", "Bootloader firmware versions");
    Row("application", false, 0x0102, true, "application running", "", "Attached device firmware versions");
}

void TestPresence::queryAnswer() {
    QFETCH(bool, bootloader);
    QFETCH(int, version);
    QFETCH(bool, application);
    QFETCH(QString, status);
    QFETCH(QString, logLine);
    QFETCH(QString, groupCaption);
    zadirsim::ModuleConfig Module = Config(kPelvarSerial, bootloader, application);
    Module.bootloaderVersion = uint16_t(version);
    PlugModule(Module, kDatabase);
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    QCOMPARE(StatusText(*W), status);
    QCOMPARE(Control<QPushButton>(*W, "bSwitchToApplication")->isVisible(), bootloader && application);
    QCOMPARE(Control<QGroupBox>(*W, "gbAttachedDevice")->title(), groupCaption);
    const QStringList Lines = LogLines(*W);
    QCOMPARE(Lines.contains("No application firmware found"), logLine == "No application firmware found");
    QCOMPARE(Lines.contains("Bootable application firmware found"),
             logLine == "Bootable application firmware found");
    // Without an application the controller's version entry stands for nothing.
    QCOMPARE(DeviceLabel(*W, tgController)->text(),
             application ? kDatabase[tgController] : QString("Not found"));
}

void TestPresence::versionRead_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("board"); // -1 as the model says, 0 none, 1 present
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("lines");
    const QString Pelvar = QString::fromStdWString(kPelvarSerial);
    const QString Durnic = QString::fromStdWString(kDurnicSerial);
    auto Lines = [](const QStringList& Six) {
        QStringList Result{kReadHeader};
        for (const TTargetInfo& Info : Targets)
            Result << QString("- %1 version: %2")
                          .arg(QLatin1String(Info.Title),
                               Six[Info.Target].isEmpty() ? QString("not found") : Six[Info.Target]);
        return Result;
    };
    auto Row = [](const char* name, const QString& serial, int board, const char* module,
                  const QStringList& versions) {
        QTest::newRow(name) << serial << board << QString(module) << versions;
    };
    Row("Pelvar does not ask a board", Pelvar, 1,
        "======", Lines({"B001.03.000", "C001.02.004", "D001.01.000", "X002.00.001", "", ""}));
    Row("Durnic with its board", Durnic, -1, "<<<<<<",
        Lines({"B001.02.000", "C001.02.003", "D001.00.009", "X001.09.000", "P001.00.001", "W001.00.000"}));
    Row("erased module", Pelvar, -1, "000000", Lines({"", "", "", "", "", ""}));
    Row("board does not answer", Durnic, 0,
        "======", Lines({"B001.03.000", "C001.02.004", "D001.01.000", "X002.00.001", "", ""}));
}

void TestPresence::versionRead() {
    QFETCH(QString, serial);
    QFETCH(int, board);
    QFETCH(QString, module);
    QFETCH(QStringList, lines);
    zadirsim::ModuleConfig Module = Config(serial.toStdWString());
    if (board >= 0)
        Module.pwmDacBoard = board == 1;
    PlugModule(Module, ModuleVersions(module));
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    QCOMPARE(CountLines(*W, kReadHeader), 1);
    const QStringList Log = LogLines(*W);
    QCOMPARE(Log.mid(Log.lastIndexOf(kReadHeader)), lines);
    // The newest line is in view: the caret stands at its beginning.
    const QTextCursor Caret = Control<QPlainTextEdit>(*W, "mmLog")->textCursor();
    QVERIFY(Caret.atBlockStart());
    QCOMPARE(Caret.block().text(), lines.last());
    QVERIFY(!Caret.block().next().isValid());
}

void TestPresence::boardControllerVersionUnanswered() {
    const zadirsim::ModuleConfig Module = Config(kDurnicSerial);
    zadirsim::ModuleId Id = PlugModule(Module, kDatabase);
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    const int VersionRequest = BoardControllerVersionRequest(Id);
    QVERIFY(VersionRequest > 0);
    // The same module again, whose board leaves that request of the next read unanswered.
    auto PlugAgain = [&] {
        zadirsim::Unplug(Id);
        const bool Detached = QTest::qWaitFor([&W] { return StatusText(*W) == "no device attached"; }, 5000);
        Id = PlugModule(Module, kDatabase);
        zadirsim::DropAnswerTo(Id, kRelayCommand, VersionRequest);
        return Detached;
    };

    const QString FailedLine = "-- failed to get PWMDAC controller version";
    const int FailedBefore = int(ProgramLogText().count(FailedLine));
    QVERIFY(PlugAgain());
    QVERIFY(WaitForReads(*W, 2));
    QStringList Log = LogLines(*W);
    QCOMPARE(Log.mid(Log.lastIndexOf(kReadHeader) + 5),
             QStringList({"- PWMDAC Controller version: not found", "- PWMDAC DSP version: W001.00.001"}));
    // The board's failure goes to the program log only.
    QCOMPARE(int(ProgramLogText().count(FailedLine)) - FailedBefore, 1);
    QVERIFY(!Log.contains(FailedLine));
    QVERIFY(zadirsim::State(Id).frontTransmission);

    // A log file that cannot take that line neither breaks off the read nor leaves the front off.
    const QString LogFile = DataFolder() + "vendrellog.txt";
    QVERIFY(QFile::remove(LogFile) && QDir().mkdir(LogFile));
    const auto Restore = qScopeGuard([&LogFile] { QDir(LogFile).removeRecursively(); });
    QVERIFY(PlugAgain());
    QVERIFY(WaitForReads(*W, 3));
    QVERIFY(zadirsim::State(Id).frontTransmission);
    Log = LogLines(*W);
    QCOMPARE(Log.mid(Log.lastIndexOf(kReadHeader) + 5),
             QStringList({"- PWMDAC Controller version: not found", "- PWMDAC DSP version: W001.00.001"}));
    QCOMPARE(Log.filter("!Log file not written").size(), 1);
}

void TestPresence::failingControllerRead() {
    const zadirsim::ModuleId Id = PlugModule(Config(kPelvarSerial), kDatabase);
    // Four block reads a version read, the bundle's first: the second is the controller entry.
    zadirsim::DropAnswerTo(Id, kReadCommand, 2);
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    QCOMPARE(CountLines(*W, kReadHeader), 0);
    // The line names the entry that failed and why.
    QCOMPARE(LogLines(*W).last(), kReadFailed + "version entry at 0xF00040: !Command timeout");
    // The bundle entry was read before the failure; the entries behind the controller were not read.
    QCOMPARE(DeviceLabel(*W, tgBundle)->text(), QString("B001.03.000"));
    for (TTarget Target : {tgController, tgDsp, tgXmos})
        QCOMPARE(DeviceLabel(*W, Target)->text(), QString("Not found"));
}

void TestPresence::detachDuringCountdown() {
    const zadirsim::ModuleId Id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto W = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), QString("Update Vendrel Pelvar ZADIR [ZD1A0001]"), 5000);
    QCOMPARE(StatusText(*W), QString("collecting data..."));
    zadirsim::Unplug(Id);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), QString("Update"), 5000);
    QCOMPARE(StatusText(*W), QString("no device attached"));
    QVERIFY(CollectBarVisible(*W));
    QTRY_COMPARE_WITH_TIMEOUT(Reads(*W), 1, 10000);
    QVERIFY(!CollectBarVisible(*W));
    QCOMPARE(CountLines(*W, kReadHeader), 0);
    QCOMPARE(StatusText(*W), QString("no device attached"));
    for (QLabel* Label : DeviceLabels(*W)) {
        QCOMPARE(Label->text(), QString("..."));
        QCOMPARE(ColourOf(*Label), kWhite);
    }
    for (QCheckBox* Box : InstallBoxes(*W))
        QVERIFY(!Box->isVisible());
    QVERIFY(!Control<QPushButton>(*W, "bUpdate")->isEnabled());
}

// A module unplugged and back within the countdown: the countdown runs on through the detach, and
// the attach ends it with a read and starts its own, which reads once when it runs out.
void TestPresence::countdownRestartedByAttach() {
    const zadirsim::ModuleConfig Module = Config(kPelvarSerial);
    const zadirsim::ModuleId First = PlugModule(Module, kDatabase);
    auto W = StartWindow();
    const QString Attached = "Update Vendrel Pelvar ZADIR [ZD1A0001]";
    const QProgressBar* Bar = Control<QProgressBar>(*W, "pbCollectData");
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), Attached, 5000);
    QVERIFY(Bar->isVisible());
    QCOMPARE(Reads(*W), 0);

    zadirsim::Unplug(First);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), QString("Update"), 5000);
    QVERIFY(Bar->isVisible());
    QCOMPARE(Reads(*W), 0);
    PlugModule(Module, kDatabase);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*W), Attached, 5000);
    QCOMPARE(CountLines(*W, kReadHeader), 1);
    QCOMPARE(Reads(*W), 1);
    QVERIFY(Bar->isVisible());

    QTest::qWait(1500);
    const int Value = Bar->value();
    QVERIFY2(Value > 0 && Value < 100, qPrintable(QString::number(Value)));
    QCOMPARE(Reads(*W), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Reads(*W), 2, 8000);
    QCOMPARE(CountLines(*W, kReadHeader), 2);
    QVERIFY(!Bar->isVisible());
    QCOMPARE(StatusText(*W), QString("application running"));
    QTest::qWait(300);
    QCOMPARE(Reads(*W), 2);
}

void TestPresence::runStatusTexts_data() {
    QTest::addColumn<bool>("moduleAway");
    // The status line's texts in their order as each wait of the run and the run's end leave them, all
    // with the countdown bar showing.
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("run") << false
                         << QStringList{"prepare update...", "update in progress...", "collecting data..."};
    // The module leaves at the run's first command and is back while the run waits for its return.
    // While it is away the run says so, as for any restart in a run.
    QTest::newRow("module away in the run")
        << true
        << QStringList{"module restarting... without the bar", "prepare update...", "device reboot...",
                       "update in progress...", "collecting data..."};
}

// The status line through an update run: the super-user's Update with no target ticked runs the
// run's waits without programming anything. No version is read while the run lasts; the countdown
// that its end starts reads once the run is over.
void TestPresence::runStatusTexts() {
    QFETCH(bool, moduleAway);
    QFETCH(QStringList, texts);
    const zadirsim::ModuleId Id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto W = StartWindow({kSuperUser});
    QVERIFY(WaitForReads(*W, 1));
    QPushButton* Update = Control<QPushButton>(*W, "bUpdate");
    QVERIFY(Update->isEnabled());
    const QLabel* Status = Control<QLabel>(*W, "lblDeviceStatus");
    const QProgressBar* Bar = Control<QProgressBar>(*W, "pbCollectData");
    RespondToDialogs();
    // The run's fixed pauses of 10 s shortened to 3 s, still far longer than the bus's poll.
    kvo::SetPauseScale(0.3);
    if (moduleAway) {
        // Gone with the run's query (1 s), through the pause before the run (3 s), and back 1.5 s into
        // the 3 s that the run waits for it.
        zadirsim::LeaveBusAfterCommands(Id, 0, 5500);
    }

    QStringList Seen;
    auto Sample = [&] {
        const QString Text = Status->text();
        if (!Text.endsWith("..."))
            return;
        const QString Shown = Bar->isVisible() ? Text : Text + " without the bar";
        if (Seen.isEmpty() || Seen.last() != Shown)
            Seen << Shown;
    };
    QTimer Sampler;
    Sampler.setInterval(1);
    connect(&Sampler, &QTimer::timeout, this, Sample);
    Sampler.start();
    const int ReadsBefore = Reads(*W);
    // The whole run happens inside the click; the status it leaves is seen once it has returned.
    QTest::mouseClick(Update, Qt::LeftButton);
    Sample();
    QCOMPARE(FDialogs.size(), 1);
    QVERIFY2(FDialogs[0].text.startsWith("The update completed successfully"), qPrintable(FDialogs[0].text));
    QCOMPARE(Seen.join(" | "), texts.join(" | "));
    QCOMPARE(LogLines(*W).filter("The module does not answer: ").size(), moduleAway ? 1 : 0);
    QCOMPARE(Reads(*W), ReadsBefore);
    QVERIFY(Bar->isVisible());
    QVERIFY(WaitForReads(*W, ReadsBefore + 1));
    QVERIFY(!Bar->isVisible());
    QCOMPARE(StatusText(*W), QString("application running"));
}

void TestPresence::toolsCommands() {
    const zadirsim::ModuleId Id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto W = StartWindow({kSuperUser, "DELAY", "12"});
    QVERIFY(WaitForReads(*W, 1));
    QCOMPARE(StatusText(*W), QString("application running"));

    // Switching to the application does nothing while the application runs.
    size_t CommandsBefore = zadirsim::ReceivedCommands(Id).size();
    MenuAction(*W, "miSwitchToApplication")->trigger();
    QCOMPARE(zadirsim::ReceivedCommands(Id).size(), CommandsBefore);

    MenuAction(*W, "miSwitchToBootloader")->trigger();
    QCOMPARE(CountLines(*W, kSwitching), 1);
    QTRY_VERIFY_WITH_TIMEOUT(zadirsim::State(Id).bootloader, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*W).contains("Vendrel Pelvar ZADIR bootloader [ZD1A0001] connected"),
                             5000);
    QCOMPARE(LogGroupTitle(*W), QString("Update Vendrel Pelvar ZADIR [ZD1A0001]"));
    QVERIFY(WaitForReads(*W, 2));
    QCOMPARE(StatusText(*W), QString("bootloader running (v1.2)"));

    // Switching to the bootloader does nothing while it runs.
    CommandsBefore = zadirsim::ReceivedCommands(Id).size();
    MenuAction(*W, "miSwitchToBootloader")->trigger();
    QCOMPARE(CountLines(*W, kSwitching), 1);
    QCOMPARE(zadirsim::ReceivedCommands(Id).size(), CommandsBefore);

    QPushButton* SwitchButton = Control<QPushButton>(*W, "bSwitchToApplication");
    QVERIFY(SwitchButton->isVisible());
    QTest::mouseClick(SwitchButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!zadirsim::State(Id).bootloader && zadirsim::State(Id).onBus, 5000);

    // The delay item hands the delay of the DELAY option, or none, to the driver.
    QAction* UseDelay = MenuAction(*W, "miUseDelay");
    QCOMPARE(int(CommandDelayMs), 12);
    UseDelay->trigger();
    QVERIFY(!UseDelay->isChecked());
    QCOMPARE(int(CommandDelayMs), 0);
    UseDelay->trigger();
    QVERIFY(UseDelay->isChecked());
    QCOMPARE(int(CommandDelayMs), 12);
}

void TestPresence::restartsThatFail_data() {
    QTest::addColumn<int>("module");    // 0 none, 1 application, 2 bootloader with an application
    QTest::addColumn<int>("restartMs"); // how long the module takes to come back; 0: it never does
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("lines"); // lines the log gains, in their order
    QTest::addColumn<bool>("back");         // the module is there again afterwards
    QTest::newRow("switch to bootloader without a module")
        << 0 << 0 << "miSwitchToBootloader"
        << QStringList{kSwitching, "Switch to bootloader not sent: !No device attached"} << false;
    // A module that does not come back shows as gone; the command itself went out.
    QTest::newRow("switch to bootloader, module does not come back")
        << 1 << 0 << "miSwitchToBootloader" << QStringList{kSwitching} << false;
    QTest::newRow("switch to application, module does not come back")
        << 2 << 0 << "bSwitchToApplication" << QStringList{} << false;
    // A module that takes longer than the command's own wait to come back is no failure.
    QTest::newRow("switch to bootloader, module slow to come back")
        << 1 << 1500 << "miSwitchToBootloader" << QStringList{kSwitching} << true;
    QTest::newRow("switch to application, module slow to come back")
        << 2 << 1500 << "bSwitchToApplication" << QStringList{} << true;
}

// A command that could not be sent is told with its reason; one that went out is judged by the
// module's return, which the status shows. The window goes on either way.
void TestPresence::restartsThatFail() {
    QFETCH(int, module);
    QFETCH(int, restartMs);
    QFETCH(QString, command);
    QFETCH(QStringList, lines);
    QFETCH(bool, back);
    if (module > 0) {
        const zadirsim::ModuleId Id = PlugModule(Config(kPelvarSerial, module == 2), kDatabase);
        if (restartMs > 0)
            zadirsim::SetRestartDelayMs(Id, unsigned(restartMs));
        else
            zadirsim::NeverReturnAfterRestart(Id);
    }
    auto W = StartWindow({kSuperUser});
    if (module > 0)
        QVERIFY(WaitForReads(*W, 1));
    else
        QTest::qWait(300);
    const qsizetype Before = LogLines(*W).size();
    if (command.startsWith("mi"))
        MenuAction(*W, qPrintable(command))->trigger();
    else
        Control<QPushButton>(*W, qPrintable(command))->click();
    if (back) {
        QTRY_VERIFY_WITH_TIMEOUT(CountLines(*W, kReadHeader) == 2, 15000);
        QVERIFY(StatusText(*W) != "no device attached");
    } else {
        // A module that does not come back is seen to have left.
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(*W), QString("no device attached"), 5000);
        QCOMPARE(LogGroupTitle(*W), QString("Update"));
    }
    // In their order, with the module's detach between them where it leaves.
    const QStringList Log = LogLines(*W).mid(Before);
    qsizetype At = 0;
    for (const QString& Line : lines) {
        At = Log.indexOf(Line, At);
        QVERIFY2(At >= 0, qPrintable(Line + "\n---\n" + Log.join('\n')));
    }
    // Nothing else about the command itself: a module that is slow or gone is no failure to send.
    for (const QString& Line : Log)
        QVERIFY2(lines.contains(Line) || !(Line.startsWith("Restart") || Line.startsWith("Switch to")),
                 qPrintable(Line));
}

// --- Version display and automatic choice ------------------------------------------------------------

void TestPresence::automaticChoice_data() {
    QTest::addColumn<bool>("durnic");
    QTest::addColumn<QString>("modes"); // S super-user, Z partner ZADIR, D partner DAC
    QTest::addColumn<QString>("run"); // app, boot (application present) or bare (bootloader, no application)
    // Module versions per target B C D X P W: '=' as the database, '<' older, '>' newer, '0' erased.
    QTest::addColumn<QString>("module");
    // Install boxes among C D X P W (only the model's boxes are shown).
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("enabled");
    // Per shown box: U "Update with: " and the database version, O out of date, N no update needed,
    // F update via firmware.
    QTest::addColumn<QString>("captions");
    QTest::addColumn<QString>("orangeBoxes");  // the others lime green
    QTest::addColumn<QString>("orangeLabels"); // device labels among B C D X P W; the others lime green
    QTest::addColumn<bool>("update");

    auto Row = [](const char* name, bool durnic, const char* modes, const char* run, const char* module,
                  const char* checked, const char* enabled, const char* captions, const char* orangeBoxes,
                  const char* orangeLabels, bool update) {
        QTest::newRow(name) << durnic << QString(modes) << QString(run) << QString(module) << QString(checked)
                            << QString(enabled) << QString(captions) << QString(orangeBoxes)
                            << QString(orangeLabels) << update;
    };
    // Pelvar
    Row("P all current", false, "", "app", "======", "", "", "NNN", "", "", false);
    Row("P controller outdated", false, "", "app", "=<====", "C", "", "UNN", "", "C", true);
    Row("P DSP outdated", false, "", "app", "==<===", "D", "", "NUN", "", "D", true);
    Row("P module newer", false, "", "app", ">>>>==", "", "", "NNN", "", "", false);
    Row("P bundle outdated", false, "", "app", "<=====", "DX", "", "NUU", "", "B", true);
    Row("P bundle erased", false, "", "app", "0=====", "DX", "", "NUU", "", "B", true);
    Row("P bootloader bundle current", false, "", "boot", "==<<==", "", "", "NFF", "DX", "DX", false);
    Row("P bootloader bundle current ZADIR", false, "Z", "boot", "==<<==", "CDX", "", "UFF", "", "DX", true);
    Row("P bootloader without application", false, "", "bare", "======", "C", "", "UFF", "", "C", true);
    Row("P bootloader bundle outdated", false, "", "boot", "<=<===", "DX", "", "NUU", "", "BD", true);
    Row("P DAC bootloader without application", false, "D", "bare", "======", "", "", "UFF", "", "C", false);
    Row("P DAC controller outdated", false, "D", "app", "=<====", "", "", "ONN", "", "C", false);
    Row("P DAC bundle outdated", false, "D", "app", "<=====", "", "", "NNN", "", "B", true);
    Row("P DAC bundle erased", false, "D", "app", "0=====", "", "", "NNN", "", "B", false);
    Row("P ZADIR and DAC bundle outdated", false, "ZD", "app", "<=====", "CD", "", "UUN", "X", "B", true);
    Row("P ZADIR", false, "Z", "app", "======", "CDX", "", "UUU", "", "", true);
    Row("P super-user", false, "S", "app", "======", "", "CDX", "NNN", "", "", true);
    // Durnic
    Row("D all current", true, "", "app", "======", "", "", "NNNNN", "", "", false);
    Row("D controller and board controller outdated", true, "", "app", "=<==<=", "CP", "", "UNNUN", "", "CP",
        true);
    Row("D board DSP outdated", true, "", "app", "=====<", "W", "", "NNNNU", "", "W", true);
    Row("D DAC", true, "D", "app", "======", "PW", "", "NNNUU", "", "", true);
    Row("D ZADIR board DSP outdated", true, "Z", "app", "=====<", "CDX", "", "UUUNO", "", "W", true);
    Row("D ZADIR and DAC", true, "ZD", "app", "======", "CDXPW", "", "UUUUU", "", "", true);
    Row("D ZADIR and DAC bundle outdated", true, "ZD", "app", "<=====", "CDPW", "", "UUNUU", "X", "B", true);
    Row("D super-user bootloader", true, "S", "boot", "======", "", "CPW", "NFFNN", "", "", true);
    Row("D bootloader without application bundle erased", true, "", "bare", "0=====", "CDX", "", "UUUNN", "",
        "BC", true);
}

void TestPresence::automaticChoice() {
    QFETCH(bool, durnic);
    QFETCH(QString, modes);
    QFETCH(QString, run);
    QFETCH(QString, module);
    QFETCH(QString, checked);
    QFETCH(QString, enabled);
    QFETCH(QString, captions);
    QFETCH(QString, orangeBoxes);
    QFETCH(QString, orangeLabels);
    QFETCH(bool, update);

    QStringList Params;
    if (modes.contains('S'))
        Params << kSuperUser;
    if (modes.contains('Z'))
        Params << kPartnerZadir;
    if (modes.contains('D'))
        Params << kPartnerDac;
    const Versions Versions = ModuleVersions(module);
    PlugModule(Config(durnic ? kDurnicSerial : kPelvarSerial, run != "app", run != "bare"), Versions);
    auto W = StartWindow(Params);
    QVERIFY(WaitForReads(*W, 1));

    const QList<QCheckBox*> Boxes = InstallBoxes(*W);
    const int Shown = durnic ? 5 : 3;
    QString ActualChecked, ActualEnabled, ActualCaptions;
    QList<QWidget*> ShownBoxes;
    for (int I = 0; I < Boxes.size(); ++I) {
        QCOMPARE(Boxes[I]->isVisible(), I < Shown);
        if (I >= Shown) {
            QVERIFY(!Boxes[I]->isChecked());
            continue;
        }
        ShownBoxes << Boxes[I];
        if (Boxes[I]->isChecked())
            ActualChecked += kBoxLetters[I];
        if (Boxes[I]->isEnabled())
            ActualEnabled += kBoxLetters[I];
        ActualCaptions += CaptionCode(Boxes[I]->text(), kDatabase[ImageTargets[size_t(I)]]);
    }
    QCOMPARE(ActualChecked, checked);
    QCOMPARE(ActualEnabled, enabled);
    QCOMPARE(ActualCaptions, captions);
    QCOMPARE(OrangeLetters(ShownBoxes, kBoxLetters), orangeBoxes);

    const QList<QLabel*> Labels = DeviceLabels(*W);
    QList<QWidget*> ShownLabels;
    for (const TTargetInfo& Info : Targets) {
        QLabel* Label = Labels[Info.Target];
        if (Info.PwmDac && !durnic) {
            QVERIFY(!Label->isVisible());
            continue;
        }
        ShownLabels << Label;
        const QString& Version = Versions[Info.Target];
        const bool NotFound = Version.isEmpty() || (Info.Target == tgController && run == "bare");
        QCOMPARE(Label->text(), NotFound ? QString("Not found") : Version);
    }
    QCOMPARE(OrangeLetters(ShownLabels, kLabelLetters), orangeLabels);
    QCOMPARE(Control<QPushButton>(*W, "bUpdate")->isEnabled(), update);

    QCOMPARE(Control<QLabel>(*W, "LblOriginFirmwareUpdate")->text(), QString("local database (offline)"));
    const QList<QLabel*> Database = DatabaseLabels(*W);
    for (int T = 0; T < TargetCount; ++T)
        QCOMPARE(Database[T]->text(), kDatabase[size_t(T)]);
}

void TestPresence::userClickKeepsItsChoiceOnce() {
    // Outdated bundle: the automatic pass checks DSP and XMOS, even after their boxes change.
    PlugModule(Config(kPelvarSerial), ModuleVersions("<=<==="));
    auto W = StartWindow({kSuperUser});
    QVERIFY(WaitForReads(*W, 1));
    QCheckBox* Dsp = InstallBox(*W, tgDsp);
    QCheckBox* Xmos = InstallBox(*W, tgXmos);
    QVERIFY(Dsp->isChecked() && Xmos->isChecked());
    QVERIFY(Dsp->isEnabled());

    QTest::mouseClick(Dsp, Qt::LeftButton, {}, QPoint(6, Dsp->height() / 2));
    QVERIFY(!Dsp->isChecked());
    QCOMPARE(Dsp->text(), QString("Firmware out of date"));
    QCOMPARE(ColourOf(*Dsp), kOrange);
    QVERIFY(Xmos->isChecked());
    QVERIFY(Control<QPushButton>(*W, "bUpdate")->isEnabled());

    // The keyboard's press is the user's own choice as much as the mouse's.
    Xmos->setFocus();
    QTest::keyClick(Xmos, Qt::Key_Space);
    QVERIFY(!Xmos->isChecked());
    QCOMPARE(Xmos->text(), QString("No update needed"));
    QVERIFY(!Dsp->isChecked());

    // A change by code, with no press at all, runs the same handler as a click, but the rule undoes it
    // at once; the pass it runs no longer keeps the pressed boxes' choice.
    Dsp->toggle();
    QVERIFY(Xmos->isChecked());
    QCOMPARE(Xmos->text(), QString("Update with: X002.00.001"));
    QVERIFY(Dsp->isChecked());
    QCOMPARE(Dsp->text(), QString("Update with: D001.01.000"));
    QCOMPARE(ColourOf(*Dsp), kLimeGreen);
}

// Versions come from files and the server: markup in them is shown as the characters it is.
void TestPresence::versionTextsArePlainText() {
    DatabaseFile File;
    File.versions[tgController] = "C001.02.009<hr>";
    WriteLocalDatabase("Pelvar/ZadIr/", File);
    PlugModule(Config(kPelvarSerial), ModuleVersions("<<<<<<"));
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    QCOMPARE(DatabaseLabel(*W, tgController)->text(), QString("C001.02.009<hr>"));
    for (QLabel* Label : DatabaseLabels(*W) + DeviceLabels(*W))
        QCOMPARE(Label->textFormat(), Qt::PlainText);
}

void TestPresence::noDatabase() {
    BlockLocalDatabase("ZadIr/");
    BlockLocalDatabase("Pelvar/ZadIr/");
    PlugModule(Config(kPelvarSerial), ModuleVersions("<<<<<<"));
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    // Looked for and not found: the origin says why, and the database's versions read as unknown.
    const QString Origin = Control<QLabel>(*W, "LblOriginFirmwareUpdate")->text();
    QVERIFY2(Origin.startsWith("Update server not reached: https://") &&
                 Origin.endsWith("; no local database"),
             qPrintable(Origin));
    for (QLabel* Label : DatabaseLabels(*W))
        QCOMPARE(Label->text(), QString("unknown"));
    QVERIFY(!Control<QPushButton>(*W, "bInfoUpdate")->isEnabled());
    // The versions reach only the log.
    QVERIFY(LogLines(*W).contains("- Controller version: C001.02.003"));
    for (QLabel* Label : DeviceLabels(*W))
        QCOMPARE(Label->text(), QString("..."));
    const QList<QCheckBox*> ModuleBoxes = {InstallBox(*W, tgController), InstallBox(*W, tgDsp),
                                           InstallBox(*W, tgXmos)};
    for (QCheckBox* Box : ModuleBoxes)
        QVERIFY(Box->isVisible() && !Box->isChecked());
    QPushButton* Update = Control<QPushButton>(*W, "bUpdate");
    QVERIFY(!Update->isEnabled());

    // Partner ZADIR mode checks three boxes; their change shows the module and enables Update.
    TypeWord(*W, kPartnerZadir);
    for (QCheckBox* Box : ModuleBoxes)
        QVERIFY(Box->isChecked());
    QCOMPARE(DeviceLabel(*W, tgController)->text(), QString("C001.02.003"));
    QVERIFY(Update->isEnabled());
    // Nothing can be judged current without a database: no version is green, no box says so.
    for (QLabel* Label : DeviceLabels(*W))
        QVERIFY2(ColourOf(*Label) != kLimeGreen, qPrintable(Label->objectName()));
    for (QCheckBox* Box : ModuleBoxes)
        QVERIFY2(Box->text() != "No update needed", qPrintable(Box->objectName()));

    RemoveLocalDatabase("ZadIr/");
    RemoveLocalDatabase("Pelvar/ZadIr/");
}

void TestPresence::infoButton_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("controllerTitle");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("title and lines") << "Bundle 1.3" << QStringList{"Faster lock", "", "Fixes"} << "" << true;
    QTest::newRow("lines only") << "" << QStringList{"One line"} << "" << true;
    QTest::newRow("title only") << "Bundle 1.3" << QStringList{} << "" << true;
    QTest::newRow("no notes") << "" << QStringList{} << "" << false;
    QTest::newRow("notes of the controller only") << "" << QStringList{} << "Controller notes" << false;
}

void TestPresence::infoButton() {
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QFETCH(QString, controllerTitle);
    QFETCH(bool, enabled);
    DatabaseFile File;
    File.infoTitle = title;
    File.infoLines = lines;
    File.controllerInfoTitle = controllerTitle;
    WriteLocalDatabase("Pelvar/ZadIr/", File);
    RespondToDialogs();
    auto W = StartWindow();
    // The refresh at the first idle moment makes the missing database of no model; it does not redraw
    // the database group.
    QTRY_VERIFY(QFileInfo::exists(DatabaseFolder("ZadIr/") + "vendreldigin.vdl"));
    const QLabel* Origin = Control<QLabel>(*W, "LblOriginFirmwareUpdate");
    QPushButton* Info = Control<QPushButton>(*W, "bInfoUpdate");
    QCOMPARE(Origin->text(), QString("No firmware versions available"));
    QVERIFY(!Info->isEnabled());

    // The version read after an attach shows the model's database.
    PlugModule(Config(kPelvarSerial), kDatabase);
    QVERIFY(WaitForReads(*W, 1));
    QCOMPARE(Origin->text(), QString("local database (offline)"));
    QCOMPARE(DatabaseLabel(*W, tgBundle)->text(), QString("B001.03.000"));
    QCOMPARE(Info->isEnabled(), enabled);
    if (!enabled)
        return;
    QTest::mouseClick(Info, Qt::LeftButton);
    QCOMPARE(FDialogs.size(), 1);
    QCOMPARE(FDialogs[0].caption, QString("Release information"));
    QCOMPARE(FDialogs[0].title, title);
    // Release-notes lines, an empty one among them, in their order.
    QCOMPARE(FDialogs[0].text, lines.join('\n'));
}

void TestPresence::idleHookAndUpdaterNotice_data() {
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("shown"); // empty: no notice
    QTest::newRow("same version") << "2.017"
                                  << "";
    QTest::newRow("newer version") << "2.1"
                                   << "2.100";
}

void TestPresence::idleHookAndUpdaterNotice() {
    QFETCH(QString, published);
    QFETCH(QString, shown);
    const Versions Server = kNewer;
    for (const QString& Folder : {QString("ZadIr/"), QString("Pelvar/ZadIr/")}) {
        DatabaseFile File;
        File.versions = Server;
        File.programmerVersion = published;
        QVERIFY(WriteFile(FServerRoot + "/" + Folder + "vendreldigin.vdl", DatabaseText(File).toLatin1()));
        QVERIFY(WriteFile(FServerRoot + "/" + Folder + "help.pdf", "%PDF-1.4 help"));
    }
    FServer.ClearRequests();
    qputenv("VENDREL_UPDATE_URL", FServer.BaseUrl().toUtf8());
    RespondToDialogs();

    auto W = StartWindow();
    // The window's handlers have returned whenever this test runs, so the idle hook is over once the
    // server has seen its request.
    QTRY_COMPARE_WITH_TIMEOUT(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1, 10000);
    // However often the loop goes idle, the hook has run once.
    for (int I = 0; I < 5; ++I) {
        QCoreApplication::postEvent(W.get(), new QEvent(QEvent::User));
        QTest::qWait(50);
    }
    QCOMPARE(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1);
    QAction* ForceLocal = MenuAction(*W, "miForceLocalDatabase");
    QVERIFY(ForceLocal->isEnabled());
    QCOMPARE(FDialogs.size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) {
        QCOMPARE(FDialogs[0].caption, QString("Information"));
        QCOMPARE(FDialogs[0].title, QString("Programmer application software"));
        QCOMPARE(FDialogs[0].text, "Version " + shown +
                                       " is available. Please update this application with the new version "
                                       "from " +
                                       VendrelWebAddress() + "\n(see also About screen)");
        QVERIFY(!FDialogs[0].cancelShown);
    }

    // An attach after start-up refreshes for its model, but the notice is not repeated.
    PlugModule(Config(kPelvarSerial), kDatabase);
    QTRY_VERIFY_WITH_TIMEOUT(Gets(FServer, "/Pelvar/ZadIr/vendreldigin.vdl") == 1, 10000);
    QVERIFY(WaitForReads(*W, 1));
    QCOMPARE(FDialogs.size(), shown.isEmpty() ? 0 : 1);
    QCOMPARE(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1);
    const QLabel* Origin = Control<QLabel>(*W, "LblOriginFirmwareUpdate");
    QCheckBox* ControllerBox = InstallBox(*W, tgController);
    QCOMPARE(Origin->text(), QString("Vendrel database (online)"));
    QCOMPARE(DatabaseLabel(*W, tgController)->text(), Server[tgController]);
    QCOMPARE(ControllerBox->text(), "Update with: " + Server[tgController]);

    ForceLocal->trigger();
    QVERIFY(ForceLocal->isChecked());
    QCOMPARE(Origin->text(), QString("local database (forced offline)"));
    QCOMPARE(DatabaseLabel(*W, tgController)->text(), kDatabase[tgController]);
    QCOMPARE(ControllerBox->text(), QString("No update needed"));

    // The About window tells of a newer updater that the server publishes.
    const qsizetype Before = FDialogs.size();
    MenuAction(*W, "miAbout")->trigger();
    QCOMPARE(FDialogs.size(), Before + 1);
    QCOMPARE(FDialogs.last().aboutNotice,
             shown.isEmpty() ? QString() : "Version " + shown + " is now available!");
}

ZADIR_WINDOW_TEST_MAIN(TestPresence)
#include "test_presence.moc"
