// The main window: its controls and menus, start-up, options, key modes and
// the presence of the simulated module.
#include "AppTestMain.h"
#include "TestFiles.h"
#include "WindowProbe.h"
#include "app/MainForm.h"
#include "update/UpdateResult.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <vector>

namespace {

const QString kSuperUser = ZADIR_SUPERUSER_WORD_FOR_TESTS;

std::unique_ptr<TfrmMain> MakeWindow(const QStringList& params = {}) {
    auto window = std::make_unique<TfrmMain>(params);
    window->show();
    return window;
}

QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    return QString();
}

void TypeWord(TfrmMain& w, const QString& text) {
    QTest::keyClicks(&w, text);
    QTest::keyClick(&w, Qt::Key_Return);
}

QCheckBox* Box(const TfrmMain& w, const char* name) {
    return Control<QCheckBox>(w, name);
}

bool InstallBoxesEnabled(const TfrmMain& w, bool enabled) {
    for (TTarget target : ImageTargets)
        if (Box(w, TargetInfo(target).InstallBox)->isEnabled() != enabled)
            return false;
    return true;
}

bool ToolsVisible(const TfrmMain& w) {
    return Control<QMenu>(w, "miTools")->menuAction()->isVisible();
}

// A query answer as the module sends it, unasked: command, then at 57 the bootloader flag, its version
// (low byte first) and the application flag.
std::vector<uint8_t> QueryAnswer(bool bootloader, uint16_t version, bool application) {
    std::vector<uint8_t> report(64, 0);
    report[0] = 0x02;
    report[57] = bootloader ? 1 : 0;
    report[58] = uint8_t(version & 0xFF);
    report[59] = uint8_t(version >> 8);
    report[60] = application ? 1 : 0;
    return report;
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void init() { zadirsim::Reset(); }
    void cleanup() { zadirsim::Reset(); }

    void window();
    void controls_data();
    void controls();
    void menus_data();
    void menus();
    void fileDialogs();
    void startWithoutModule();
    void options_data();
    void options();
    void typedWords();
    void modesTogether_data();
    void modesTogether();
    void attachAndDetach();
    void bootloaderQueryAnswer();
    void updateResultTexts();
    void repeatedShutdownWithModule();
};

void TestMainForm::window() {
    auto w = MakeWindow();
    QCOMPARE(w->windowTitle(), QString("Vendrel ZADIR module"));
    QCOMPARE(w->size(), QSize(930, 370));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(Control<QMenuBar>(*w, "MenuBar1")->geometry(), QRect(0, 0, 930, 24));
}

