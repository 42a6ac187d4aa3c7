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
    int relays = 0;
    for (const std::vector<uint8_t>& report : zadirsim::WrittenReports(Id)) {
        if (report[1] != kRelayCommand)
            continue;
        ++relays;
        if (report[7] == 8 && report[2] == 1) // version sub-command, controller
            return relays;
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
    kvo::SetPauseScale(1.0);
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
        if (qobject_cast<TAboutForm*>(&dialog)) {
            const QLabel* notice = Control<QLabel>(dialog, "LblNewVersionAvailable");
            shown.aboutNotice = notice->isHidden() ? QString() : notice->text();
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
    QTest::addColumn<QString>("disconnected"); // empty: no line

    auto row = [](const char* name, const QString& product, const QString& serial, bool durnic,
                  const QString& connected, const QString& caption, const QString& disconnected,
                  bool nullStrings = false) {
        QTest::newRow(name) << product << serial << nullStrings << durnic << connected << caption
                            << disconnected;
    };
    row("fourth character 2", "Vendrel ZADIR", "ABC2", true, "Vendrel ZADIR [ABC2] connected",
        "Update Vendrel ZADIR [ABC2]", "Vendrel ZADIR [ABC2] disconnected");
    row("fourth of seven is 2", "Vendrel ZADIR", "ABC2XYZ", true, "Vendrel ZADIR [ABC2XYZ] connected",
        "Update Vendrel ZADIR [ABC2XYZ]", "Vendrel ZADIR [ABC2XYZ] disconnected");
    row("first character 2", "Vendrel ZADIR", "2ABC", false, "Vendrel Pelvar ZADIR [2ABC] connected",
        "Update Vendrel Pelvar ZADIR [2ABC]", "Vendrel ZADIR [2ABC] disconnected");
    row("three characters", "Vendrel ZADIR", "AB2", false, "Vendrel Pelvar ZADIR [AB2] connected",
        "Update Vendrel Pelvar ZADIR [AB2]", "Vendrel ZADIR [AB2] disconnected");
    row("no serial number", "Vendrel ZADIR", "", false, "Vendrel Pelvar ZADIR connected",
        "Update Vendrel Pelvar ZADIR", "Vendrel ZADIR disconnected");
    row("brand in capitals", "VENDREL ZADIR", "ZD1A0001", false, "VENDREL Pelvar ZADIR [ZD1A0001] connected",
        "Update VENDREL Pelvar ZADIR [ZD1A0001]", "VENDREL ZADIR [ZD1A0001] disconnected");
    row("brand not in front", "ZADIR by Vendrel", "ZD1A0001", false, "ZADIR by Vendrel [ZD1A0001] connected",
        "Update ZADIR by Vendrel [ZD1A0001]", "ZADIR by Vendrel [ZD1A0001] disconnected");
    row("bootloader name", "Vendrel ZADIR Bootloader", "ZD1A0001", false,
        "Vendrel Pelvar ZADIR Bootloader [ZD1A0001] connected", "Update Vendrel Pelvar ZADIR [ZD1A0001]",
        "Vendrel ZADIR Bootloader [ZD1A0001] disconnected");
    row("bootloader word inside", "Vendrel BOOTLOADER Zadir", "ZD12A001", true,
        "Vendrel BOOTLOADER Zadir [ZD12A001] connected", "Update Vendrel Zadir [ZD12A001]",
        "Vendrel BOOTLOADER Zadir [ZD12A001] disconnected");
    row("bootloader without blank", "Vendrel ZADIR-bootloader", "ZD1A0001", false,
        "Vendrel Pelvar ZADIR-bootloader [ZD1A0001] connected",
        "Update Vendrel Pelvar ZADIR-bootloader [ZD1A0001]",
        "Vendrel ZADIR-bootloader [ZD1A0001] disconnected");
    row("empty product name", "", "ZD1A0001", false, " [ZD1A0001] connected", "Update  [ZD1A0001]", "");
    row("no strings at all", "", "", false, " connected", "Update ", "", true);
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
    const QString help =
        QFileInfo(DatabaseFolder(durnic ? "Durnic/ZadIr/" : "Pelvar/ZadIr/") + "help.pdf").absoluteFilePath();
    for (const QString& model : {QString("Durnic/ZadIr/"), QString("Pelvar/ZadIr/")})
        QVERIFY(WriteFile(DatabaseFolder(model) + "help.pdf", "%PDF-1.4 help"));
    QStringList opened;
    SetUrlOpener([&opened](const QUrl& Url) {
        opened << Url.toLocalFile();
        return true;
    });
    const auto forgetOpener = qScopeGuard([] { SetUrlOpener(nullptr); });
    auto w = StartWindow();
    zadirsim::ModuleConfig config = Config(serial.toStdWString());
    config.product = product.toStdWString();
    config.nullStrings = nullStrings;
    const zadirsim::ModuleId id = zadirsim::Plug(config);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), caption, 5000);

    QCOMPARE(LogLines(*w).filter("connected"), QStringList{connected});
    MenuAction(*w, "miHelp")->trigger();
    QCOMPARE(opened, QStringList{help});
    for (QLabel* label : PwmDacLabels(*w))
        QCOMPARE(label->isVisible(), durnic);
    QCOMPARE(StatusText(*w), QString("collecting data..."));
    QVERIFY(CollectBarVisible(*w));
    for (QAction* item : ExportCommands(*w))
        QVERIFY(item->isEnabled());

    zadirsim::Unplug(id);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), QString("Update"), 5000);
    QCOMPARE(LogLines(*w).filter("disconnected"),
             disconnected.isEmpty() ? QStringList() : QStringList{disconnected});
    QCOMPARE(StatusText(*w), QString("no device attached"));
    QVERIFY(!Control<QPushButton>(*w, "bUpdate")->isEnabled());
    for (QAction* item : ExportCommands(*w))
        QVERIFY(!item->isEnabled());
    // The model and the PWM DAC rows stay as the last module left them.
    MenuAction(*w, "miHelp")->trigger();
    QCOMPARE(opened, QStringList({help, help}));
    for (QLabel* label : PwmDacLabels(*w))
        QCOMPARE(label->isVisible(), durnic);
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
    auto w = StartWindow();
    const zadirsim::ModuleId first = zadirsim::Plug(Config(kPelvarSerial));
    QTRY_COMPARE_WITH_TIMEOUT(LogLines(*w).filter(" connected").size(), 1, 5000);
    zadirsim::Unplug(first);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), QString("Update"), 5000);

    zadirsim::ModuleConfig config = Config(kPelvarSerial);
    config.product = product.toStdWString();
    const zadirsim::ModuleId id = PlugModule(config, kDatabase);
    // Neither a read that the attach makes by ending the first countdown nor the one after its own
    // countdown gets an answer to its query.
    zadirsim::DropAnswerTo(id, kQueryCommand, 1, 2);
    // The read after the attach's own countdown, logged after the attach's line.
    auto sinceAttach = [&w] {
        const QStringList log = LogLines(*w);
        return log.mid(log.lastIndexOf(QRegularExpression(".* connected")));
    };
    QTRY_VERIFY_WITH_TIMEOUT(sinceAttach().contains(kReadHeader), 15000);
    QCOMPARE(sinceAttach().filter("- the module did not answer the query: ").size(), 1);
    // The controller's version stands for an application only.
    QCOMPARE(DeviceLabel(*w, tgController)->text(),
             application ? kDatabase[tgController] : QString("Not found"));
    QCOMPARE(DeviceLabel(*w, tgDsp)->text(), kDatabase[tgDsp]);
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
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(StatusText(*w), status);
    QCOMPARE(Control<QPushButton>(*w, "bSwitchToApplication")->isVisible(), bootloader && application);
    QCOMPARE(Control<QGroupBox>(*w, "gbAttachedDevice")->title(), groupCaption);
    const QStringList lines = LogLines(*w);
    QCOMPARE(lines.contains("No application firmware found"), logLine == "No application firmware found");
    QCOMPARE(lines.contains("Bootable application firmware found"),
             logLine == "Bootable application firmware found");
    // Without an application the controller's version entry stands for nothing.
    QCOMPARE(DeviceLabel(*w, tgController)->text(),
             application ? kDatabase[tgController] : QString("Not found"));
}

