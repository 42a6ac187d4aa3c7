// The main window: its controls and menus, start-up, options, key modes and
// the presence of the simulated module.
#include "AppTestMain.h"
#include "TestFiles.h"
#include "WindowProbe.h"
#include "app/MainForm.h"
#include "app/TargetWidgets.h"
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

// Typed once this word turns the superuser mode on, typed again it turns the mode off, so a test
// has to keep track of which of the two it is asking for.
const QString kSuperUser = ZADIR_SUPERUSER_WORD_FOR_TESTS;

// The caller owns the window, and dropping the pointer at the end of a test closes it. The words
// in params start with the first option, with no program name ahead of them.
std::unique_ptr<TfrmMain> MakeWindow(const QStringList& params = {}) {
    auto Window = std::make_unique<TfrmMain>(params);
    Window->show();
    return Window;
}

// Asks each kind of control for the text it shows. A progress bar or the log field falls through
// to the null string, which compares equal to the "" in their rows, so the content of the log
// field is not checked by this way.
QString TextOf(QWidget* w) {
    if (auto* Label = qobject_cast<QLabel*>(w))
        return Label->text();
    if (auto* Button = qobject_cast<QAbstractButton*>(w))
        return Button->text();
    if (auto* Group = qobject_cast<QGroupBox*>(w))
        return Group->title();
    return QString();
}

// The keys go to the window itself, whichever control has the focus. Return closes the word: the
// window compares what was typed since the last Return and then starts afresh.
void TypeWord(TfrmMain& w, const QString& text) {
    QTest::keyClicks(&w, text);
    QTest::keyClick(&w, Qt::Key_Return);
}

QCheckBox* Box(const TfrmMain& w, const char* name) {
    return Control<QCheckBox>(w, name);
}

// True only when the box of each image target agrees with the wanted state. A mix of enabled and
// disabled boxes gives false for both values, so a false answer for true does not mean that all
// boxes are disabled.
bool InstallBoxesEnabled(const TfrmMain& w, bool enabled) {
    for (TTarget Target : ImageTargets)
        if (Box(w, TargetWidgets(Target).InstallBox)->isEnabled() != enabled)
            return false;
    return true;
}

// Asks the menu's entry in the menu bar, since a QMenu counts as visible itself only while it is
// popped up. The tests take this entry as the sign of the superuser mode.
bool ToolsVisible(const TfrmMain& w) {
    return Control<QMenu>(w, "miTools")->menuAction()->isVisible();
}

// A query answer as the module sends it, unasked: command, then at 57 the bootloader flag, its version
// (low byte first) and the application flag.
std::vector<uint8_t> QueryAnswer(bool bootloader, uint16_t version, bool application) {
    std::vector<uint8_t> Report(64, 0);
    Report[0] = 0x02;
    Report[57] = bootloader ? 1 : 0;
    // For 0x0102 this puts 0x02 at 58 and 0x01 at 59, which the window shows as v1.2.
    Report[58] = uint8_t(version & 0xFF);
    Report[59] = uint8_t(version >> 8);
    Report[60] = application ? 1 : 0;
    return Report;
}

} // namespace