void TestMainForm::controls_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place"); // width and height -1: sized to the text
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("bold");
    const QString dev = "gbAttachedDevice", db = "gbVersionDatabase", log = "gbLog";
    auto row = [](const char* name, const QString& parent, int x, int y, int w, int h, const QString& text,
                  bool visible = true, bool enabled = true, bool bold = false) {
        QTest::newRow(name) << parent << QRect(x, y, w, h) << text << visible << enabled << bold;
    };
    row("gbAttachedDevice", "Client", 8, 32, 412, 161, "Attached device firmware versions");
    row("Label5", dev, 8, 24, -1, -1, "Device status:");
    row("lblDeviceStatus", dev, 104, 24, -1, -1, "no device attached");
    row("pbCollectData", dev, 216, 24, 89, 16, "", false);
    row("bSwitchToApplication", dev, 312, 22, 88, 22, "Switch to  app", false);
    row("Label11", dev, 8, 40, -1, -1, "Updatebundle version:");
    row("LblAttachedBundleVersion", dev, 152, 40, -1, -1, "...", true, true, true);
    row("Label7", dev, 8, 67, -1, -1, "Controller");
    row("Label8", dev, 8, 83, -1, -1, "DSP");
    row("Label9", dev, 8, 99, -1, -1, "XMOS");
    row("LbAttachedPWMDACPIC", dev, 8, 115, -1, -1, "PWMDAC ctrl", false);
    row("LbAttachedPWMDACDSP", dev, 8, 131, -1, -1, "PWMDAC dsp", false);
    row("LblAttachedController", dev, 104, 67, -1, -1, "...", true, true, true);
    row("LblAttachedDSP", dev, 104, 83, -1, -1, "...", true, true, true);
    row("LblAttachedXMOS", dev, 104, 99, -1, -1, "...", true, true, true);
    row("LblAttachedPWMDACPIC", dev, 104, 115, -1, -1, "...", false, true, true);
    row("LblAttachedPWMDACDSP", dev, 104, 131, -1, -1, "...", false, true, true);
    // The install boxes start hidden: the detach handling at start-up hides them.
    row("cbPicInstall", dev, 213, 65, 192, 19, "Install", false);
    row("cbDspInstall", dev, 213, 81, 192, 19, "Install", false);
    row("cbXmosInstall", dev, 213, 97, 192, 19, "Install", false);
    row("cbPWMDACPicInstall", dev, 213, 113, 192, 19, "Install", false);
    row("cbPWMDACDspInstall", dev, 213, 129, 192, 19, "Install", false);
    row("gbVersionDatabase", "Client", 8, 196, 412, 165, "Available firmware versions");
    row("Label6", db, 8, 24, -1, -1, "Origin update firmware:");
    row("LblOriginFirmwareUpdate", db, 154, 24, -1, -1, "No firmware versions available");
    row("Label10", db, 8, 40, -1, -1, "Updatebundle version:");
    row("LblRemoteBundleVersion", db, 152, 40, -1, -1, "...");
    // Disabled by the start-up: no database is known yet.
    row("bInfoUpdate", db, 352, 42, 48, 22, "Info", true, false);
    row("Label2", db, 8, 67, -1, -1, "Controller");
    row("Label3", db, 8, 83, -1, -1, "DSP");
    row("Label4", db, 8, 99, -1, -1, "XMOS");
    row("LbRemotePWMDACPic", db, 8, 115, -1, -1, "PWMDAC ctrl", false);
    row("LbRemotePWMDACdsp", db, 8, 131, -1, -1, "PWMDAC dsp", false);
    row("LblRemoteDbController", db, 104, 67, -1, -1, "...", true, true, true);
    row("LblRemoteDbDSP", db, 104, 83, -1, -1, "...", true, true, true);
    row("LblRemoteDbXMOS", db, 104, 99, -1, -1, "...", true, true, true);
    row("LblRemotePWMDACPic", db, 104, 115, -1, -1, "...", false, true, true);
    row("LblRemotePWMDACdsp", db, 104, 131, -1, -1, "...", false, true, true);
    row("pbUpdate", db, 208, 67, 185, 16, "", false);
    row("gbLog", "Client", 424, 32, 497, 329, "Update");
    row("bUpdate", log, 16, 24, 465, 33, "Update!", true, false);
    row("Label1", log, 16, 64, -1, -1, "Log:");
    row("mmLog", log, 16, 80, 465, 233, "");
}

void TestMainForm::controls() {
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, bold);
    auto w = MakeWindow();
    auto* control = w->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY2(control, QTest::currentDataTag());
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->pos(), place.topLeft());
    if (place.width() >= 0) {
        QCOMPARE(control->size(), place.size());
    } else {
        // Sized to its text, on one line.
        auto* label = qobject_cast<QLabel*>(control);
        QVERIFY(label && !label->wordWrap());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
    QCOMPARE(TextOf(control), text);
    QCOMPARE(control->isVisibleTo(w.get()), visible);
    QCOMPARE(control->isEnabled(), enabled);
    QCOMPARE(control->font().bold(), bold);
    if (auto* bar = qobject_cast<QProgressBar*>(control))
        QCOMPARE(bar->orientation(), Qt::Horizontal);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->focusPolicy(), Qt::NoFocus);
    }
    if (auto* box = qobject_cast<TKvoCheckBox*>(control)) {
        QVERIFY(!box->isChecked());
        QCOMPARE(box->Tag, 0);
    }
    if (auto* bar = qobject_cast<QProgressBar*>(control); bar && control->objectName() == "pbCollectData") {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
    }
}

void TestMainForm::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("items"); // objectName=text, "-" for separators
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QStringList>("checked");
    QTest::newRow("File") << "miFile"
                          << "File"
                          << QStringList{"miImport=Import firmware", "miSaveLog=Save log as", "MenuItem2=-",
                                         "miExit=Exit"}
                          << QStringList{} << QStringList{};
    QTest::newRow("Firmware") << "miFirmware"
                              << "Firmware"
                              << QStringList{"miForceLocalDatabase=Force use local firmware",
                                             "miSync=Sync local with web",
                                             "MenuItem1=-",
                                             "miExportControllerFirmware=Export controller firmware",
                                             "miExportDspFirmware=Export DSP firmware",
                                             "miExportXmosFirmware=Export XMOS firmware"}
                              << QStringList{"miForceLocalDatabase", "miExportControllerFirmware",
                                             "miExportDspFirmware", "miExportXmosFirmware"}
                              << QStringList{};
    QTest::newRow("Tools") << "miTools"
                           << "Tools"
                           << QStringList{"miSwitchToBootloader=Switch to Bootloader",
                                          "miSwitchToApplication=Switch to Application",
                                          "miUseDelay=Use USB Delay"}
                           << QStringList{} << QStringList{"miUseDelay"};
    QTest::newRow("Help") << "miHelpAndAbout"
                          << "Help"
                          << QStringList{"miHelp=Help", "MenuItem4=-",
                                         "miAbout=About Vendrel Zadir programmer"}
                          << QStringList{} << QStringList{};
}