void TestPresence::versionRead_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("board"); // -1 as the model says, 0 none, 1 present
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("lines");
    const QString pelvar = QString::fromStdWString(kPelvarSerial);
    const QString durnic = QString::fromStdWString(kDurnicSerial);
    auto lines = [](const QStringList& Six) {
        QStringList result{kReadHeader};
        for (const TTargetInfo& Info : Targets)
            result << QString("- %1 version: %2")
                          .arg(QLatin1String(Info.Title),
                               Six[Info.Target].isEmpty() ? QString("not found") : Six[Info.Target]);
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
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(CountLines(*w, kReadHeader), 1);
    const QStringList log = LogLines(*w);
    QCOMPARE(log.mid(log.lastIndexOf(kReadHeader)), lines);
    // The newest line is in view: the caret stands at its beginning.
    const QTextCursor caret = Control<QPlainTextEdit>(*w, "mmLog")->textCursor();
    QVERIFY(caret.atBlockStart());
    QCOMPARE(caret.block().text(), lines.last());
    QVERIFY(!caret.block().next().isValid());
}

void TestPresence::boardControllerVersionUnanswered() {
    const zadirsim::ModuleConfig config = Config(kDurnicSerial);
    zadirsim::ModuleId id = PlugModule(config, kDatabase);
    auto w = StartWindow();
    QVERIFY(WaitForReads(*w, 1));
    const int versionRequest = BoardControllerVersionRequest(id);
    QVERIFY(versionRequest > 0);
    // The same module again, whose board leaves that request of the next read unanswered.
    auto plugAgain = [&] {
        zadirsim::Unplug(id);
        const bool detached = QTest::qWaitFor([&w] { return StatusText(*w) == "no device attached"; }, 5000);
        id = PlugModule(config, kDatabase);
        zadirsim::DropAnswerTo(id, kRelayCommand, versionRequest);
        return detached;
    };

    const QString failedLine = "-- failed to get PWMDAC controller version";
    const int failedBefore = int(ProgramLogText().count(failedLine));
    QVERIFY(plugAgain());
    QVERIFY(WaitForReads(*w, 2));
    QStringList log = LogLines(*w);
    QCOMPARE(log.mid(log.lastIndexOf(kReadHeader) + 5),
             QStringList({"- PWMDAC Controller version: not found", "- PWMDAC DSP version: W001.00.001"}));
    // The board's failure goes to the program log only.
    QCOMPARE(int(ProgramLogText().count(failedLine)) - failedBefore, 1);
    QVERIFY(!log.contains(failedLine));
    QVERIFY(zadirsim::State(id).frontTransmission);

    // A log file that cannot take that line neither breaks off the read nor leaves the front off.
    const QString logFile = DataFolder() + "vendrellog.txt";
    QVERIFY(QFile::remove(logFile) && QDir().mkdir(logFile));
    const auto restore = qScopeGuard([&logFile] { QDir(logFile).removeRecursively(); });
    QVERIFY(plugAgain());
    QVERIFY(WaitForReads(*w, 3));
    QVERIFY(zadirsim::State(id).frontTransmission);
    log = LogLines(*w);
    QCOMPARE(log.mid(log.lastIndexOf(kReadHeader) + 5),
             QStringList({"- PWMDAC Controller version: not found", "- PWMDAC DSP version: W001.00.001"}));
    QCOMPARE(log.filter("!Log file not written").size(), 1);
}