// Each test makes its own window as a local variable, so the window is gone before cleanup resets
// the simulation. The functions ending in _data only fill the table for the test of the same name,
// which then runs once for each row.
class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and before each row of a table, so that a module plugged in by one run
    // is never found by the next.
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
    auto W = MakeWindow();
    QCOMPARE(W->windowTitle(), QString("Vendrel ZADIR updater"));
    QCOMPARE(W->size(), QSize(930, 370));
    // Equal limits are what keep the user from resizing the window; the positions in controls_data
    // are fixed and count on that.
    QCOMPARE(W->minimumSize(), W->maximumSize());
    QVERIFY(!(W->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(W->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The bar takes the top 24 pixels over the full width of 930, which is why the group boxes of
    // the window start below it, at 32.
    QCOMPARE(Control<QMenuBar>(*W, "MenuBar1")->geometry(), QRect(0, 0, 930, 24));
}

// The name of a row is the object name of the control it describes. Places are relative to the
// parent, and the states are those right after the window is shown with no module plugged in.
void TestMainForm::controls_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place"); // width and height -1: sized to the text
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("bold");
    const QString Dev = "gbAttachedDevice", Db = "gbVersionDatabase", Log = "gbLog";
    // Visible, enabled and not bold are the defaults, so a row for a bold control has to spell out
    // the two flags before it. A width of -1 survives in the QRect, whose width() gives -1 again,
    // and the corner stays as given; controls() relies on both.
    auto Row = [](const char* name, const QString& parent, int x, int y, int w, int h, const QString& text,
                  bool visible = true, bool enabled = true, bool bold = false) {
        QTest::newRow(name) << parent << QRect(x, y, w, h) << text << visible << enabled << bold;
    };
    Row("gbAttachedDevice", "Client", 8, 32, 412, 161, "Attached device firmware versions");
    Row("Label5", Dev, 8, 24, -1, -1, "Device status:");
    Row("lblDeviceStatus", Dev, 104, 24, -1, -1, "no device attached");
    // Hidden until a module is attached; attachAndDetach checks that it appears then.
    Row("pbCollectData", Dev, 216, 24, 89, 16, "", false);
    // Texts are compared character by character, so the mnemonic's ampersand and the two blanks
    // before the last word both count.
    Row("bSwitchToApplication", Dev, 312, 22, 88, 22, "&Switch to  app", false);
    Row("Label11", Dev, 8, 40, -1, -1, "Updatebundle version:");
    Row("LblAttachedBundleVersion", Dev, 152, 40, -1, -1, "...", true, true, true);
    Row("Label7", Dev, 8, 67, -1, -1, "Controller");
    Row("Label8", Dev, 8, 83, -1, -1, "DSP");
    Row("Label9", Dev, 8, 99, -1, -1, "XMOS");
    Row("LbAttachedPWMDACPIC", Dev, 8, 115, -1, -1, "PWMDAC ctrl", false);
    Row("LbAttachedPWMDACDSP", Dev, 8, 131, -1, -1, "PWMDAC dsp", false);
    Row("LblAttachedController", Dev, 104, 67, -1, -1, "...", true, true, true);
    Row("LblAttachedDSP", Dev, 104, 83, -1, -1, "...", true, true, true);
    Row("LblAttachedXMOS", Dev, 104, 99, -1, -1, "...", true, true, true);
    Row("LblAttachedPWMDACPIC", Dev, 104, 115, -1, -1, "...", false, true, true);
    Row("LblAttachedPWMDACDSP", Dev, 104, 131, -1, -1, "...", false, true, true);
    // The install boxes start hidden: the detach handling at start-up hides them.
    Row("cbPicInstall", Dev, 213, 65, 192, 19, "Install", false);
    Row("cbDspInstall", Dev, 213, 81, 192, 19, "Install", false);
    Row("cbXmosInstall", Dev, 213, 97, 192, 19, "Install", false);
    Row("cbPWMDACPicInstall", Dev, 213, 113, 192, 19, "Install", false);
    Row("cbPWMDACDspInstall", Dev, 213, 129, 192, 19, "Install", false);
    Row("gbVersionDatabase", "Client", 8, 196, 412, 165, "Available firmware versions");
    Row("Label6", Db, 8, 24, -1, -1, "Origin update firmware:");
    Row("LblOriginFirmwareUpdate", Db, 154, 24, -1, -1, "No firmware versions available");
    Row("Label10", Db, 8, 40, -1, -1, "Updatebundle version:");
    Row("LblRemoteBundleVersion", Db, 152, 40, -1, -1, "...");
    // Disabled by the start-up: no database is known yet.
    Row("bInfoUpdate", Db, 352, 42, 48, 22, "&Info", true, false);
    Row("Label2", Db, 8, 67, -1, -1, "Controller");
    Row("Label3", Db, 8, 83, -1, -1, "DSP");
    Row("Label4", Db, 8, 99, -1, -1, "XMOS");
    Row("LbRemotePWMDACPic", Db, 8, 115, -1, -1, "PWMDAC ctrl", false);
    Row("LbRemotePWMDACdsp", Db, 8, 131, -1, -1, "PWMDAC dsp", false);
    Row("LblRemoteDbController", Db, 104, 67, -1, -1, "...", true, true, true);
    Row("LblRemoteDbDSP", Db, 104, 83, -1, -1, "...", true, true, true);
    Row("LblRemoteDbXMOS", Db, 104, 99, -1, -1, "...", true, true, true);
    Row("LblRemotePWMDACPic", Db, 104, 115, -1, -1, "...", false, true, true);
    Row("LblRemotePWMDACdsp", Db, 104, 131, -1, -1, "...", false, true, true);
    Row("pbUpdate", Db, 208, 67, 185, 16, "", false);
    Row("gbLog", "Client", 424, 32, 497, 329, "Update");
    // Disabled because there is no module to update yet.
    Row("bUpdate", Log, 16, 24, 465, 33, "&Update!", true, false);
    Row("Label1", Log, 16, 64, -1, -1, "Log:");
    Row("mmLog", Log, 16, 80, 465, 233, "");
}

void TestMainForm::controls() {
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, bold);
    auto W = MakeWindow();
    // Found through the row's name. The variable hides the helper template Control for the rest of
    // this function, so the helper cannot be called below.
    auto* Control = W->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY2(Control, QTest::currentDataTag());
    QCOMPARE(Control->parentWidget()->objectName(), parent);
    QCOMPARE(Control->pos(), place.topLeft());
    // A width of zero or more means a fixed size. The rows with -1 are labels whose size depends
    // on the font, so only a lower limit can be checked for them.
    if (place.width() >= 0) {
        QCOMPARE(Control->size(), place.size());
    } else {
        // Sized to its text, on one line.
        auto* Label = qobject_cast<QLabel*>(Control);
        QVERIFY(Label && !Label->wordWrap());
        // Measured in the label's own font, bold included, so a caption that would be cut off
        // fails here on whatever font the system supplies.
        QVERIFY(Label->width() >= Label->fontMetrics().horizontalAdvance(Label->text()));
    }
    QCOMPARE(TextOf(Control), text);
    // Asks whether the control would show if the window did, taking hidden parents below the
    // window into account, so the answer does not depend on the window really being on screen.
    QCOMPARE(Control->isVisibleTo(W.get()), visible);
    QCOMPARE(Control->isEnabled(), enabled);
    QCOMPARE(Control->font().bold(), bold);
    if (auto* Bar = qobject_cast<QProgressBar*>(Control))
        QCOMPARE(Bar->orientation(), Qt::Horizontal);
    if (auto* Memo = qobject_cast<QPlainTextEdit*>(Control)) {
        QVERIFY(Memo->isReadOnly());
        // A tab stop, for keyboard and screen-reader users.
        QCOMPARE(Memo->focusPolicy(), Qt::StrongFocus);
    }
    if (auto* Box = qobject_cast<TKvoCheckBox*>(Control)) {
        QVERIFY(!Box->isChecked());
        QCOMPARE(Box->Tag, 0);
    }
    // Only this bar has its range checked; the one for the update run passes with whatever range
    // it has.
    if (auto* Bar = qobject_cast<QProgressBar*>(Control); Bar && Control->objectName() == "pbCollectData") {
        QCOMPARE(Bar->minimum(), 0);
        QCOMPARE(Bar->maximum(), 100);
    }
}