void TestMainForm::menus() {
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, checked);
    auto w = MakeWindow();
    auto* m = w->findChild<QMenu*>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    const QMenuBar* bar = Control<QMenuBar>(*w, "MenuBar1");
    QVERIFY(bar->actions().contains(m->menuAction()));
    QCOMPARE(m->menuAction()->isVisible(), menu != "miTools");
    const QList<QAction*> actions = m->actions();
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const QString name = items[i].section('=', 0, 0), text = items[i].section('=', 1);
        QCOMPARE(actions[i]->objectName(), name);
        if (text == "-")
            QVERIFY(actions[i]->isSeparator());
        else
            QCOMPARE(actions[i]->text(), text);
        QCOMPARE(actions[i]->isEnabled(), !disabled.contains(name));
        QCOMPARE(actions[i]->isChecked(), checked.contains(name));
    }
    // The menu bar keeps the menus in order.
    QStringList order;
    for (QAction* a : bar->actions())
        order << a->menu()->objectName();
    QCOMPARE(order, QStringList({"miFile", "miFirmware", "miTools", "miHelpAndAbout"}));
}

void TestMainForm::fileDialogs() {
    auto w = MakeWindow();
    const QFileDialog* save = Control<QFileDialog>(*w, "SaveDialog1");
    const QFileDialog* open = Control<QFileDialog>(*w, "OpenDialog1");
    QCOMPARE(save->nameFilters(), QStringList({"Logfiles (*.txt)", "All files (*.*)"}));
    QCOMPARE(save->defaultSuffix(), QString("txt"));
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(open->nameFilters(), QStringList({"Vendrel ZADIR firmware files (*.hex)", "All files (*.*)"}));
    QCOMPARE(open->defaultSuffix(), QString("hex"));
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
}

void TestMainForm::startWithoutModule() {
    // The database of no model is made by the refresh at the first idle moment, so its arrival shows
    // that the start-up has run its course.
    const QString noModelDatabase = DataFolder() + "ZadIr/vendreldigin.vdl";
    QFile::remove(noModelDatabase);
    auto w = MakeWindow();
    QTRY_VERIFY(QFileInfo::exists(noModelDatabase));
    QCOMPARE(Control<QLabel>(*w, "lblDeviceStatus")->text(), QString("no device attached"));
    QCOMPARE(Control<QGroupBox>(*w, "gbLog")->title(), QString("Update"));
    // The idle refresh reads the database without redrawing the versions.
    QCOMPARE(Control<QLabel>(*w, "LblOriginFirmwareUpdate")->text(),
             QString("No firmware versions available"));
    QVERIFY(!Control<QPushButton>(*w, "bUpdate")->isEnabled());
    QVERIFY(!ToolsVisible(*w));
    QVERIFY(LogLines(*w).isEmpty());
    // The program log was opened in the data folder and holds no disconnection.
    QVERIFY(QDir(DataFolder()).exists());
    QFile file(DataFolder() + "vendrellog.txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    QVERIFY(content.contains(">> Log opened"));
    QVERIFY(!content.contains("disconnected"));
}

void TestMainForm::options_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("msec");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("superUser");
    QTest::newRow("none") << QStringList{} << false << 5 << false;
    QTest::newRow("usemsec lower case") << QStringList{"usemsec"} << true << 5 << false;
    QTest::newRow("DELAY last") << QStringList{"DELAY"} << false << 5 << false;
    QTest::newRow("DELAY no number") << QStringList{"DELAY", "fast"} << false << 5 << false;
    QTest::newRow("DELAY 20") << QStringList{"DELAY", "20"} << false << 20 << false;
    QTest::newRow("delay with blanks") << QStringList{"delay", " 7 "} << false << 7 << false;
    QTest::newRow("last DELAY wins") << QStringList{"DELAY", "9", "DELAY", "12"} << false << 12 << false;
    QTest::newRow("mode word") << QStringList{ZADIR_SUPERUSER_WORD_FOR_TESTS} << false << 5 << true;
    QTest::newRow("mode word twice") << QStringList{ZADIR_SUPERUSER_WORD_FOR_TESTS,
                                                    ZADIR_SUPERUSER_WORD_FOR_TESTS}
                                     << false << 5 << false;
    QTest::newRow("unknown words ignored")
        << QStringList{"--verbose", "DELAY", "x", "USEMSEC"} << true << 5 << false;
}