void TestPresence::failingControllerRead() {
    const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial), kDatabase);
    // Four block reads a version read, the bundle's first: the second is the controller entry.
    zadirsim::DropAnswerTo(id, kReadCommand, 2);
    auto w = StartWindow();
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(CountLines(*w, kReadHeader), 0);
    // The line names the entry that failed and why.
    QCOMPARE(LogLines(*w).last(), kReadFailed + "version entry at 0xF00040: !Command timeout");
    // The bundle entry was read before the failure; the entries behind the controller were not read.
    QCOMPARE(DeviceLabel(*w, tgBundle)->text(), QString("B001.03.000"));
    for (TTarget target : {tgController, tgDsp, tgXmos})
        QCOMPARE(DeviceLabel(*w, target)->text(), QString("Not found"));
}

void TestPresence::detachDuringCountdown() {
    const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto w = StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), QString("Update Vendrel Pelvar ZADIR [ZD1A0001]"), 5000);
    QCOMPARE(StatusText(*w), QString("collecting data..."));
    zadirsim::Unplug(id);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), QString("Update"), 5000);
    QCOMPARE(StatusText(*w), QString("no device attached"));
    QVERIFY(CollectBarVisible(*w));
    QTRY_COMPARE_WITH_TIMEOUT(Reads(*w), 1, 10000);
    QVERIFY(!CollectBarVisible(*w));
    QCOMPARE(CountLines(*w, kReadHeader), 0);
    QCOMPARE(StatusText(*w), QString("no device attached"));
    for (QLabel* label : DeviceLabels(*w)) {
        QCOMPARE(label->text(), QString("..."));
        QCOMPARE(ColourOf(*label), kWhite);
    }
    for (QCheckBox* box : InstallBoxes(*w))
        QVERIFY(!box->isVisible());
    QVERIFY(!Control<QPushButton>(*w, "bUpdate")->isEnabled());
}