// Describes the menus as they are with no module and without the superuser mode. The order of the
// items matters, and separators carry object names too.
void TestMainForm::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("items"); // objectName=text, "-" for separators
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QStringList>("checked");
    QTest::newRow("File") << "miFile"
                          << "&File"
                          << QStringList{"miImport=&Import firmware", "miSaveLog=&Save log as", "MenuItem2=-",
                                         "miExit=E&xit"}
                          << QStringList{} << QStringList{};
    // The three exports need a module and so start disabled; attachAndDetach sees the controller
    // export become enabled on attach and disabled again on detach.
    QTest::newRow("Firmware") << "miFirmware"
                              << "Fi&rmware"
                              << QStringList{"miForceLocalDatabase=&Force use local firmware",
                                             "miSync=&Sync local with web",
                                             "MenuItem1=-",
                                             "miExportControllerFirmware=Export &controller firmware",
                                             "miExportDspFirmware=Export &DSP firmware",
                                             "miExportXmosFirmware=Export &XMOS firmware"}
                              << QStringList{"miForceLocalDatabase", "miExportControllerFirmware",
                                             "miExportDspFirmware", "miExportXmosFirmware"}
                              << QStringList{};
    // The items are checked although the menu itself stays out of the menu bar until the superuser
    // mode is on.
    QTest::newRow("Tools") << "miTools"
                           << "&Tools"
                           << QStringList{"miSwitchToBootloader=Switch to &Bootloader",
                                          "miSwitchToApplication=Switch to &Application",
                                          "miUseDelay=Use USB &Delay"}
                           << QStringList{} << QStringList{"miUseDelay"};
    QTest::newRow("Help") << "miHelpAndAbout"
                          << "&Help"
                          << QStringList{"miHelp=&Help", "MenuItem4=-",
                                         "miAbout=&About Vendrel ZADIR updater"}
                          << QStringList{} << QStringList{};
}

