// The window's side of the module's presence (attach, detach, query answer,
// countdown, version read, Tools commands) and the version display with its
// automatic choice of targets, on the real window with simulated modules and
// database files in the test's own documents folder.
#include "AppTestMain.h"
#include "LocalUpdateServer.h"
#include "PresenceRig.h"

#include "app/About.h"
#include "app/MessageDialog.h"
#include "database/UpdateDatabase.h"

#include <QAction>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>

using namespace rig;

namespace {

const QString kSuperUser = ZADIR_SUPERUSER_WORD_FOR_TESTS;
const QString kPartnerZadir = ZADIR_ORVAN_ZADIR_WORD_FOR_TESTS;
const QString kPartnerDac = ZADIR_ORVAN_DAC_WORD_FOR_TESTS;
const QString kClosedServer = "https://127.0.0.1:9/";
const QString kReadHeader = "Firmware versions loaded:";
const QString kReadFailed = "failed to read firmware versions";
const QString kBoxLetters = "CDXPW";
const QString kLabelLetters = "BCDXPW";

// Module versions one step below and above the database's, per target.
const Versions kOlder = {"B001.02.000", "C001.02.003", "D001.00.009",
                         "X001.09.000", "P001.00.001", "W001.00.000"};
const Versions kNewer = {"B001.04.000", "C001.03.000", "D001.02.000",
                         "X002.01.000", "P001.01.000", "W001.01.000"};

zadirsim::ModuleConfig Config(const std::wstring& Serial, bool Bootloader = false, bool Application = true) {
    zadirsim::ModuleConfig config;
    config.serial = Serial;
    config.bootloader = Bootloader;
    config.applicationPresent = Application;
    return config;
}

// '=' as the database, '<' older, '>' newer, '0' erased; one character per target.
Versions ModuleVersions(const QString& Pattern) {
    Versions result;
    for (int t = 0; t < TargetCount; ++t) {
        const QChar c = Pattern.at(t);
        result[size_t(t)] = c == '<'   ? kOlder[size_t(t)]
                            : c == '>' ? kNewer[size_t(t)]
                            : c == '0' ? QString()
                                       : kDatabase[size_t(t)];
    }
    return result;
}

QList<TKvoCheckBox*> Boxes(const TfrmMain& w) {
    return {w.cbPicInstall, w.cbDspInstall, w.cbXmosInstall, w.cbPWMDACPicInstall, w.cbPWMDACDspInstall};
}

QList<TKvoLabel*> DeviceLabels(const TfrmMain& w) {
    return {w.LblAttachedBundleVersion, w.LblAttachedController, w.LblAttachedDSP,
            w.LblAttachedXMOS,          w.LblAttachedPWMDACPIC,  w.LblAttachedPWMDACDSP};
}

QList<TKvoLabel*> DatabaseLabels(const TfrmMain& w) {
    return {w.LblRemoteBundleVersion, w.LblRemoteDbController, w.LblRemoteDbDSP,
            w.LblRemoteDbXMOS,        w.LblRemotePWMDACPic,    w.LblRemotePWMDACdsp};
}

QList<TKvoLabel*> PwmDacLabels(const TfrmMain& w) {
    return {w.LbAttachedPWMDACPIC, w.LbAttachedPWMDACDSP, w.LblAttachedPWMDACPIC, w.LblAttachedPWMDACDSP,
            w.LbRemotePWMDACPic,   w.LbRemotePWMDACdsp,   w.LblRemotePWMDACPic,   w.LblRemotePWMDACdsp};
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
    QString result;
    for (int i = 0; i < Widgets.size(); ++i) {
        if (!Widgets[i])
            continue;
        const QRgb colour = ColourOf(*Widgets[i]);
        if (colour == kOrange)
            result += Letters[i];
        else if (colour != kLimeGreen)
            result += QString("!") + Letters[i];
    }
    return result;
}

QString ProgramLogText(const TfrmMain& w) {
    QFile file(w.FUpdateDatabasePath + "vendrellog.txt");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int Gets(const THttpsTestServer& Server, const QString& Path) {
    return int(Server.Requests().count("GET " + Path));
}

struct TShownDialog {
    QString caption, title, text;
    bool cancelShown = false;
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
    void queryAnswer_data();
    void queryAnswer();
    void versionRead_data();
    void versionRead();
    void boardControllerVersionUnanswered();
    void failingControllerRead();
    void detachDuringCountdown();
    void setDeviceStatusNowAndTwice();
    void statusTexts_data();
    void statusTexts();
    void toolsCommands();
    void handlersWithoutModule();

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
    bool ReadModule(TfrmMain& w);
    void RespondToDialogs();

    QTemporaryDir FWork;
    TLocalUpdateServer FUpdateServer;
    THttpsTestServer& FServer = FUpdateServer.Server();
    QString FServerRoot;
    QList<TShownDialog> FDialogs;
};

void TestPresence::initTestCase() {
    QVERIFY(FWork.isValid());
    const QString error = FUpdateServer.Start(FWork.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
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
}

// Waits for the attach, then reads the module at once instead of after the countdown.
bool TestPresence::ReadModule(TfrmMain& w) {
    if (!QTest::qWaitFor([&w] { return w.FDeviceAttached && !w.FAppIsBooting; }, 5000))
        return false;
    w.SetDeviceStatus(0);
    return true;
}

void TestPresence::RespondToDialogs() {
    SetDialogResponder([this](QDialog& dialog) {
        TShownDialog shown;
        shown.caption = dialog.windowTitle();
        if (auto* message = qobject_cast<TFrmMessageDialog*>(&dialog)) {
            shown.title = message->lblTitle->text();
            shown.text = message->LblInfo->text();
            shown.cancelShown = !message->bCancel->isHidden();
        }
        FDialogs << shown;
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
    QTest::addColumn<bool>("application");
    QTest::addColumn<QString>("disconnected"); // empty: no line

    auto row = [](const char* name, const QString& product, const QString& serial, bool durnic,
                  const QString& connected, const QString& caption, bool application,
                  const QString& disconnected, bool nullStrings = false) {
        QTest::newRow(name) << product << serial << nullStrings << durnic << connected << caption
                            << application << disconnected;
    };
    row("fourth character 2", "Vendrel ZADIR", "ABC2", true, "Vendrel ZADIR [ABC2] connected",
        "Update Vendrel ZADIR [ABC2]", true, "Vendrel ZADIR [ABC2] disconnected");
    row("fourth of seven is 2", "Vendrel ZADIR", "ABC2XYZ", true, "Vendrel ZADIR [ABC2XYZ] connected",
        "Update Vendrel ZADIR [ABC2XYZ]", true, "Vendrel ZADIR [ABC2XYZ] disconnected");
    row("first character 2", "Vendrel ZADIR", "2ABC", false, "Vendrel Pelvar ZADIR [2ABC] connected",
        "Update Vendrel Pelvar ZADIR [2ABC]", true, "Vendrel ZADIR [2ABC] disconnected");
    row("three characters", "Vendrel ZADIR", "AB2", false, "Vendrel Pelvar ZADIR [AB2] connected",
        "Update Vendrel Pelvar ZADIR [AB2]", true, "Vendrel ZADIR [AB2] disconnected");
    row("no serial number", "Vendrel ZADIR", "", false, "Vendrel Pelvar ZADIR connected",
        "Update Vendrel Pelvar ZADIR", true, "Vendrel ZADIR disconnected");
    row("brand in capitals", "VENDREL ZADIR", "ZD1A0001", false, "VENDREL Pelvar ZADIR [ZD1A0001] connected",
        "Update VENDREL Pelvar ZADIR [ZD1A0001]", true, "VENDREL ZADIR [ZD1A0001] disconnected");
    row("brand not in front", "ZADIR by Vendrel", "ZD1A0001", false, "ZADIR by Vendrel [ZD1A0001] connected",
        "Update ZADIR by Vendrel [ZD1A0001]", true, "ZADIR by Vendrel [ZD1A0001] disconnected");
    row("bootloader name", "Vendrel ZADIR Bootloader", "ZD1A0001", false,
        "Vendrel Pelvar ZADIR Bootloader [ZD1A0001] connected", "Update Vendrel Pelvar ZADIR [ZD1A0001]",
        false, "Vendrel ZADIR Bootloader [ZD1A0001] disconnected");
    row("bootloader word inside", "Vendrel BOOTLOADER Zadir", "ZD12A001", true,
        "Vendrel BOOTLOADER Zadir [ZD12A001] connected", "Update Vendrel Zadir [ZD12A001]", false,
        "Vendrel BOOTLOADER Zadir [ZD12A001] disconnected");
    row("bootloader without blank", "Vendrel ZADIR-bootloader", "ZD1A0001", false,
        "Vendrel Pelvar ZADIR-bootloader [ZD1A0001] connected",
        "Update Vendrel Pelvar ZADIR-bootloader [ZD1A0001]", true,
        "Vendrel ZADIR-bootloader [ZD1A0001] disconnected");
    row("empty product name", "", "ZD1A0001", false, " [ZD1A0001] connected", "Update  [ZD1A0001]", true, "");
    row("no strings at all", "", "", false, " connected", "Update ", true, "", true);
}

void TestPresence::attach() {
    QFETCH(QString, product);
    QFETCH(QString, serial);
    QFETCH(bool, nullStrings);
    QFETCH(bool, durnic);
    QFETCH(QString, connected);
    QFETCH(QString, caption);
    QFETCH(bool, application);
    QFETCH(QString, disconnected);
    auto w = StartWindow();
    zadirsim::ModuleConfig config = Config(serial.toStdWString());
    config.product = product.toStdWString();
    config.nullStrings = nullStrings;
    const zadirsim::ModuleId id = zadirsim::Plug(config);
    QTRY_VERIFY_WITH_TIMEOUT(w->FDeviceAttached, 5000);

    QCOMPARE(LogLines(*w).filter("connected"), QStringList{connected});
    QCOMPARE(w->gbLog->title(), caption);
    QCOMPARE(w->FApplicationPresent, application);
    QCOMPARE(w->FUpdateFirwmareVersion->VendrelDevice(), durnic ? mdDurnic : mdPelvar);
    QVERIFY(QDir(DatabaseFolder(durnic ? "Durnic/ZadIr/" : "Pelvar/ZadIr/")).exists());
    for (TKvoLabel* label : PwmDacLabels(*w))
        QCOMPARE(label->isVisible(), durnic);
    QCOMPARE(w->lblDeviceStatus->text(), QString("collecting data..."));
    QVERIFY(w->pbCollectData->isVisible());
    for (QAction* item : {w->miExportControllerFirmware, w->miExportDspFirmware, w->miExportXmosFirmware})
        QVERIFY(item->isEnabled());

    zadirsim::Unplug(id);
    QTRY_VERIFY_WITH_TIMEOUT(!w->FDeviceAttached, 5000);
    QCOMPARE(LogLines(*w).filter("disconnected"),
             disconnected.isEmpty() ? QStringList() : QStringList{disconnected});
    QCOMPARE(w->lblDeviceStatus->text(), QString("no device attached"));
    QCOMPARE(w->gbLog->title(), QString("Update"));
    QVERIFY(!w->FApplicationPresent);
    QVERIFY(!w->bUpdate->isEnabled());
    for (QAction* item : {w->miExportControllerFirmware, w->miExportDspFirmware, w->miExportXmosFirmware})
        QVERIFY(!item->isEnabled());
    // The model and the PWM DAC rows stay as the last module left them.
    QCOMPARE(w->FUpdateFirwmareVersion->VendrelDevice(), durnic ? mdDurnic : mdPelvar);
    for (TKvoLabel* label : PwmDacLabels(*w))
        QCOMPARE(label->isVisible(), durnic);
}

void TestPresence::queryAnswer_data() {
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("application");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("groupCaption");
    auto row = [](const char* name, bool bootloader, int version, bool application, const char* status,
                  const char* logLine, const char* groupCaption) {
        QTest::newRow(name) << bootloader << version << application << QString(status) << QString(logLine)
                            << QString(groupCaption);
    };
    row("bootloader 1.2 without application", true, 0x0102, false, "bootloader running (v1.2)",
        "No application firmware found", " firmware versions");
    row("bootloader 1.2 with application", true, 0x0102, true, "bootloader running (v1.2)",
        "Bootable application firmware found", " firmware versions");
    row("bootloader 3.16", true, 0x0310, true, "bootloader running (v3.16)",
        "Bootable application firmware found", " firmware versions");
    row("application", false, 0x0102, true, "application running", "", "Attached device firmware versions");
}

void TestPresence::queryAnswer() {
    QFETCH(bool, bootloader);
    QFETCH(int, version);
    QFETCH(bool, application);
    QFETCH(QString, status);
    QFETCH(QString, logLine);
    QFETCH(QString, groupCaption);
    zadirsim::ModuleConfig config = Config(kPelvarSerial, bootloader, application);
    config.bootloaderVersion = uint16_t(version);
    PlugModule(config, kDatabase);
    auto w = StartWindow();
    QVERIFY(ReadModule(*w));
    QCOMPARE(w->lblDeviceStatus->text(), status);
    QCOMPARE(w->FBootloaderAttached, bootloader);
    QCOMPARE(w->FApplicationPresent, application);
    QCOMPARE(w->bSwitchToApplication->isVisible(), bootloader && application);
    QCOMPARE(w->gbAttachedDevice->title(), groupCaption);
    const QStringList lines = LogLines(*w);
    QCOMPARE(lines.contains("No application firmware found"), logLine == "No application firmware found");
    QCOMPARE(lines.contains("Bootable application firmware found"),
             logLine == "Bootable application firmware found");
}

void TestPresence::versionRead_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("board"); // -1 as the model says, 0 none, 1 present
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("lines");
    const QString pelvar = QString::fromStdWString(kPelvarSerial);
    const QString durnic = QString::fromStdWString(kDurnicSerial);
    auto lines = [](const QStringList& Six) {
        const char* names[] = {"Bundle", "Controller", "DSP", "XMOS", "PWMDAC Controller", "PWMDAC DSP"};
        QStringList result{kReadHeader};
        for (int t = 0; t < TargetCount; ++t)
            result << QString("- %1 version: %2").arg(names[t], Six[t].isEmpty() ? "not found" : Six[t]);
        return result;
    };
    auto row = [](const char* name, const QString& serial, int board, const char* module,
                  const QStringList& versions) {
        QTest::newRow(name) << serial << board << QString(module) << versions;
    };
    row("Pelvar does not ask a board", pelvar, 1,
        "======", lines({"B001.03.000", "C001.02.004", "D001.01.000", "X002.00.001", "", ""}));
    row("Durnic with its board", durnic, -1, "<<<<<<",
        lines({"B001.02.000", "C001.02.003", "D001.00.009", "X001.09.000", "P001.00.001", "W001.00.000"}));
    row("erased module", pelvar, -1, "000000", lines({"", "", "", "", "", ""}));
    row("board does not answer", durnic, 0,
        "======", lines({"B001.03.000", "C001.02.004", "D001.01.000", "X002.00.001", "", ""}));
}

void TestPresence::versionRead() {
    QFETCH(QString, serial);
    QFETCH(int, board);
    QFETCH(QString, module);
    QFETCH(QStringList, lines);
    zadirsim::ModuleConfig config = Config(serial.toStdWString());
    if (board >= 0)
        config.pwmDacBoard = board == 1;
    PlugModule(config, ModuleVersions(module));
    auto w = StartWindow();
    // Ends the running countdown (one read) and reads once more.
    QVERIFY(ReadModule(*w));
    QCOMPARE(CountLines(*w, kReadHeader), 2);
    QCOMPARE(CountLines(*w, kReadFailed), 0);
    const QStringList log = LogLines(*w);
    QCOMPARE(log.mid(log.lastIndexOf(kReadHeader)), lines);
    // The newest line is in view: the caret stands at its beginning.
    const QTextCursor caret = w->mmLog->textCursor();
    QVERIFY(caret.atBlockStart());
    QCOMPARE(caret.block().text(), lines.last());
    QVERIFY(!caret.block().next().isValid());
}

void TestPresence::boardControllerVersionUnanswered() {
    const zadirsim::ModuleId id = PlugModule(Config(kDurnicSerial), kDatabase);
    auto w = StartWindow();
    QVERIFY(ReadModule(*w));
    // Finds which relay command of a read asks for the board controller's version.
    zadirsim::ClearWrittenReports(id);
    w->ExecuteTimerEvent();
    int relays = 0, versionRequest = 0;
    for (const std::vector<uint8_t>& report : zadirsim::WrittenReports(id)) {
        if (report[1] != 0x10)
            continue;
        ++relays;
        if (report[7] == 8 && report[2] == 1) // version sub-command, controller
            versionRequest = relays;
    }
    QVERIFY(versionRequest > 0);

    const QString failedLine = "-- failed to get PWMDAC controller version";
    const int failedBefore = int(ProgramLogText(*w).count(failedLine));
    zadirsim::DropAnswerTo(id, 0x10, versionRequest);
    w->ExecuteTimerEvent();
    const QStringList log = LogLines(*w);
    QCOMPARE(log.mid(log.lastIndexOf(kReadHeader) + 5),
             QStringList({"- PWMDAC Controller version: not found", "- PWMDAC DSP version: W001.00.001"}));
    // The board's failure goes to the program log only.
    QCOMPARE(int(ProgramLogText(*w).count(failedLine)) - failedBefore, 1);
    QVERIFY(!log.contains(failedLine));
    QVERIFY(zadirsim::State(id).frontTransmission);

    // A log file that cannot take that line neither breaks off the read nor leaves the front off.
    const QString logFile = w->FUpdateDatabasePath + "vendrellog.txt";
    QVERIFY(QFile::remove(logFile) && QDir().mkdir(logFile));
    const auto restore = qScopeGuard([&logFile] { QDir(logFile).removeRecursively(); });
    zadirsim::DropAnswerTo(id, 0x10, versionRequest);
    w->ExecuteTimerEvent();
    QVERIFY(zadirsim::State(id).frontTransmission);
    QCOMPARE(LogLines(*w).last(), QString("- PWMDAC DSP version: W001.00.001"));
    QCOMPARE(LogLines(*w).filter("!Log file not written").size(), 1);
}

void TestPresence::failingControllerRead() {
    const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto w = StartWindow();
    QTRY_VERIFY_WITH_TIMEOUT(w->FDeviceAttached && !w->FAppIsBooting, 5000);
    // Four block reads a version read; the sixth read command is the second read's controller entry.
    zadirsim::DropAnswerTo(id, 0x07, 6);
    w->SetDeviceStatus(0);
    const QStringList log = LogLines(*w);
    QCOMPARE(CountLines(*w, kReadHeader), 1);
    QCOMPARE(log.last(), kReadFailed);
    // The bundle entry was read before the failure; the entries behind the controller were not read.
    QVERIFY(w->FDeviceZadirUpdateInfo->ValidVersion());
    QVERIFY(!w->FDevicePicUpdateInfo->ValidVersion());
    QVERIFY(!w->FDeviceDspUpdateInfo->ValidVersion());
    QVERIFY(!w->FDeviceXmosUpdateInfo->ValidVersion());
    QCOMPARE(w->LblAttachedBundleVersion->text(), QString("B001.03.000"));
    for (TKvoLabel* label : {w->LblAttachedController, w->LblAttachedDSP, w->LblAttachedXMOS})
        QCOMPARE(label->text(), QString("Not found"));
}

void TestPresence::detachDuringCountdown() {
    const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto w = StartWindow();
    QTRY_VERIFY_WITH_TIMEOUT(w->FDeviceAttached, 5000);
    QCOMPARE(w->lblDeviceStatus->text(), QString("collecting data..."));
    zadirsim::Unplug(id);
    QTRY_VERIFY_WITH_TIMEOUT(!w->FDeviceAttached, 5000);
    QCOMPARE(w->lblDeviceStatus->text(), QString("no device attached"));
    QVERIFY(w->pbCollectData->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(CountLines(*w, kReadFailed), 1, 10000);
    QVERIFY(!w->pbCollectData->isVisible());
    QCOMPARE(CountLines(*w, kReadHeader), 0);
    QCOMPARE(w->lblDeviceStatus->text(), QString("no device attached"));
    for (TKvoLabel* label : DeviceLabels(*w)) {
        QCOMPARE(label->text(), QString("..."));
        QCOMPARE(ColourOf(*label), kWhite);
    }
    for (TKvoCheckBox* box : Boxes(*w))
        QVERIFY(!box->isVisible());
    QVERIFY(!w->bUpdate->isEnabled());
}

void TestPresence::setDeviceStatusNowAndTwice() {
    PlugModule(Config(kPelvarSerial), kDatabase);
    auto w = StartWindow();
    QTRY_VERIFY_WITH_TIMEOUT(w->FDeviceAttached && !w->FAppIsBooting, 5000);
    QVERIFY(w->pbCollectData->isVisible());
    QCOMPARE(CountLines(*w, kReadHeader), 0);

    // 0 ms: the running countdown ends (one read) and the new one ends before the call returns.
    w->SetDeviceStatus(0);
    QCOMPARE(CountLines(*w, kReadHeader), 2);
    QVERIFY(!w->pbCollectData->isVisible());
    QCOMPARE(w->lblDeviceStatus->text(), QString("application running"));

    w->SetDeviceStatus(5000);
    QCOMPARE(w->lblDeviceStatus->text(), QString("collecting data..."));
    QVERIFY(w->pbCollectData->isVisible());
    QCOMPARE(CountLines(*w, kReadHeader), 2);
    // Twice in a row: the second call ends the first countdown with a read and starts its own.
    w->SetDeviceStatus(5000);
    QCOMPARE(CountLines(*w, kReadHeader), 3);
    QVERIFY(w->pbCollectData->isVisible());
    QTest::qWait(1500);
    const int value = w->pbCollectData->value();
    QVERIFY2(value > 0 && value < 100, qPrintable(QString::number(value)));
    QCOMPARE(CountLines(*w, kReadHeader), 3);
    QTRY_COMPARE_WITH_TIMEOUT(CountLines(*w, kReadHeader), 4, 8000);
    QVERIFY(!w->pbCollectData->isVisible());
    QTest::qWait(300);
    QCOMPARE(CountLines(*w, kReadHeader), 4);
}

void TestPresence::statusTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("updateActive");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("reads"); // version reads, counting the end of the countdown already running
    QTest::addColumn<bool>("barVisible");
    QTest::newRow("collecting") << int(usUpdateActive) << false << "collecting data..." << 2 << false;
    QTest::newRow("update in progress")
        << int(usUpdateActive) << true << "update in progress..." << 0 << true;
    QTest::newRow("device reboot") << int(usDeviceBoot) << false << "device reboot..." << 0 << false;
    QTest::newRow("device reboot in a run") << int(usDeviceBoot) << true << "device reboot..." << 0 << false;
    QTest::newRow("prepare update") << int(usInitUpdate) << true << "prepare update..." << 2 << false;
    QTest::newRow("PWM DAC data") << int(usPwmDacCollect) << false << "collect PWMDAC data..." << 2 << false;
}

void TestPresence::statusTexts() {
    QFETCH(int, state);
    QFETCH(bool, updateActive);
    QFETCH(QString, status);
    QFETCH(int, reads);
    QFETCH(bool, barVisible);
    // Without a module every read fails at once.
    auto w = StartWindow();
    QTRY_VERIFY(!w->FAppIsBooting);
    w->SetDeviceStatus(5000);
    QVERIFY(w->pbCollectData->isVisible());
    w->FUpdateState = TUpdateState(state);
    w->FUpdateActive = updateActive;
    w->SetDeviceStatus(0);
    QCOMPARE(w->lblDeviceStatus->text(), status);
    QCOMPARE(CountLines(*w, kReadFailed), reads);
    QCOMPARE(w->pbCollectData->isVisible(), barVisible);
    w->FUpdateState = usUpdateActive;
    w->FUpdateActive = false;
}

void TestPresence::toolsCommands() {
    const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto w = StartWindow({kSuperUser, "DELAY", "12"});
    QVERIFY(ReadModule(*w));
    QVERIFY(!w->FBootloaderAttached);
    const QString switching = "Application active, switching to bootloader...";

    // Switching to the application does nothing while the application runs.
    const size_t commandsBefore = zadirsim::ReceivedCommands(id).size();
    w->miSwitchToApplication->trigger();
    QCOMPARE(zadirsim::ReceivedCommands(id).size(), commandsBefore);

    w->miSwitchToBootloader->trigger();
    QCOMPARE(CountLines(*w, switching), 1);
    QTRY_VERIFY_WITH_TIMEOUT(zadirsim::State(id).bootloader, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*w).contains("Vendrel Pelvar ZADIR bootloader [ZD1A0001] connected"),
                             5000);
    QCOMPARE(w->gbLog->title(), QString("Update Vendrel Pelvar ZADIR [ZD1A0001]"));
    QVERIFY(ReadModule(*w));
    QVERIFY(w->FBootloaderAttached);
    QCOMPARE(w->lblDeviceStatus->text(), QString("bootloader running (v1.2)"));

    // Switching to the bootloader does nothing while it runs.
    w->miSwitchToBootloader->trigger();
    QCOMPARE(CountLines(*w, switching), 1);

    QVERIFY(w->bSwitchToApplication->isVisible());
    QTest::mouseClick(w->bSwitchToApplication, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!zadirsim::State(id).bootloader && zadirsim::State(id).onBus, 5000);

    // The delay item hands the delay of the DELAY option, or none, to the driver.
    QCOMPARE(int(CommandDelayMs), 12);
    w->miUseDelay->trigger();
    QVERIFY(!w->miUseDelay->isChecked());
    QCOMPARE(int(CommandDelayMs), 0);
    w->miUseDelay->trigger();
    QCOMPARE(int(CommandDelayMs), 12);
    QCOMPARE(int(w->FUsbDelay), 12);
}

void TestPresence::handlersWithoutModule() {
    auto w = StartWindow();
    QTRY_VERIFY(!w->FAppIsBooting);
    const QStringList before = LogLines(*w);
    // Neither attach nor detach: nothing changes.
    w->HandleAttachDetachEvent(TSignalAttachedDetached(3), "Vendrel ZADIR", "ZD12A001");
    QCOMPARE(LogLines(*w), before);
    QVERIFY(!w->FDeviceAttached);
    QCOMPARE(w->lblDeviceStatus->text(), QString("no device attached"));
    QCOMPARE(w->gbLog->title(), QString("Update"));

    QVERIFY(!w->SwitchToBootloader());
    QCOMPARE(w->FLastUpdateResult, ufBootloaderSwitch);
    QCOMPARE(LogLines(*w).last(), QString("Application active, switching to bootloader..."));
    QVERIFY(!w->ResetDevice());
    QVERIFY(!w->FResetDeviceActive);
    // With the bootloader known to run, the switch is already done.
    w->FLastUpdateResult = ufNoFailure;
    w->FBootloaderAttached = true;
    QVERIFY(w->SwitchToBootloader());
    QCOMPARE(w->FLastUpdateResult, ufNoFailure);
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

    auto row = [](const char* name, bool durnic, const char* modes, const char* run, const char* module,
                  const char* checked, const char* enabled, const char* captions, const char* orangeBoxes,
                  const char* orangeLabels, bool update) {
        QTest::newRow(name) << durnic << QString(modes) << QString(run) << QString(module) << QString(checked)
                            << QString(enabled) << QString(captions) << QString(orangeBoxes)
                            << QString(orangeLabels) << update;
    };
    // Pelvar
    row("P all current", false, "", "app", "======", "", "", "NNN", "", "", false);
    row("P controller outdated", false, "", "app", "=<====", "C", "", "UNN", "", "C", true);
    row("P DSP outdated", false, "", "app", "==<===", "D", "", "NUN", "", "D", true);
    row("P module newer", false, "", "app", ">>>>==", "", "", "NNN", "", "", false);
    row("P bundle outdated", false, "", "app", "<=====", "DX", "", "NUU", "", "B", true);
    row("P bundle erased", false, "", "app", "0=====", "DX", "", "NUU", "", "B", true);
    row("P bootloader bundle current", false, "", "boot", "==<<==", "", "", "NFF", "DX", "DX", false);
    row("P bootloader bundle current ZADIR", false, "Z", "boot", "==<<==", "CDX", "", "UFF", "", "DX", true);
    row("P bootloader without application", false, "", "bare", "======", "C", "", "UFF", "", "C", true);
    row("P bootloader bundle outdated", false, "", "boot", "<=<===", "DX", "", "NUU", "", "BD", true);
    row("P DAC bootloader without application", false, "D", "bare", "======", "", "", "UFF", "", "C", false);
    row("P DAC controller outdated", false, "D", "app", "=<====", "", "", "ONN", "", "C", false);
    row("P DAC bundle outdated", false, "D", "app", "<=====", "", "", "NNN", "", "B", true);
    row("P DAC bundle erased", false, "D", "app", "0=====", "", "", "NNN", "", "B", false);
    row("P ZADIR and DAC bundle outdated", false, "ZD", "app", "<=====", "CD", "", "UUN", "X", "B", true);
    row("P ZADIR", false, "Z", "app", "======", "CDX", "", "UUU", "", "", true);
    row("P super-user", false, "S", "app", "======", "", "CDX", "NNN", "", "", true);
    // Durnic
    row("D all current", true, "", "app", "======", "", "", "NNNNN", "", "", false);
    row("D controller and board controller outdated", true, "", "app", "=<==<=", "CP", "", "UNNUN", "", "CP",
        true);
    row("D board DSP outdated", true, "", "app", "=====<", "W", "", "NNNNU", "", "W", true);
    row("D DAC", true, "D", "app", "======", "PW", "", "NNNUU", "", "", true);
    row("D ZADIR board DSP outdated", true, "Z", "app", "=====<", "CDX", "", "UUUNO", "", "W", true);
    row("D ZADIR and DAC", true, "ZD", "app", "======", "CDXPW", "", "UUUUU", "", "", true);
    row("D ZADIR and DAC bundle outdated", true, "ZD", "app", "<=====", "CDPW", "", "UUNUU", "X", "B", true);
    row("D super-user bootloader", true, "S", "boot", "======", "", "CPW", "NFFNN", "", "", true);
    row("D bootloader without application bundle erased", true, "", "bare", "0=====", "CDX", "", "UUUNN", "",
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

    QStringList params;
    if (modes.contains('S'))
        params << kSuperUser;
    if (modes.contains('Z'))
        params << kPartnerZadir;
    if (modes.contains('D'))
        params << kPartnerDac;
    const Versions versions = ModuleVersions(module);
    PlugModule(Config(durnic ? kDurnicSerial : kPelvarSerial, run != "app", run != "bare"), versions);
    auto w = StartWindow(params);
    QVERIFY(ReadModule(*w));

    const QList<TKvoCheckBox*> boxes = Boxes(*w);
    const int shown = durnic ? 5 : 3;
    QString actualChecked, actualEnabled, actualCaptions;
    QList<QWidget*> shownBoxes;
    for (int i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes[i]->isVisible(), i < shown);
        if (i >= shown) {
            QVERIFY(!boxes[i]->isChecked());
            continue;
        }
        shownBoxes << boxes[i];
        if (boxes[i]->isChecked())
            actualChecked += kBoxLetters[i];
        if (boxes[i]->isEnabled())
            actualEnabled += kBoxLetters[i];
        actualCaptions += CaptionCode(boxes[i]->text(), kDatabase[size_t(i + 1)]);
    }
    QCOMPARE(actualChecked, checked);
    QCOMPARE(actualEnabled, enabled);
    QCOMPARE(actualCaptions, captions);
    QCOMPARE(OrangeLetters(shownBoxes, kBoxLetters), orangeBoxes);

    const QList<TKvoLabel*> labels = DeviceLabels(*w);
    QList<QWidget*> shownLabels;
    for (int t = 0; t < TargetCount; ++t) {
        if (t >= PwmController && !durnic) {
            QVERIFY(!labels[t]->isVisible());
            continue;
        }
        shownLabels << labels[t];
        const bool notFound = versions[size_t(t)].isEmpty() || (t == Controller && run == "bare");
        QCOMPARE(labels[t]->text(), notFound ? QString("Not found") : versions[size_t(t)]);
    }
    QCOMPARE(OrangeLetters(shownLabels, kLabelLetters), orangeLabels);
    QCOMPARE(w->bUpdate->isEnabled(), update);

    QCOMPARE(w->LblOriginFirmwareUpdate->text(), QString("local database (offline)"));
    const QList<TKvoLabel*> database = DatabaseLabels(*w);
    for (int t = 0; t < TargetCount; ++t)
        QCOMPARE(database[t]->text(), kDatabase[size_t(t)]);
}

void TestPresence::userClickKeepsItsChoiceOnce() {
    // Outdated bundle: the automatic pass checks DSP and XMOS, even after their boxes change.
    PlugModule(Config(kPelvarSerial), ModuleVersions("<=<==="));
    auto w = StartWindow({kSuperUser});
    QVERIFY(ReadModule(*w));
    QVERIFY(w->cbDspInstall->isChecked() && w->cbXmosInstall->isChecked());
    QVERIFY(w->cbDspInstall->isEnabled());

    QTest::mouseClick(w->cbDspInstall, Qt::LeftButton, {}, QPoint(6, w->cbDspInstall->height() / 2));
    QVERIFY(!w->cbDspInstall->isChecked());
    QCOMPARE(w->cbDspInstall->text(), QString("Firmware out of date"));
    QCOMPARE(ColourOf(*w->cbDspInstall), kOrange);
    QVERIFY(!w->FDisableIsCheckedOnce);
    QVERIFY(w->cbXmosInstall->isChecked());
    QVERIFY(w->bUpdate->isEnabled());

    // The next automatic pass checks the DSP box again.
    w->SetDeviceStatus(0);
    QVERIFY(w->cbDspInstall->isChecked());
    QCOMPARE(w->cbDspInstall->text(), QString("Update with: D001.01.000"));
    QCOMPARE(ColourOf(*w->cbDspInstall), kLimeGreen);

    // A change by code runs the same handler as a click; without a press the rule undoes it at once.
    w->cbXmosInstall->setChecked(false);
    QVERIFY(w->cbXmosInstall->isChecked());
    QCOMPARE(w->cbXmosInstall->text(), QString("Update with: X002.00.001"));
}

// Versions come from files and the server: markup in them is shown as the characters it is.
void TestPresence::versionTextsArePlainText() {
    DatabaseFile file;
    file.versions[Controller] = "C001.02.009<hr>";
    WriteLocalDatabase("Pelvar/ZadIr/", file);
    PlugModule(Config(kPelvarSerial), ModuleVersions("<<<<<<"));
    auto w = StartWindow();
    QVERIFY(ReadModule(*w));
    QCOMPARE(w->LblRemoteDbController->text(), QString("C001.02.009<hr>"));
    for (TKvoLabel* label : DatabaseLabels(*w) + DeviceLabels(*w))
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestPresence::noDatabase() {
    BlockLocalDatabase("ZadIr/");
    BlockLocalDatabase("Pelvar/ZadIr/");
    PlugModule(Config(kPelvarSerial), ModuleVersions("<<<<<<"));
    auto w = StartWindow();
    QVERIFY(ReadModule(*w));
    QVERIFY(!w->FUpdateFirwmareVersion->LocalDatabaseAvailable());
    QVERIFY(!w->FUsePicUpdateInfo);
    QCOMPARE(w->LblOriginFirmwareUpdate->text(), QString("No firmware versions available"));
    QVERIFY(!w->bInfoUpdate->isEnabled());
    // The versions reach only the log.
    QVERIFY(LogLines(*w).contains("- Controller version: C001.02.003"));
    for (TKvoLabel* label : DeviceLabels(*w))
        QCOMPARE(label->text(), QString("..."));
    for (TKvoCheckBox* box : {w->cbPicInstall, w->cbDspInstall, w->cbXmosInstall})
        QVERIFY(box->isVisible() && !box->isChecked());
    QVERIFY(!w->bUpdate->isEnabled());

    // Partner ZADIR mode checks three boxes; their change shows the module and enables Update.
    w->CheckOption(kPartnerZadir);
    QVERIFY(w->cbPicInstall->isChecked() && w->cbDspInstall->isChecked() && w->cbXmosInstall->isChecked());
    QCOMPARE(w->LblAttachedController->text(), QString("C001.02.003"));
    QVERIFY(w->bUpdate->isEnabled());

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
    DatabaseFile file;
    file.infoTitle = title;
    file.infoLines = lines;
    file.controllerInfoTitle = controllerTitle;
    WriteLocalDatabase("ZadIr/", file);
    RespondToDialogs();
    auto w = StartWindow();
    QTRY_VERIFY(!w->FAppIsBooting);
    QVERIFY(w->FUpdateFirwmareVersion->LocalDatabaseAvailable());
    // The refresh at the first idle moment does not redraw the database group.
    QCOMPARE(w->LblOriginFirmwareUpdate->text(), QString("No firmware versions available"));
    QVERIFY(!w->bInfoUpdate->isEnabled());

    w->UpdateScreenInfo();
    QCOMPARE(w->LblOriginFirmwareUpdate->text(), QString("local database (offline)"));
    QCOMPARE(w->LblRemoteBundleVersion->text(), QString("B001.03.000"));
    QCOMPARE(w->bInfoUpdate->isEnabled(), enabled);
    if (!enabled)
        return;
    QTest::mouseClick(w->bInfoUpdate, Qt::LeftButton);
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
    const Versions server = kNewer;
    for (const QString& folder : {QString("ZadIr/"), QString("Pelvar/ZadIr/")}) {
        DatabaseFile file;
        file.versions = server;
        file.programmerVersion = published;
        QVERIFY(WriteFile(FServerRoot + "/" + folder + "vendreldigin.vdl", DatabaseText(file).toLatin1()));
        QVERIFY(WriteFile(FServerRoot + "/" + folder + "help.pdf", "%PDF-1.4 help"));
    }
    FServer.ClearRequests();
    qputenv("VENDREL_UPDATE_URL", FServer.BaseUrl().toUtf8());
    RespondToDialogs();

    auto w = StartWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!w->FAppIsBooting && w->FShowedNewApplicationVersion, 10000);
    // However often the loop goes idle, the hook has run once.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::postEvent(w.get(), new QEvent(QEvent::User));
        QTest::qWait(50);
    }
    QCOMPARE(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1);
    QCOMPARE(w->FUpdateFirwmareVersion->WebProgrammerSoftwareVersion(),
             TUpdateFirwmareVersion::FloatStrToDouble(published));
    QVERIFY(w->miForceLocalDatabase->isEnabled());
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
    QVERIFY(ReadModule(*w));
    QCOMPARE(FDialogs.size(), shown.isEmpty() ? 0 : 1);
    QCOMPARE(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1);
    QCOMPARE(w->LblOriginFirmwareUpdate->text(), QString("Vendrel database (online)"));
    QCOMPARE(w->LblRemoteDbController->text(), server[Controller]);
    QCOMPARE(w->cbPicInstall->text(), "Update with: " + server[Controller]);

    w->miForceLocalDatabase->setChecked(true);
    w->SetDeviceStatus(0);
    QCOMPARE(w->LblOriginFirmwareUpdate->text(), QString("local database (forced offline)"));
    QCOMPARE(w->LblRemoteDbController->text(), kDatabase[Controller]);
    QCOMPARE(w->cbPicInstall->text(), QString("No update needed"));
}

ZADIR_WINDOW_TEST_MAIN(TestPresence)
#include "test_presence.moc"