// A module unplugged and back within the countdown: the countdown runs on through the detach, and
// the attach ends it with a read and starts its own, which reads once when it runs out.
void TestPresence::countdownRestartedByAttach() {
    const zadirsim::ModuleConfig config = Config(kPelvarSerial);
    const zadirsim::ModuleId first = PlugModule(config, kDatabase);
    auto w = StartWindow();
    const QString attached = "Update Vendrel Pelvar ZADIR [ZD1A0001]";
    const QProgressBar* bar = Control<QProgressBar>(*w, "pbCollectData");
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), attached, 5000);
    QVERIFY(bar->isVisible());
    QCOMPARE(Reads(*w), 0);

    zadirsim::Unplug(first);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), QString("Update"), 5000);
    QVERIFY(bar->isVisible());
    QCOMPARE(Reads(*w), 0);
    PlugModule(config, kDatabase);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroupTitle(*w), attached, 5000);
    QCOMPARE(CountLines(*w, kReadHeader), 1);
    QCOMPARE(Reads(*w), 1);
    QVERIFY(bar->isVisible());

    QTest::qWait(1500);
    const int value = bar->value();
    QVERIFY2(value > 0 && value < 100, qPrintable(QString::number(value)));
    QCOMPARE(Reads(*w), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Reads(*w), 2, 8000);
    QCOMPARE(CountLines(*w, kReadHeader), 2);
    QVERIFY(!bar->isVisible());
    QCOMPARE(StatusText(*w), QString("application running"));
    QTest::qWait(300);
    QCOMPARE(Reads(*w), 2);
}

void TestPresence::runStatusTexts_data() {
    QTest::addColumn<bool>("moduleAway");
    // The status line's texts in their order as each wait of the run and the run's end leave them, all
    // with the countdown bar showing.
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("run") << false
                         << QStringList{"prepare update...", "update in progress...", "collecting data..."};
    // The module leaves at the run's first command and is back while the run waits for its return.
    QTest::newRow("module away in the run") << true
                                            << QStringList{"prepare update...", "device reboot...",
                                                           "update in progress...", "collecting data..."};
}

// The status line through an update run: the super-user's Update with no target ticked runs the
// run's waits without programming anything. No version is read while the run lasts; the countdown
// that its end starts reads once the run is over.
void TestPresence::runStatusTexts() {
    QFETCH(bool, moduleAway);
    QFETCH(QStringList, texts);
    const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto w = StartWindow({kSuperUser});
    QVERIFY(WaitForReads(*w, 1));
    QPushButton* update = Control<QPushButton>(*w, "bUpdate");
    QVERIFY(update->isEnabled());
    const QLabel* status = Control<QLabel>(*w, "lblDeviceStatus");
    const QProgressBar* bar = Control<QProgressBar>(*w, "pbCollectData");
    RespondToDialogs();
    // The run's fixed pauses of 10 s shortened to 3 s, still far longer than the bus's poll.
    kvo::SetPauseScale(0.3);
    if (moduleAway) {
        // Gone with the run's query (1 s), through the pause before the run (3 s), and back 1.5 s into
        // the 3 s that the run waits for it.
        zadirsim::LeaveBusAfterCommands(id, 0, 5500);
    }

    QStringList seen;
    auto sample = [&] {
        const QString text = status->text();
        if (!text.endsWith("..."))
            return;
        const QString shown = bar->isVisible() ? text : text + " without the bar";
        if (seen.isEmpty() || seen.last() != shown)
            seen << shown;
    };
    QTimer sampler;
    sampler.setInterval(1);
    connect(&sampler, &QTimer::timeout, this, sample);
    sampler.start();
    const int readsBefore = Reads(*w);
    // The whole run happens inside the click; the status it leaves is seen once it has returned.
    QTest::mouseClick(update, Qt::LeftButton);
    sample();
    QCOMPARE(FDialogs.size(), 1);
    QVERIFY2(FDialogs[0].text.startsWith("The update completed successfully"), qPrintable(FDialogs[0].text));
    QCOMPARE(seen, texts);
    QCOMPARE(LogLines(*w).filter("The module does not answer: ").size(), moduleAway ? 1 : 0);
    QCOMPARE(Reads(*w), readsBefore);
    QVERIFY(bar->isVisible());
    QVERIFY(WaitForReads(*w, readsBefore + 1));
    QVERIFY(!bar->isVisible());
    QCOMPARE(StatusText(*w), QString("application running"));
}