void TestMainForm::menus() {
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, checked);
    auto W = MakeWindow();
    auto* M = W->findChild<QMenu*>(menu);
    QVERIFY(M);
    QCOMPARE(M->title(), title);
    const QMenuBar* Bar = Control<QMenuBar>(*W, "MenuBar1");
    QVERIFY(Bar->actions().contains(M->menuAction()));
    QCOMPARE(M->menuAction()->isVisible(), menu != "miTools");
    const QList<QAction*> Actions = M->actions();
    // Has to come before the loop, which uses one index for both lists.
    QCOMPARE(Actions.size(), items.size());
    for (int I = 0; I < items.size(); ++I) {
        // The name is what stands before the first equals sign and the text is all that follows
        // it, so "MenuItem2=-" gives "MenuItem2" and "-". A text holding a further equals sign
        // would stay whole.
        const QString Name = items[I].section('=', 0, 0), Text = items[I].section('=', 1);
        QCOMPARE(Actions[I]->objectName(), Name);
        if (Text == "-")
            QVERIFY(Actions[I]->isSeparator());
        else
            QCOMPARE(Actions[I]->text(), Text);
        QCOMPARE(Actions[I]->isEnabled(), !disabled.contains(Name));
        QCOMPARE(Actions[I]->isChecked(), checked.contains(Name));
    }
    // The menu bar keeps the menus in order.
    QStringList Order;
    // Each action of the bar must carry a menu, because its name is read through that pointer
    // without a check.
    for (QAction* A : Bar->actions())
        Order << A->menu()->objectName();
    QCOMPARE(Order, QStringList({"miFile", "miFirmware", "miTools", "miHelpAndAbout"}));
}