void TestMainForm::options() {
    QFETCH(QStringList, params);
    QFETCH(bool, msec);
    QFETCH(int, delay);
    QFETCH(bool, superUser);
    CommandDelayMs = 5;
    auto w = MakeWindow(params);
    QCOMPARE(ProgramLog->UseMsec(), msec);
    QCOMPARE(int(CommandDelayMs), delay);
    QCOMPARE(ToolsVisible(*w), superUser);
    // The delay item switches between no delay and the one the options chose.
    if (!superUser)
        TypeWord(*w, kSuperUser);
    QAction* useDelay = MenuAction(*w, "miUseDelay");
    useDelay->trigger();
    QCOMPARE(int(CommandDelayMs), 0);
    useDelay->trigger();
    QCOMPARE(int(CommandDelayMs), delay);
    CommandDelayMs = 5;
}

void TestMainForm::typedWords() {
    auto w = MakeWindow();
    const QString word = kSuperUser;
    auto superUser = [&w] { return ToolsVisible(*w) && InstallBoxesEnabled(*w, true); };
    auto plainUser = [&w] { return !ToolsVisible(*w) && InstallBoxesEnabled(*w, false); };
    // The boxes start enabled; leaving the mode disables them.
    QVERIFY(!ToolsVisible(*w));
    TypeWord(*w, word);
    QVERIFY(superUser());
    TypeWord(*w, word);
    QVERIFY(plainUser());
    // A typo corrected with Backspace still matches; upper case matches too.
    QTest::keyClicks(w.get(), word.left(2) + "x");
    QTest::keyClick(w.get(), Qt::Key_Backspace);
    QTest::keyClicks(w.get(), word.mid(2));
    QTest::keyClick(w.get(), Qt::Key_Return);
    QVERIFY(superUser());
    TypeWord(*w, word.toUpper());
    QVERIFY(plainUser());
    // Characters typed before the word without a Return spoil it; the Return forgets them.
    TypeWord(*w, "z" + word);
    QVERIFY(plainUser());
    // Backspace on nothing is harmless.
    QTest::keyClick(w.get(), Qt::Key_Backspace);
    TypeWord(*w, word);
    QVERIFY(superUser());
}

void TestMainForm::modesTogether_data() {
    QTest::addColumn<QString>("partnerWord");
    QTest::addColumn<bool>("moduleBoxes"); // controller, DSP, XMOS checked when the mode turns on
    QTest::newRow("partner ZADIR") << QString(ZADIR_ORVAN_ZADIR_WORD_FOR_TESTS) << true;
    QTest::newRow("partner DAC") << QString(ZADIR_ORVAN_DAC_WORD_FOR_TESTS) << false;
}

void TestMainForm::modesTogether() {
    QFETCH(QString, partnerWord);
    QFETCH(bool, moduleBoxes);
    auto w = MakeWindow();
    QList<QCheckBox*> moduleSide, dacSide;
    for (TTarget target : ImageTargets)
        (TargetInfo(target).PwmDac ? dacSide : moduleSide) << Box(*w, TargetInfo(target).InstallBox);
    TypeWord(*w, kSuperUser);
    // Clicks set the opposite choice, so the mode has to change every box.
    for (QCheckBox* box : moduleSide)
        if (box->isChecked() == moduleBoxes)
            box->click();
    for (QCheckBox* box : dacSide)
        if (box->isChecked() != moduleBoxes)
            box->click();
    TypeWord(*w, partnerWord);
    QVERIFY(!ToolsVisible(*w));
    for (QCheckBox* box : moduleSide) {
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->isChecked(), moduleBoxes);
    }
    for (QCheckBox* box : dacSide) {
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->isChecked(), !moduleBoxes);
    }
    TypeWord(*w, partnerWord);
    QVERIFY(ToolsVisible(*w));
    for (QCheckBox* box : moduleSide) {
        QVERIFY(box->isEnabled());
        QCOMPARE(box->isChecked(), moduleBoxes);
    }
    for (QCheckBox* box : dacSide) {
        QVERIFY(box->isEnabled());
        QCOMPARE(box->isChecked(), !moduleBoxes);
    }
}