void TestPresence::toolsCommands() {
    const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial), kDatabase);
    auto w = StartWindow({kSuperUser, "DELAY", "12"});
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(StatusText(*w), QString("application running"));

    // Switching to the application does nothing while the application runs.
    size_t commandsBefore = zadirsim::ReceivedCommands(id).size();
    MenuAction(*w, "miSwitchToApplication")->trigger();
    QCOMPARE(zadirsim::ReceivedCommands(id).size(), commandsBefore);

    MenuAction(*w, "miSwitchToBootloader")->trigger();
    QCOMPARE(CountLines(*w, kSwitching), 1);
    QTRY_VERIFY_WITH_TIMEOUT(zadirsim::State(id).bootloader, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*w).contains("Vendrel Pelvar ZADIR bootloader [ZD1A0001] connected"),
                             5000);
    QCOMPARE(LogGroupTitle(*w), QString("Update Vendrel Pelvar ZADIR [ZD1A0001]"));
    QVERIFY(WaitForReads(*w, 2));
    QCOMPARE(StatusText(*w), QString("bootloader running (v1.2)"));

    // Switching to the bootloader does nothing while it runs.
    commandsBefore = zadirsim::ReceivedCommands(id).size();
    MenuAction(*w, "miSwitchToBootloader")->trigger();
    QCOMPARE(CountLines(*w, kSwitching), 1);
    QCOMPARE(zadirsim::ReceivedCommands(id).size(), commandsBefore);

    QPushButton* switchButton = Control<QPushButton>(*w, "bSwitchToApplication");
    QVERIFY(switchButton->isVisible());
    QTest::mouseClick(switchButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!zadirsim::State(id).bootloader && zadirsim::State(id).onBus, 5000);

    // The delay item hands the delay of the DELAY option, or none, to the driver.
    QAction* useDelay = MenuAction(*w, "miUseDelay");
    QCOMPARE(int(CommandDelayMs), 12);
    useDelay->trigger();
    QVERIFY(!useDelay->isChecked());
    QCOMPARE(int(CommandDelayMs), 0);
    useDelay->trigger();
    QVERIFY(useDelay->isChecked());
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
        const zadirsim::ModuleId id = PlugModule(Config(kPelvarSerial, module == 2), kDatabase);
        if (restartMs > 0)
            zadirsim::SetRestartDelayMs(id, unsigned(restartMs));
        else
            zadirsim::NeverReturnAfterRestart(id);
    }
    auto w = StartWindow({kSuperUser});
    if (module > 0)
        QVERIFY(WaitForReads(*w, 1));
    else
        QTest::qWait(300);
    const qsizetype before = LogLines(*w).size();
    if (command.startsWith("mi"))
        MenuAction(*w, qPrintable(command))->trigger();
    else
        Control<QPushButton>(*w, qPrintable(command))->click();
    if (back) {
        QTRY_VERIFY_WITH_TIMEOUT(CountLines(*w, kReadHeader) == 2, 15000);
        QVERIFY(StatusText(*w) != "no device attached");
    } else {
        // A module that does not come back is seen to have left.
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(*w), QString("no device attached"), 5000);
        QCOMPARE(LogGroupTitle(*w), QString("Update"));
    }
    // In their order, with the module's detach between them where it leaves.
    const QStringList log = LogLines(*w).mid(before);
    qsizetype at = 0;
    for (const QString& line : lines) {
        at = log.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line + "\n---\n" + log.join('\n')));
    }
    // Nothing else about the command itself: a module that is slow or gone is no failure to send.
    for (const QString& line : log)
        QVERIFY2(lines.contains(line) || !(line.startsWith("Restart") || line.startsWith("Switch to")),
                 qPrintable(line));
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
    QVERIFY(WaitForReads(*w, 1));

    const QList<QCheckBox*> boxes = InstallBoxes(*w);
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
        actualCaptions += CaptionCode(boxes[i]->text(), kDatabase[ImageTargets[size_t(i)]]);
    }
    QCOMPARE(actualChecked, checked);
    QCOMPARE(actualEnabled, enabled);
    QCOMPARE(actualCaptions, captions);
    QCOMPARE(OrangeLetters(shownBoxes, kBoxLetters), orangeBoxes);

    const QList<QLabel*> labels = DeviceLabels(*w);
    QList<QWidget*> shownLabels;
    for (const TTargetInfo& info : Targets) {
        QLabel* label = labels[info.Target];
        if (info.PwmDac && !durnic) {
            QVERIFY(!label->isVisible());
            continue;
        }
        shownLabels << label;
        const QString& version = versions[info.Target];
        const bool notFound = version.isEmpty() || (info.Target == tgController && run == "bare");
        QCOMPARE(label->text(), notFound ? QString("Not found") : version);
    }
    QCOMPARE(OrangeLetters(shownLabels, kLabelLetters), orangeLabels);
    QCOMPARE(Control<QPushButton>(*w, "bUpdate")->isEnabled(), update);

    QCOMPARE(Control<QLabel>(*w, "LblOriginFirmwareUpdate")->text(), QString("local database (offline)"));
    const QList<QLabel*> database = DatabaseLabels(*w);
    for (int t = 0; t < TargetCount; ++t)
        QCOMPARE(database[t]->text(), kDatabase[size_t(t)]);
}