// Both dialogs are found by name in a window where no menu item was used, so they have to exist
// from its creation on. The default suffix is what Qt adds to a file name typed without one.
void TestMainForm::fileDialogs() {
    auto W = MakeWindow();
    const QFileDialog* Save = Control<QFileDialog>(*W, "SaveDialog1");
    const QFileDialog* Open = Control<QFileDialog>(*W, "OpenDialog1");
    QCOMPARE(Save->nameFilters(), QStringList({"Logfiles (*.txt)", "All files (*.*)"}));
    QCOMPARE(Save->defaultSuffix(), QString("txt"));
    QCOMPARE(Save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(Open->nameFilters(), QStringList({"Vendrel ZADIR firmware files (*.hex)", "All files (*.*)"}));
    QCOMPARE(Open->defaultSuffix(), QString("hex"));
    QCOMPARE(Open->acceptMode(), QFileDialog::AcceptOpen);
}

void TestMainForm::startWithoutModule() {
    // The database of no model is made by the refresh at the first idle moment, so its arrival shows
    // that the start-up has run its course.
    const QString NoModelDatabase = DataFolder() + "ZadIr/vendreldigin.vdl";
    // A file left by an earlier test would end the wait below at once, before this window's
    // start-up has done anything.
    QFile::remove(NoModelDatabase);
    auto W = MakeWindow();
    // The wait keeps the event loop running, and the idle refresh needs that loop to be reached at
    // all. Every check below depends on this refresh having happened.
    QTRY_VERIFY(QFileInfo::exists(NoModelDatabase));
    QCOMPARE(Control<QLabel>(*W, "lblDeviceStatus")->text(), QString("no device attached"));
    QCOMPARE(Control<QGroupBox>(*W, "gbLog")->title(), QString("Update"));
    // The idle refresh reads the database without redrawing the versions.
    QCOMPARE(Control<QLabel>(*W, "LblOriginFirmwareUpdate")->text(),
             QString("No firmware versions available"));
    QVERIFY(!Control<QPushButton>(*W, "bUpdate")->isEnabled());
    QVERIFY(!ToolsVisible(*W));
    // Why the server's database did not come (no server answers on port 9), and what to do.
    const QStringList Log = LogLines(*W);
    // Exactly two lines, counted before first() and last() are used, so an empty log fails here
    // instead of being read.
    QCOMPARE(Log.size(), 2);
    QVERIFY2(
        Log.first().startsWith("Web database not available: https://127.0.0.1:9/ZadIr/vendreldigin.vdl: "),
        qPrintable(Log.first()));
    QCOMPARE(Log.last(), QString("Connect the ZADIR module over USB"));
    // The program log was opened in the data folder and holds no disconnection.
    QVERIFY(QDir(DataFolder()).exists());
    QFile File(DataFolder() + "vendrellog.txt");
    QVERIFY(File.open(QIODevice::ReadOnly));
    const QString Content = QString::fromUtf8(File.readAll());
    QVERIFY(Content.contains(">> Log opened"));
    // The start-up runs the detach handling to put the controls into their idle state; this makes
    // sure that it does not log a module as gone that never was there.
    QVERIFY(!Content.contains("disconnected"));
}

// The delay is 5 unless a word DELAY, in either case, is followed by a number. The mode word turns
// the superuser mode on, just as when it is typed.
void TestMainForm::options_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("msec");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("superUser");
    QTest::newRow("none") << QStringList{} << false << 5 << false;
    QTest::newRow("usemsec lower case") << QStringList{"usemsec"} << true << 5 << false;
    QTest::newRow("DELAY last") << QStringList{"DELAY"} << false << 5 << false;
    // The word after DELAY is no number, so the delay stays at 5.
    QTest::newRow("DELAY no number") << QStringList{"DELAY", "fast"} << false << 5 << false;
    QTest::newRow("DELAY 20") << QStringList{"DELAY", "20"} << false << 20 << false;
    QTest::newRow("delay with blanks") << QStringList{"delay", " 7 "} << false << 7 << false;
    QTest::newRow("last DELAY wins") << QStringList{"DELAY", "9", "DELAY", "12"} << false << 12 << false;
    QTest::newRow("mode word") << QStringList{ZADIR_SUPERUSER_WORD_FOR_TESTS} << false << 5 << true;
    // Each occurrence switches the mode, so the second one turns it off again.
    QTest::newRow("mode word twice") << QStringList{ZADIR_SUPERUSER_WORD_FOR_TESTS,
                                                    ZADIR_SUPERUSER_WORD_FOR_TESTS}
                                     << false << 5 << false;
    QTest::newRow("unknown words ignored")
        << QStringList{"--verbose", "DELAY", "x", "USEMSEC"} << true << 5 << false;
}