void TestMainForm::attachAndDetach() {
    zadirsim::ModuleConfig config;
    config.product = L"Vendrel ZADIR";
    config.serial = L"ZD1A0042";
    const auto id = zadirsim::Plug(config);
    auto w = MakeWindow();
    const QGroupBox* logGroup = Control<QGroupBox>(*w, "gbLog");
    const QLabel* status = Control<QLabel>(*w, "lblDeviceStatus");
    QTRY_COMPARE_WITH_TIMEOUT(logGroup->title(), QString("Update Vendrel Pelvar ZADIR [ZD1A0042]"), 3000);
    QVERIFY(LogLines(*w).contains("Vendrel Pelvar ZADIR [ZD1A0042] connected"));
    QVERIFY(MenuAction(*w, "miExportControllerFirmware")->isEnabled());
    QVERIFY(Control<QProgressBar>(*w, "pbCollectData")->isVisible());
    QCOMPARE(status->text(), QString("collecting data..."));
    zadirsim::Unplug(id);
    QTRY_COMPARE_WITH_TIMEOUT(logGroup->title(), QString("Update"), 3000);
    QVERIFY(LogLines(*w).contains("Vendrel ZADIR [ZD1A0042] disconnected"));
    QCOMPARE(status->text(), QString("no device attached"));
    QVERIFY(!MenuAction(*w, "miExportControllerFirmware")->isEnabled());
    QVERIFY(!Control<QPushButton>(*w, "bUpdate")->isEnabled());
}

void TestMainForm::bootloaderQueryAnswer() {
    // A module in its bootloader without an application, as the first answers below report it, so that
    // the read after the countdown would agree with them.
    zadirsim::ModuleConfig config;
    config.bootloader = true;
    config.applicationPresent = false;
    const auto id = zadirsim::Plug(config);
    auto w = MakeWindow();
    const QLabel* status = Control<QLabel>(*w, "lblDeviceStatus");
    const QPushButton* switchButton = Control<QPushButton>(*w, "bSwitchToApplication");
    const QGroupBox* deviceGroup = Control<QGroupBox>(*w, "gbAttachedDevice");
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*w).filter(" connected").size() == 1, 3000);

    // Answers that no command asked for are shown as the answers to a query are.
    zadirsim::InjectReport(id, QueryAnswer(true, 0x0102, false));
    QTRY_COMPARE(status->text(), QString("bootloader running (v1.2)"));
    QVERIFY(switchButton->isHidden());
    QCOMPARE(LogLines(*w).last(), QString("No application firmware found"));
    QCOMPARE(deviceGroup->title(), QString(" firmware versions"));
    zadirsim::InjectReport(id, QueryAnswer(true, 0x0102, true));
    QTRY_COMPARE(LogLines(*w).last(), QString("Bootable application firmware found"));
    QVERIFY(!switchButton->isHidden());
    zadirsim::InjectReport(id, QueryAnswer(false, 0x0102, true));
    QTRY_COMPARE(status->text(), QString("application running"));
    QVERIFY(switchButton->isHidden());
    QCOMPARE(deviceGroup->title(), QString("Attached device firmware versions"));
    QCOMPARE(LogLines(*w).filter(" firmware found").size(), 2);
}

// The words of the run's summary and log for each outcome.
void TestMainForm::updateResultTexts() {
    const QList<QPair<TUpdateResult, QString>> table = {
        {ufNoFailure, "success"},
        {ufBootloaderSwitch, "bootloader failure"},
        {ufDownload, "firmware download failure"},
        {ufErase, "erase failure"},
        {ufProgram, "program failure"},
        {ufVerify, "verify failure"},
        {ufSignApp, "program failure"},
        {ufWriteVersion, "write version failure"},
        {ufEraseVersion, "erase version failure"},
        {ufPwmdacPrepare, ""},
    };
    for (const auto& [value, text] : table)
        QCOMPARE(UpdateResultText(value), text);
}

void TestMainForm::repeatedShutdownWithModule() {
    const auto id = zadirsim::Plug();
    for (int round = 0; round < 4; ++round) {
        auto w = MakeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*w), 3000);
        // Close while the attach countdown runs and events are still flowing.
        if (round % 2)
            zadirsim::InjectReport(id, std::vector<uint8_t>(64, 0x02));
    }
    QVERIFY(ActiveDriver == nullptr);
    QCOMPARE(zadirsim::OpenHandles(id), 0);
}

ZADIR_WINDOW_TEST_MAIN(TestMainForm)
#include "test_mainform.moc"