void TestPresence::userClickKeepsItsChoiceOnce() {
    // Outdated bundle: the automatic pass checks DSP and XMOS, even after their boxes change.
    PlugModule(Config(kPelvarSerial), ModuleVersions("<=<==="));
    auto w = StartWindow({kSuperUser});
    QVERIFY(WaitForReads(*w, 1));
    QCheckBox* dsp = InstallBox(*w, tgDsp);
    QCheckBox* xmos = InstallBox(*w, tgXmos);
    QVERIFY(dsp->isChecked() && xmos->isChecked());
    QVERIFY(dsp->isEnabled());

    QTest::mouseClick(dsp, Qt::LeftButton, {}, QPoint(6, dsp->height() / 2));
    QVERIFY(!dsp->isChecked());
    QCOMPARE(dsp->text(), QString("Firmware out of date"));
    QCOMPARE(ColourOf(*dsp), kOrange);
    QVERIFY(xmos->isChecked());
    QVERIFY(Control<QPushButton>(*w, "bUpdate")->isEnabled());

    // A change without a press of the mouse (the keyboard's, or click()) runs the same handler as a
    // click, but the rule undoes it at once; the pass it runs no longer keeps the pressed box's choice.
    xmos->click();
    QVERIFY(xmos->isChecked());
    QCOMPARE(xmos->text(), QString("Update with: X002.00.001"));
    QVERIFY(dsp->isChecked());
    QCOMPARE(dsp->text(), QString("Update with: D001.01.000"));
    QCOMPARE(ColourOf(*dsp), kLimeGreen);
}