// The delay item is tried in the superuser mode. The word is typed only if the options did not
// turn the mode on already, since typing it then would turn it off.
void TestMainForm::options() {
    QFETCH(QStringList, params);
    QFETCH(bool, msec);
    QFETCH(int, delay);
    QFETCH(bool, superUser);
    // The delay is a global that outlives the window. Setting it before the window is made keeps a
    // value such as the 20 of one row from passing for the default in the next, even if that row
    // failed before reaching the reset at the end.
    CommandDelayMs = 5;
    auto W = MakeWindow(params);
    QCOMPARE(ProgramLog->UseMsec(), msec);
    QCOMPARE(int(CommandDelayMs), delay);
    QCOMPARE(ToolsVisible(*W), superUser);
    // The delay item switches between no delay and the one the options chose.
    if (!superUser)
        TypeWord(*W, kSuperUser);
    QAction* UseDelay = MenuAction(*W, "miUseDelay");
    // The item starts checked, so the first trigger clears it and the second sets it again. In the
    // row "DELAY 20" the delay goes from 20 to 0 and back to 20, not to the default of 5.
    UseDelay->trigger();
    QCOMPARE(int(CommandDelayMs), 0);
    UseDelay->trigger();
    QCOMPARE(int(CommandDelayMs), delay);
    CommandDelayMs = 5;
}

void TestMainForm::typedWords() {
    auto W = MakeWindow();
    const QString Word = kSuperUser;
    // Menu and boxes must agree. The window starts in neither of the two states, with the menu
    // hidden but the boxes enabled, so these helpers only fit once the word has been typed.
    auto SuperUser = [&W] { return ToolsVisible(*W) && InstallBoxesEnabled(*W, true); };
    auto PlainUser = [&W] { return !ToolsVisible(*W) && InstallBoxesEnabled(*W, false); };
    // The boxes start enabled; leaving the mode disables them.
    QVERIFY(!ToolsVisible(*W));
    TypeWord(*W, Word);
    QVERIFY(SuperUser());
    TypeWord(*W, Word);
    QVERIFY(PlainUser());
    // A typo corrected with Backspace still matches; upper case matches too.
    QTest::keyClicks(W.get(), Word.left(2) + "x");
    // Removes the wrong third character, so that the rest of the word typed next completes it.
    QTest::keyClick(W.get(), Qt::Key_Backspace);
    QTest::keyClicks(W.get(), Word.mid(2));
    QTest::keyClick(W.get(), Qt::Key_Return);
    QVERIFY(SuperUser());
    TypeWord(*W, Word.toUpper());
    QVERIFY(PlainUser());
    // Characters typed before the word without a Return spoil it; the Return forgets them.
    TypeWord(*W, "z" + Word);
    // The mode was off before the spoilt word, so a match would have turned it on.
    QVERIFY(PlainUser());
    // Backspace on nothing is harmless.
    QTest::keyClick(W.get(), Qt::Key_Backspace);
    // Matches only if the Return after the spoilt word emptied what was typed; otherwise the old
    // characters would still stand in front.
    TypeWord(*W, Word);
    QVERIFY(SuperUser());
}

void TestMainForm::modesTogether_data() {
    QTest::addColumn<QString>("partnerWord");
    QTest::addColumn<bool>("moduleBoxes"); // controller, DSP, XMOS checked when the mode turns on
    // With the first word the mode checks the module's own boxes and clears those of the PWMDAC;
    // with the second it does the reverse.
    QTest::newRow("partner ZADIR") << QString(ZADIR_ORVAN_ZADIR_WORD_FOR_TESTS) << true;
    QTest::newRow("partner DAC") << QString(ZADIR_ORVAN_DAC_WORD_FOR_TESTS) << false;
}

void TestMainForm::modesTogether() {
    QFETCH(QString, partnerWord);
    QFETCH(bool, moduleBoxes);
    auto W = MakeWindow();
    // The boxes are split by whether their target belongs to the PWMDAC, because the two groups
    // always get opposite values in these modes.
    QList<QCheckBox*> ModuleSide, DacSide;
    for (TTarget Target : ImageTargets)
        (TargetInfo(Target).PwmDac ? DacSide : ModuleSide) << Box(*W, TargetWidgets(Target).InstallBox);
    // A click on a disabled box does nothing, so the superuser mode comes first, in which all the
    // boxes are enabled.
    TypeWord(*W, kSuperUser);
    // Clicks set the opposite choice, so the mode has to change every box.
    for (QCheckBox* Box : ModuleSide)
        if (Box->isChecked() == moduleBoxes)
            Box->click();
    // With moduleBoxes true the PWMDAC boxes should end up cleared, so those that are clear now
    // get checked first. Without this the test would also pass for a mode that never touches them.
    for (QCheckBox* Box : DacSide)
        if (Box->isChecked() != moduleBoxes)
            Box->click();
    TypeWord(*W, partnerWord);
    // The partner mode takes precedence: the menu goes and the boxes are locked although the
    // superuser mode was never left.
    QVERIFY(!ToolsVisible(*W));
    for (QCheckBox* Box : ModuleSide) {
        QVERIFY(!Box->isEnabled());
        QCOMPARE(Box->isChecked(), moduleBoxes);
    }
    for (QCheckBox* Box : DacSide) {
        QVERIFY(!Box->isEnabled());
        QCOMPARE(Box->isChecked(), !moduleBoxes);
    }
    // Typed again, the word ends the partner mode and the superuser mode returns without its own
    // word. The boxes keep the values the partner mode gave them; the earlier clicks are not
    // restored.
    TypeWord(*W, partnerWord);
    QVERIFY(ToolsVisible(*W));
    for (QCheckBox* Box : ModuleSide) {
        QVERIFY(Box->isEnabled());
        QCOMPARE(Box->isChecked(), moduleBoxes);
    }
    for (QCheckBox* Box : DacSide) {
        QVERIFY(Box->isEnabled());
        QCOMPARE(Box->isChecked(), !moduleBoxes);
    }
}

void TestMainForm::attachAndDetach() {
    zadirsim::ModuleConfig Config;
    Config.product = L"Vendrel ZADIR";
    Config.serial = L"ZD1A0042";
    // Plugged in before the window exists, so this covers a module that is already there at
    // start-up.
    const auto Id = zadirsim::Plug(Config);
    auto W = MakeWindow();
    const QGroupBox* LogGroup = Control<QGroupBox>(*W, "gbLog");
    const QLabel* Status = Control<QLabel>(*W, "lblDeviceStatus");
    // Only the title is waited for. The log line, the menu item, the bar and the status are then
    // checked at once, so the attach handling must have set them by the time the title is seen.
    QTRY_COMPARE_WITH_TIMEOUT(LogGroup->title(), QString("Update Vendrel Pelvar ZADIR [ZD1A0042]"), 3000);
    QVERIFY(LogLines(*W).contains("Vendrel Pelvar ZADIR [ZD1A0042] connected"));
    QVERIFY(MenuAction(*W, "miExportControllerFirmware")->isEnabled());
    QVERIFY(Control<QProgressBar>(*W, "pbCollectData")->isVisible());
    QCOMPARE(Status->text(), QString("collecting data..."));
    zadirsim::Unplug(Id);
    QTRY_COMPARE_WITH_TIMEOUT(LogGroup->title(), QString("Update"), 3000);
    // This line carries the product name from the configuration, while the line at the attach also
    // has the model name in it.
    QVERIFY(LogLines(*W).contains("Vendrel ZADIR [ZD1A0042] disconnected"));
    QCOMPARE(Status->text(), QString("no device attached"));
    QVERIFY(!MenuAction(*W, "miExportControllerFirmware")->isEnabled());
    QVERIFY(!Control<QPushButton>(*W, "bUpdate")->isEnabled());
}