// Versions come from files and the server: markup in them is shown as the characters it is.
void TestPresence::versionTextsArePlainText() {
    DatabaseFile file;
    file.versions[tgController] = "C001.02.009<hr>";
    WriteLocalDatabase("Pelvar/ZadIr/", file);
    PlugModule(Config(kPelvarSerial), ModuleVersions("<<<<<<"));
    auto w = StartWindow();
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(DatabaseLabel(*w, tgController)->text(), QString("C001.02.009<hr>"));
    for (QLabel* label : DatabaseLabels(*w) + DeviceLabels(*w))
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestPresence::noDatabase() {
    BlockLocalDatabase("ZadIr/");
    BlockLocalDatabase("Pelvar/ZadIr/");
    PlugModule(Config(kPelvarSerial), ModuleVersions("<<<<<<"));
    auto w = StartWindow();
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(Control<QLabel>(*w, "LblOriginFirmwareUpdate")->text(),
             QString("No firmware versions available"));
    for (QLabel* label : DatabaseLabels(*w))
        QCOMPARE(label->text(), QString("..."));
    QVERIFY(!Control<QPushButton>(*w, "bInfoUpdate")->isEnabled());
    // The versions reach only the log.
    QVERIFY(LogLines(*w).contains("- Controller version: C001.02.003"));
    for (QLabel* label : DeviceLabels(*w))
        QCOMPARE(label->text(), QString("..."));
    const QList<QCheckBox*> moduleBoxes = {InstallBox(*w, tgController), InstallBox(*w, tgDsp),
                                           InstallBox(*w, tgXmos)};
    for (QCheckBox* box : moduleBoxes)
        QVERIFY(box->isVisible() && !box->isChecked());
    QPushButton* update = Control<QPushButton>(*w, "bUpdate");
    QVERIFY(!update->isEnabled());

    // Partner ZADIR mode checks three boxes; their change shows the module and enables Update.
    TypeWord(*w, kPartnerZadir);
    for (QCheckBox* box : moduleBoxes)
        QVERIFY(box->isChecked());
    QCOMPARE(DeviceLabel(*w, tgController)->text(), QString("C001.02.003"));
    QVERIFY(update->isEnabled());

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
    WriteLocalDatabase("Pelvar/ZadIr/", file);
    RespondToDialogs();
    auto w = StartWindow();
    // The refresh at the first idle moment makes the missing database of no model; it does not redraw
    // the database group.
    QTRY_VERIFY(QFileInfo::exists(DatabaseFolder("ZadIr/") + "vendreldigin.vdl"));
    const QLabel* origin = Control<QLabel>(*w, "LblOriginFirmwareUpdate");
    QPushButton* info = Control<QPushButton>(*w, "bInfoUpdate");
    QCOMPARE(origin->text(), QString("No firmware versions available"));
    QVERIFY(!info->isEnabled());

    // The version read after an attach shows the model's database.
    PlugModule(Config(kPelvarSerial), kDatabase);
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(origin->text(), QString("local database (offline)"));
    QCOMPARE(DatabaseLabel(*w, tgBundle)->text(), QString("B001.03.000"));
    QCOMPARE(info->isEnabled(), enabled);
    if (!enabled)
        return;
    QTest::mouseClick(info, Qt::LeftButton);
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
    // The window's handlers have returned whenever this test runs, so the idle hook is over once the
    // server has seen its request.
    QTRY_COMPARE_WITH_TIMEOUT(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1, 10000);
    // However often the loop goes idle, the hook has run once.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::postEvent(w.get(), new QEvent(QEvent::User));
        QTest::qWait(50);
    }
    QCOMPARE(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1);
    QAction* forceLocal = MenuAction(*w, "miForceLocalDatabase");
    QVERIFY(forceLocal->isEnabled());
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
    QVERIFY(WaitForReads(*w, 1));
    QCOMPARE(FDialogs.size(), shown.isEmpty() ? 0 : 1);
    QCOMPARE(Gets(FServer, "/ZadIr/vendreldigin.vdl"), 1);
    const QLabel* origin = Control<QLabel>(*w, "LblOriginFirmwareUpdate");
    QCheckBox* controllerBox = InstallBox(*w, tgController);
    QCOMPARE(origin->text(), QString("Vendrel database (online)"));
    QCOMPARE(DatabaseLabel(*w, tgController)->text(), server[tgController]);
    QCOMPARE(controllerBox->text(), "Update with: " + server[tgController]);

    forceLocal->trigger();
    QVERIFY(forceLocal->isChecked());
    QCOMPARE(origin->text(), QString("local database (forced offline)"));
    QCOMPARE(DatabaseLabel(*w, tgController)->text(), kDatabase[tgController]);
    QCOMPARE(controllerBox->text(), QString("No update needed"));

    // The About window tells of a newer updater that the server publishes.
    const qsizetype before = FDialogs.size();
    MenuAction(*w, "miAbout")->trigger();
    QCOMPARE(FDialogs.size(), before + 1);
    QCOMPARE(FDialogs.last().aboutNotice,
             shown.isEmpty() ? QString() : "Version " + shown + " is now available!");
}

ZADIR_WINDOW_TEST_MAIN(TestPresence)
#include "test_presence.moc"