void TestMainForm::bootloaderQueryAnswer() {
    // A module in its bootloader without an application, as the first answers below report it, so that
    // the read after the countdown would agree with them.
    zadirsim::ModuleConfig Config;
    Config.bootloader = true;
    Config.applicationPresent = false;
    const auto Id = zadirsim::Plug(Config);
    auto W = MakeWindow();
    const QLabel* Status = Control<QLabel>(*W, "lblDeviceStatus");
    const QPushButton* SwitchButton = Control<QPushButton>(*W, "bSwitchToApplication");
    const QGroupBox* DeviceGroup = Control<QGroupBox>(*W, "gbAttachedDevice");
    // The blank before the word keeps "disconnected" from matching, so exactly one attach is
    // counted.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*W).filter(" connected").size() == 1, 3000);

    // Answers that no command asked for are shown as the answers to a query are.
    zadirsim::InjectReport(Id, QueryAnswer(true, 0x0102, false));
    QTRY_COMPARE(Status->text(), QString("bootloader running (v1.2)"));
    // With no application in the module there is nothing to switch to. isHidden() looks at the
    // button's own flag and not at its parents.
    QVERIFY(SwitchButton->isHidden());
    QCOMPARE(LogLines(*W).last(), QString("No application firmware found"));
    // The caption starts with a word, not with a blank.
    QCOMPARE(DeviceGroup->title(), QString("Bootloader firmware versions"));
    zadirsim::InjectReport(Id, QueryAnswer(true, 0x0102, true));
    // Waits for the log and not for the status, whose text is the same for this answer as for the
    // one before and would let the wait end too early.
    QTRY_COMPARE(LogLines(*W).last(), QString("Bootable application firmware found"));
    QVERIFY(!SwitchButton->isHidden());
    zadirsim::InjectReport(Id, QueryAnswer(false, 0x0102, true));
    QTRY_COMPARE(Status->text(), QString("application running"));
    QVERIFY(SwitchButton->isHidden());
    QCOMPARE(DeviceGroup->title(), QString("Attached device firmware versions"));
    // The two lines come from the two bootloader answers; the answer of a running application must
    // not add a third.
    QCOMPARE(LogLines(*W).filter(" firmware found").size(), 2);
}

// The words of the run's summary and log for each outcome.
void TestMainForm::updateResultTexts() {
    // Signing the application shares its words with programming, and preparing the PWMDAC gives an
    // empty text, so a text does not always lead back to one result.
    const QList<QPair<TUpdateResult, QString>> Table = {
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
    for (const auto& [value, text] : Table)
        QCOMPARE(UpdateResultText(value), text);
}

// The module stays plugged in over all rounds while windows come and go. In rounds 1 and 3 a
// report is injected just before the window is destroyed, so the shutdown is also tried with input
// that has only just arrived.
void TestMainForm::repeatedShutdownWithModule() {
    const auto Id = zadirsim::Plug();
    for (int Round = 0; Round < 4; ++Round) {
        auto W = MakeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*W), 3000);
        // Close while the attach countdown runs and events are still flowing.
        if (Round % 2)
            zadirsim::InjectReport(Id, std::vector<uint8_t>(64, 0x02));
    }
    // Checked outside the loop, once the last window is destroyed: no driver may be left
    // registered and no handle to the module left open.
    QVERIFY(ActiveDriver == nullptr);
    QCOMPARE(zadirsim::OpenHandles(Id), 0);
}

ZADIR_WINDOW_TEST_MAIN(TestMainForm)
#include "test_mainform.moc"
