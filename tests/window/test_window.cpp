// The main window at the keyboard and on the screen: mnemonics, shortcuts, the initial focus, texts
// that keep clear of their neighbours, check boxes that show their choice, the program's icon.
#include "AppTestMain.h"
#include "PresenceRig.h"

#include "app/About.h"
#include "app/BarPainter.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/VendrelZadIr.h"
#include "app/VersionState.h"
#include "app/ZadirStyle.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

using namespace rig;

namespace {

// A window that is the active one, so that its shortcuts and mnemonics reach it.
std::unique_ptr<TfrmMain> ActiveWindow() {
    auto W = StartWindow();
    W->activateWindow();
    if (!QTest::qWaitForWindowActive(W.get()))
        qWarning("the window did not become active");
    return W;
}

// The text as shown: a single "&" only marks the mnemonic.
QString Shown(QString Text) {
    return Text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
}

// The texts that carry a mnemonic in the window: menus and push buttons by object name.
QString MnemonicText(const QWidget& Window, const QString& Name) {
    if (auto* Menu = Window.findChild<QMenu*>(Name))
        return Menu->title();
    if (auto* Button = Window.findChild<QPushButton*>(Name))
        return Button->text();
    return MenuAction(Window, qPrintable(Name))->text();
}

// Pixels of an image region that match.
int Count(const QImage& Image, const QRect& Region, const std::function<bool(QColor)>& Match) {
    int N = 0;
    for (int Y = Region.top(); Y <= Region.bottom(); ++Y)
        for (int X = Region.left(); X <= Region.right(); ++X)
            N += Match(Image.pixelColor(X, Y)) ? 1 : 0;
    return N;
}

int Distance(QColor A, QColor B) {
    return std::abs(A.red() - B.red()) + std::abs(A.green() - B.green()) + std::abs(A.blue() - B.blue());
}

// The inside of a check box's square (within its border), in device pixels of Image.
QRect IndicatorInside(const QCheckBox& Box, const QImage& Image) {
    QStyleOptionButton Option;
    Option.initFrom(&Box);
    const QRect Square = Box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &Option, &Box);
    const qreal Ratio = Image.devicePixelRatio();
    const QRect Device(QPoint(qRound(Square.left() * Ratio), qRound(Square.top() * Ratio)),
                       QSize(qRound(Square.width() * Ratio), qRound(Square.height() * Ratio)));
    // Two device pixels in from each side leave the border and its rounded corners out.
    return Device.adjusted(2, 2, -2, -2);
}

// A database that offers newer firmware than the module carries, with release notes for the bundle.
DatabaseFile NewerDatabase() {
    DatabaseFile File;
    File.versions = {"B001.04.000", "C001.02.005", "D001.01.001",
                     "X002.00.002", "P001.00.003", "W001.00.002"};
    File.infoTitle = "Bundle B001.04.000";
    File.infoLines = {"Faster volume ramp"};
    return File;
}

// A Pelvar module that carries the database's versions, read and shown: Info is available, Update!
// is not.
std::unique_ptr<TfrmMain> UpToDateWindow() {
    DatabaseFile Current;
    Current.infoTitle = "Bundle B001.03.000";
    Current.infoLines = {"Faster volume ramp"};
    WriteLocalDatabase("Pelvar/ZadIr/", Current);
    zadirsim::ModuleConfig Module;
    Module.serial = kPelvarSerial;
    PlugModule(Module, kDatabase);
    auto W = ActiveWindow();
    if (!QTest::qWaitFor([&] { return ModuleShown(*W); }, 5000))
        return W;
    EndCountdown(*W);
    QTest::qWaitFor([&] { return Control<QPushButton>(*W, "bInfoUpdate")->isEnabled(); }, 10000);
    return W;
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void mnemonics_data();
    void mnemonics();
    void mnemonicsDistinct();
    void mnemonicOpensMenu_data();
    void mnemonicOpensMenu();
    void shortcuts_data();
    void shortcuts();
    void initialFocusWithoutUpdate();
    void focusGoesToUpdateWhenItCanRun();
    void enterOnInfo();
    void tabOrder_data();
    void tabOrder();

    void statusLineKeepsClear();
    void statusLineIsNotCut_data();
    void statusLineIsNotCut();
    void versionStateBesideItsColour();
    void disabledInstallBoxesSayWhy();
    void barTextReadsOnFillAndGroove();
    void elidingLabel();
    void buttonsHoldTheirTexts();
    void groupCaptionHasNoLeadingBlank();
    void checkBoxShowsItsChoice_data();
    void checkBoxShowsItsChoice();
    void programIcon();
    void oneProductName();
    void fileDialogStartsInDocuments();
    void fileDialogAfterLastFolderRemoved();

private:
    QStringList FSeen;
    QStringList FOpened;
};

void TestWindow::init() {
    zadirsim::Reset();
    FSeen.clear();
    FOpened.clear();
    SetDialogResponder([this](QDialog& Dialog) {
        FSeen << Dialog.objectName();
        return QDialog::Rejected;
    });
    SetUrlOpener([this](const QUrl& Url) {
        FOpened << Url.toLocalFile();
        return true;
    });
    for (const char* Model : {"ZadIr/", "Pelvar/ZadIr/", "Durnic/ZadIr/"})
        RemoveLocalDatabase(Model);
}

void TestWindow::cleanup() {
    SetDialogResponder({});
    SetUrlOpener({});
    zadirsim::Reset();
}

void TestWindow::mnemonics_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("key");
    auto Row = [](const char* Name, const char* Shown, int Key) { QTest::newRow(Name) << Shown << Key; };
    Row("miFile", "File", Qt::Key_F);
    Row("miImport", "Import firmware", Qt::Key_I);
    Row("miSaveLog", "Save log as", Qt::Key_S);
    Row("miExit", "Exit", Qt::Key_X);
    Row("miFirmware", "Firmware", Qt::Key_R);
    Row("miForceLocalDatabase", "Force use local firmware", Qt::Key_F);
    Row("miSync", "Sync local with web", Qt::Key_S);
    Row("miExportControllerFirmware", "Export controller firmware", Qt::Key_C);
    Row("miExportDspFirmware", "Export DSP firmware", Qt::Key_D);
    Row("miExportXmosFirmware", "Export XMOS firmware", Qt::Key_X);
    Row("miTools", "Tools", Qt::Key_T);
    Row("miSwitchToBootloader", "Switch to Bootloader", Qt::Key_B);
    Row("miSwitchToApplication", "Switch to Application", Qt::Key_A);
    Row("miUseDelay", "Use USB Delay", Qt::Key_D);
    Row("miHelpAndAbout", "Help", Qt::Key_H);
    Row("miHelp", "Help", Qt::Key_H);
    Row("miAbout", "About Vendrel ZADIR updater", Qt::Key_A);
    Row("bSwitchToApplication", "Switch to  app", Qt::Key_S);
    Row("bInfoUpdate", "Info", Qt::Key_I);
    Row("bUpdate", "Update!", Qt::Key_U);
}

void TestWindow::mnemonics() {
    QFETCH(QString, shown);
    QFETCH(int, key);
    auto W = StartWindow();
    const QString Text = MnemonicText(*W, QTest::currentDataTag());
    QCOMPARE(Shown(Text), shown);
    QCOMPARE(QKeySequence::mnemonic(Text), QKeySequence(Qt::ALT | Qt::Key(key)));
}

// Within one menu, and among the menus and buttons of the window, no two share a key.
void TestWindow::mnemonicsDistinct() {
    auto W = StartWindow();
    QList<QPair<QString, QStringList>> Scopes;
    QStringList WindowTexts;
    for (QAction* Title : Control<QMenuBar>(*W, "MenuBar1")->actions()) {
        WindowTexts << Title->text();
        QStringList Items;
        for (QAction* Item : Title->menu()->actions())
            if (!Item->isSeparator())
                Items << Item->text();
        Scopes << qMakePair(Title->menu()->objectName(), Items);
    }
    for (QPushButton* Button : W->findChildren<QPushButton*>())
        if (Button->window() == W.get())
            WindowTexts << Button->text();
    Scopes << qMakePair(QStringLiteral("window"), WindowTexts);
    for (const auto& [Scope, Texts] : Scopes) {
        QMap<QKeySequence, QString> Taken;
        for (const QString& Text : Texts) {
            const QKeySequence Key = QKeySequence::mnemonic(Text);
            QVERIFY2(!Key.isEmpty(), qPrintable(Scope + ": no mnemonic in " + Text));
            QVERIFY2(!Taken.contains(Key), qPrintable(Scope + ": " + Text + " and " + Taken.value(Key)));
            Taken.insert(Key, Text);
        }
    }
}

void TestWindow::mnemonicOpensMenu_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << "miFile";
    QTest::newRow("Alt+R") << int(Qt::Key_R) << "miFirmware";
    QTest::newRow("Alt+H") << int(Qt::Key_H) << "miHelpAndAbout";
}

void TestWindow::mnemonicOpensMenu() {
    QFETCH(int, key);
    QFETCH(QString, menu);
    auto W = ActiveWindow();
    auto* Menu = Control<QMenu>(*W, qPrintable(menu));
    QVERIFY(!Menu->isVisible());
    QTest::keyClick(W.get(), Qt::Key(key), Qt::AltModifier);
    QTRY_VERIFY(Menu->isVisible());
    QTest::keyClick(Menu, Qt::Key_Escape);
    QTRY_VERIFY(!Menu->isVisible());
}

void TestWindow::shortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("action");
    QTest::newRow("Ctrl+S: save log") << int(Qt::Key_S) << int(Qt::ControlModifier) << "miSaveLog";
    QTest::newRow("F1: help") << int(Qt::Key_F1) << int(Qt::NoModifier) << "miHelp";
    QTest::newRow("Ctrl+Q: exit") << int(Qt::Key_Q) << int(Qt::ControlModifier) << "miExit";
}

void TestWindow::shortcuts() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, action);
    auto W = ActiveWindow();
    // The database check of the first idle moment makes the folder that the help document lies in.
    const QString Help = DatabaseFolder("ZadIr/") + "help.pdf";
    QTRY_VERIFY(QFileInfo::exists(DatabaseFolder("ZadIr/") + "vendreldigin.vdl"));
    QVERIFY(WriteFile(Help, "%PDF-1.4"));
    QSignalSpy Triggered(MenuAction(*W, qPrintable(action)), &QAction::triggered);

    QTest::keyClick(W.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(Triggered.count(), 1);
    // What the command does shows: the save dialog, the help document, the window gone.
    QCOMPARE(FSeen, action == "miSaveLog" ? QStringList{"SaveDialog1"} : QStringList{});
    QCOMPARE(FOpened, action == "miHelp" ? QStringList{QFileInfo(Help).absoluteFilePath()} : QStringList{});
    QCOMPARE(W->isVisible(), action != "miExit");
}

// With a module that is up to date, Update! cannot run but the release notes make Info available.
// The focus is on no control, also when the window becomes active again, so a stray key presses
// nothing.
void TestWindow::initialFocusWithoutUpdate() {
    auto W = UpToDateWindow();
    auto* Info = Control<QPushButton>(*W, "bInfoUpdate");
    QVERIFY(ModuleShown(*W));
    QVERIFY(Info->isEnabled());
    QVERIFY(!Control<QPushButton>(*W, "bUpdate")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(W.get()));

    // Another window takes the keyboard for a while and gives it back.
    {
        QWidget Other;
        Other.show();
        Other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Other));
    }
    W->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(W.get()));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(W.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(FSeen.isEmpty());
}

// Once the module's versions are read and Update! can start a run, it has the focus.
void TestWindow::focusGoesToUpdateWhenItCanRun() {
    WriteLocalDatabase("Pelvar/ZadIr/", NewerDatabase());
    zadirsim::ModuleConfig Module;
    Module.serial = kPelvarSerial;
    PlugModule(Module, kDatabase);
    auto W = ActiveWindow();
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*W), 5000);
    EndCountdown(*W);
    auto* Update = Control<QPushButton>(*W, "bUpdate");
    QTRY_VERIFY_WITH_TIMEOUT(Update->isEnabled(), 10000);
    QTRY_COMPARE(QApplication::focusWidget(), Update);
}

// Enter on any focused button of the window presses it, as on Update!: Info shows the notes.
void TestWindow::enterOnInfo() {
    auto W = UpToDateWindow();
    auto* Info = Control<QPushButton>(*W, "bInfoUpdate");
    QVERIFY(ModuleShown(*W));
    QVERIFY(Info->isEnabled());
    QStringList Titles;
    SetDialogResponder([&](QDialog& Dialog) {
        if (auto* Message = qobject_cast<TFrmMessageDialog*>(&Dialog))
            Titles << Message->lblTitle->text();
        return int(QDialog::Rejected);
    });
    // From no control, the first one that takes the focus: the boxes are the super-user's.
    QTest::keyClick(W.get(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Info));
    QTest::keyClick(Info, Qt::Key_Return);
    QTRY_COMPARE(Titles, QStringList{"Bundle B001.03.000"});
}

void TestWindow::tabOrder_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("next");
    const QStringList Order = {
        "bSwitchToApplication", "cbPicInstall", "cbDspInstall", "cbXmosInstall", "cbPWMDACPicInstall",
        "cbPWMDACDspInstall",   "bInfoUpdate",  "bUpdate",      "mmLog"};
    for (int I = 0; I < Order.size(); ++I) {
        const QString& Next = Order[(I + 1) % Order.size()];
        QTest::newRow(qPrintable(Order[I] + " to " + Next)) << Order[I] << Next;
    }
}

// Tab goes through the window column by column, each from its top down: the module's group, the
// database's, then Update! and the log; Shift+Tab goes back. A Durnic in its bootloader, for the
// super-user, shows every control that takes the focus.
void TestWindow::tabOrder() {
    QFETCH(QString, from);
    QFETCH(QString, next);
    WriteLocalDatabase("Durnic/ZadIr/", NewerDatabase());
    zadirsim::ModuleConfig Module;
    Module.serial = kDurnicSerial;
    Module.bootloader = true;
    PlugModule(Module, kDatabase);
    auto W = StartWindow({ZADIR_SUPERUSER_WORD_FOR_TESTS});
    W->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(W.get()));
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*W), 5000);
    EndCountdown(*W);
    QTRY_VERIFY_WITH_TIMEOUT(Control<QPushButton>(*W, "bInfoUpdate")->isEnabled(), 10000);
    QTRY_VERIFY(Control<QPushButton>(*W, "bSwitchToApplication")->isVisible());
    for (QCheckBox* Box : InstallBoxes(*W))
        QVERIFY2(Box->isVisible() && Box->isEnabled(), qPrintable(Box->objectName()));
    QVERIFY(Control<QPushButton>(*W, "bUpdate")->isEnabled());

    auto* From = Control<QWidget>(*W, qPrintable(from));
    From->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), From);
    QTest::keyClick(From, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control<QWidget>(*W, qPrintable(next)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), From);
}

// The status line never runs under the countdown bar or the switch button: it is cut with an
// ellipsis instead, and its tooltip holds the whole text.
void TestWindow::statusLineKeepsClear() {
    zadirsim::ModuleConfig Module;
    Module.bootloader = true;
    const zadirsim::ModuleId Id = PlugModule(Module, kDatabase);
    auto W = StartWindow();
    auto* Status = Control<QLabel>(*W, "lblDeviceStatus");
    auto* Bar = Control<QProgressBar>(*W, "pbCollectData");
    auto* Switch = Control<QPushButton>(*W, "bSwitchToApplication");
    auto Whole = [&] { return Status->width() >= Status->fontMetrics().horizontalAdvance(Status->text()); };
    auto Check = [&](QWidget* Neighbour) {
        QVERIFY2(Status->geometry().right() < Neighbour->x(),
                 qPrintable(QString("%1 ends at %2").arg(Status->text()).arg(Status->geometry().right())));
        QVERIFY2(Whole() || Status->toolTip() == Status->text(), qPrintable(Status->text()));
    };
    QTRY_VERIFY_WITH_TIMEOUT(Bar->isVisible(), 5000);
    Check(Bar);
    EndCountdown(*W);
    QTRY_VERIFY(Switch->isVisible());
    QTRY_VERIFY(!Bar->isVisible());
    QVERIFY(Status->text().startsWith("bootloader running"));
    Check(Switch);
    // Where nothing stands beside it the whole text shows, without a tooltip of its own.
    zadirsim::Unplug(Id);
    QTRY_COMPARE(Status->text(), QString("no device attached"));
    QVERIFY(Whole());
    QVERIFY(Status->toolTip().isEmpty());
}

void TestWindow::statusLineIsNotCut_data() {
    QTest::addColumn<QString>("status");
    for (const char* Status : {"device reboot...", "prepare update...", "collect PWMDAC data...",
                               "update in progress...", "collecting data...", "no device attached",
                               "module restarting...", "bootloader running (v12.34)", "application running"})
        QTest::newRow(Status) << QString(Status);
}

// Every status text shows whole while the countdown runs beside it: the countdown gives up width
// from its left, keeps its right end, and never lies under the text.
void TestWindow::statusLineIsNotCut() {
    QFETCH(QString, status);
    PlugModule(zadirsim::ModuleConfig(), kDatabase);
    auto W = StartWindow();
    auto* Status = Control<TElidingLabel>(*W, "lblDeviceStatus");
    auto* Bar = Control<QProgressBar>(*W, "pbCollectData");
    const QRect Home = Bar->geometry();
    QTRY_VERIFY_WITH_TIMEOUT(Bar->isVisible(), 5000);
    // The window's own label, given each text that the window shows in it.
    Status->setText(status);
    QVERIFY2(!Status->Elided(), qPrintable(Status->text()));
    QVERIFY2(Status->width() >= Status->sizeHint().width(),
             qPrintable(QString("%1 < %2").arg(Status->width()).arg(Status->sizeHint().width())));
    QVERIFY2(Status->geometry().right() < Bar->x(), qPrintable(QString("%1 ends at %2, the bar starts at %3")
                                                                   .arg(status)
                                                                   .arg(Status->geometry().right())
                                                                   .arg(Bar->x())));
    QCOMPARE(Bar->geometry().right(), Home.right());
    QVERIFY(Bar->width() >= 20);
    // Once the countdown is over the bar goes back to its place.
    EndCountdown(*W);
    QTRY_VERIFY(!Bar->isVisible());
    QCOMPARE(Bar->geometry(), Home);
}

// Each of the module's versions shows its state beside its colour: a mark after the version (drawn,
// in the version's colour, clear of the install box) and a word in its tooltip and its
// accessible name. Current, outdated and unknown each have their own.
void TestWindow::versionStateBesideItsColour() {
    DatabaseFile File;
    File.versions[tgXmos] = QString(); // nothing to judge the module's XMOS by
    WriteLocalDatabase("Pelvar/ZadIr/", File);
    Versions Module = kDatabase;
    Module[tgController] = "C001.02.003"; // older than the database's C001.02.004
    PlugModule(zadirsim::ModuleConfig(), Module);
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    const QMap<TTarget, TTargetStatus> Expected = {{tgBundle, TTargetStatus::Current},
                                                   {tgController, TTargetStatus::Outdated},
                                                   {tgDsp, TTargetStatus::Current},
                                                   {tgXmos, TTargetStatus::Unknown}};
    QSet<QString> Marks;
    for (auto It = Expected.cbegin(); It != Expected.cend(); ++It) {
        auto* Label = static_cast<TKvoLabel*>(DeviceLabel(*W, It.key()));
        const TStateLook Look = VersionStateLook(It.value());
        const QString Word = VersionStateWord(It.value());
        QTRY_COMPARE(Label->StateWord(), Word);
        QVERIFY2(Label->accessibleName().endsWith(Word), qPrintable(Label->accessibleName()));
        QCOMPARE(Label->text(), Module[It.key()]);
        QCOMPARE(TextColor(*Label), Look.Colour);
        QCOMPARE(Label->Mark(), Look.Mark);
        QVERIFY2(Label->toolTip().startsWith(Word), qPrintable(Label->toolTip()));
        QVERIFY(Label->width() >= Label->sizeHint().width());
        if (It.key() != tgBundle)
            QVERIFY(Label->geometry().right() < InstallBox(*W, It.key())->x());
        // The mark is drawn after the version, in the version's colour.
        const QImage Image = Label->grab().toImage();
        const int After =
            qRound((Label->fontMetrics().horizontalAdvance(Label->text()) + 2) * Image.devicePixelRatio());
        const int Ink = Count(Image, QRect(After, 0, Image.width() - After, Image.height()),
                              [&](QColor C) { return Distance(C, Look.Colour) < 90; });
        QVERIFY2(Ink >= 3, qPrintable(QString("%1: %2").arg(Label->objectName()).arg(Ink)));
        Marks << Label->Mark();
    }
    // Each state its own mark, the one left half written too.
    QCOMPARE(Marks.size(), 3);
    QVERIFY(!Marks.contains(VersionStateLook(TTargetStatus::InBetween).Mark));
    // Without a module the placeholders carry no state.
    zadirsim::Reset();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceLabel(*W, tgController)->text(), QString("..."), 5000);
    for (QLabel* Label : DeviceLabels(*W)) {
        QCOMPARE(static_cast<TKvoLabel*>(Label)->Mark(), QString());
        QCOMPARE(static_cast<TKvoLabel*>(Label)->StateWord(), QString());
    }
}

// Outside super-user mode the program chooses the targets: the boxes are disabled, look it (their
// captions in the disabled grey, not in the choice's colours) and say so in their tooltip. In
// super-user mode they are live again.
void TestWindow::disabledInstallBoxesSayWhy() {
    WriteLocalDatabase("Pelvar/ZadIr/", DatabaseFile());
    Versions Module = kDatabase;
    Module[tgController] = "C001.02.003";
    PlugModule(zadirsim::ModuleConfig(), Module);
    auto W = StartWindow();
    QVERIFY(WaitForReads(*W, 1));
    const auto Ink = [](QCheckBox* Box, const QColor& Colour) {
        const QImage Image = Box->grab().toImage();
        return Count(Image, Image.rect(), [&](QColor C) { return Distance(C, Colour) < 60; });
    };
    const QList<QCheckBox*> Shown = {InstallBox(*W, tgController), InstallBox(*W, tgDsp),
                                     InstallBox(*W, tgXmos)};
    for (QCheckBox* Box : Shown) {
        QTRY_VERIFY(Box->isVisible());
        QVERIFY(!Box->isEnabled());
        QCOMPARE(Box->toolTip(), QString("chosen automatically"));
        QVERIFY2(Ink(Box, ZadirDisabledText) > 20, qPrintable(Box->objectName()));
        QCOMPARE(Ink(Box, ZadirLimeGreen) + Ink(Box, ZadirOrange), 0);
    }
    W->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(W.get()));
    QTest::keyClicks(W.get(), ZADIR_SUPERUSER_WORD_FOR_TESTS);
    QTest::keyClick(W.get(), Qt::Key_Return);
    for (QCheckBox* Box : Shown) {
        QTRY_VERIFY(Box->isEnabled());
        QCOMPARE(Box->toolTip(), QString());
        QVERIFY2(Ink(Box, TextColor(*Box)) > 20, qPrintable(Box->objectName()));
    }
}

// A bar's text is dark where it stands on the fill and light where it stands on the groove: no light
// text on the orange.
void TestWindow::barTextReadsOnFillAndGroove() {
    QWidget Holder;
    QProgressBar Bar(&Holder);
    Bar.setGeometry(0, 0, 400, 22);
    Bar.setRange(0, 100);
    Bar.setValue(50);
    Bar.setAlignment(Qt::AlignCenter);
    Bar.setFormat("MMMMMMMMMMMMMMMMMMMMMMMM %p%");
    PaintBarTextInTwoColours(Bar);
    Holder.resize(400, 22);
    Holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Holder));
    QCOMPARE(Bar.text(), QString("MMMMMMMMMMMMMMMMMMMMMMMM 50%"));
    const QImage Image = Bar.grab().toImage();
    const int Half = Image.width() / 2;
    // Inside the frame, away from the edge between fill and groove.
    const QRect Fill(3, 3, Half - 8, Image.height() - 6);
    const QRect Groove(Half + 5, 3, Image.width() - Half - 8, Image.height() - 6);
    const auto Near = [](const QColor& Colour) {
        return [Colour](QColor C) { return Distance(C, Colour) < 60; };
    };
    QVERIFY(Count(Image, Fill, Near(ZadirDarkOrange)) > Fill.width() * Fill.height() / 3);
    QVERIFY(Count(Image, Fill, Near(ZadirOnAccent)) > 20);
    QCOMPARE(Count(Image, Fill, Near(ZadirText)), 0);
    QVERIFY(Count(Image, Groove, Near(ZadirText)) > 20);
}

// A label that keeps left of its neighbours: cut while one of them shows, whole when none does.
void TestWindow::elidingLabel() {
    QWidget Parent;
    Parent.resize(600, 40);
    TElidingLabel Label(&Parent);
    Label.move(10, 10);
    QWidget Near(&Parent), Far(&Parent);
    Near.setGeometry(120, 10, 40, 16);
    Far.setGeometry(200, 10, 40, 16);
    Label.KeepLeftOf({&Near, &Far}, 6);
    const QString Text = "a status text much longer than the room beside it";
    Label.setText(Text);
    Parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Parent));
    QCOMPARE(Label.geometry().right(), 120 - 6 - 1);
    QVERIFY(Label.Elided());
    QCOMPARE(Label.toolTip(), Text);
    QCOMPARE(Label.text(), Text);
    // Something is drawn, and nothing right of the room.
    const QImage Image = Parent.grab().toImage();
    const QColor Ground = Image.pixelColor(0, 0);
    QVERIFY(Count(Image, Label.geometry(), [&](QColor C) { return Distance(C, Ground) > 100; }) > 20);
    QCOMPARE(Count(Image, QRect(114, 10, 6, 16), [&](QColor C) { return Distance(C, Ground) > 100; }), 0);

    Near.hide();
    QCOMPARE(Label.geometry().right(), 200 - 6 - 1);
    Far.hide();
    QVERIFY(!Label.Elided());
    QVERIFY(Label.width() >= Label.fontMetrics().horizontalAdvance(Text));
    QVERIFY(Label.toolTip().isEmpty());
    // A tooltip set by others is left alone.
    Label.setToolTip("set elsewhere");
    Label.setText("short");
    QCOMPARE(Label.toolTip(), QString("set elsewhere"));
}

// Every button is wide enough for its text as the style draws it, padding and border included.
void TestWindow::buttonsHoldTheirTexts() {
    auto W = StartWindow();
    for (QPushButton* Button : W->findChildren<QPushButton*>()) {
        if (Button->window() != W.get())
            continue;
        QVERIFY2(Button->sizeHint().width() <= Button->width(),
                 qPrintable(QString("%1 needs %2, has %3")
                                .arg(Button->objectName())
                                .arg(Button->sizeHint().width())
                                .arg(Button->width())));
    }
}

// The bootloader's caption starts with a word; and a caption given with a blank in front is drawn
// as the caption without it.
void TestWindow::groupCaptionHasNoLeadingBlank() {
    zadirsim::ModuleConfig Module;
    Module.bootloader = true;
    PlugModule(Module, kDatabase);
    auto W = StartWindow();
    auto* Group = Control<QGroupBox>(*W, "gbAttachedDevice");
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*W), 5000);
    EndCountdown(*W);
    QTRY_COMPARE(Group->title(), QString("Bootloader firmware versions"));
    const QRect Caption(0, 0, Group->width(), 16);
    Group->setTitle(" firmware versions");
    const QImage Shown = Group->grab(Caption).toImage();
    Group->setTitle("firmware versions");
    QCOMPARE(Group->grab(Caption).toImage(), Shown);
}

void TestWindow::checkBoxShowsItsChoice_data() {
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

// A ticked box shows a tick, a shape inside its square, not a square filled with a colour; an
// unticked one shows its square empty.
void TestWindow::checkBoxShowsItsChoice() {
    QFETCH(bool, enabled);
    QWidget Holder;
    TKvoCheckBox Box("Install", &Holder);
    Box.setProperty("installBox", true);
    Box.setGeometry(0, 0, 192, 19);
    Box.setEnabled(enabled);
    Holder.resize(200, 24);
    Holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Holder));

    const QImage Empty = Box.grab().toImage();
    Box.setChecked(true);
    const QImage Ticked = Box.grab().toImage();
    const QRect Inside = IndicatorInside(Box, Empty);
    QVERIFY(Inside.width() >= 5 && Inside.height() >= 5);
    const int Area = Inside.width() * Inside.height();

    // Empty: one colour throughout.
    const QColor Ground = Empty.pixelColor(Inside.center());
    QCOMPARE(Count(Empty, Inside, [&](QColor C) { return Distance(C, Ground) > 40; }), 0);
    // Ticked: the mark covers part of the inside and leaves the rest as the empty box is.
    const int Marked = Count(Ticked, Inside, [&](QColor C) { return Distance(C, Ground) > 90; });
    QVERIFY2(Marked >= Area / 10 && Marked <= Area * 6 / 10,
             qPrintable(QString("%1 of %2 pixels marked").arg(Marked).arg(Area)));
    const int Unchanged = Count(Ticked, Inside, [&](QColor C) { return Distance(C, Ground) <= 40; });
    QVERIFY2(Unchanged >= Area * 3 / 10, qPrintable(QString("%1 of %2 unmarked").arg(Unchanged).arg(Area)));
}

// The window carries the program's icon, and the desktop entry that the program names its windows
// after exists and names the same icon.
void TestWindow::programIcon() {
    auto W = StartWindow();
    const QImage Icon = W->windowIcon().pixmap(64, 64).toImage();
    QVERIFY(!Icon.isNull());
    QVERIFY(Count(Icon, Icon.rect(),
                  [](QColor C) { return C.red() > 200 && C.green() > 100 && C.blue() < 80; }) > 50);
    const QString Entry =
        QStringLiteral(ZADIR_SOURCE_DIR "/packaging/") + QLatin1String(ZadirDesktopFileName) + ".desktop";
    QVERIFY2(QFileInfo::exists(Entry), qPrintable(Entry));
    QSettings Desktop(Entry, QSettings::IniFormat);
    QCOMPARE(Desktop.value("Desktop Entry/Icon").toString(), QString::fromLatin1(ZadirDesktopFileName));
}

// The product has one name wherever a user meets it: the window's title, its menu, the About window
// and the desktop entry.
void TestWindow::oneProductName() {
    const QString Name = "Vendrel ZADIR updater";
    auto W = StartWindow();
    QCOMPARE(W->windowTitle(), Name);
    QCOMPARE(Shown(MenuAction(*W, "miAbout")->text()), "About " + Name);
    TAboutForm About(W.get(), 2.017, 2.017);
    QCOMPARE(About.windowTitle(), "About " + Name);
    QCOMPARE(About.Label1->text() + ' ' + About.Label2->text(), Name);
    QSettings Desktop(QStringLiteral(ZADIR_SOURCE_DIR "/packaging/") + QLatin1String(ZadirDesktopFileName) +
                          ".desktop",
                      QSettings::IniFormat);
    QCOMPARE(Desktop.value("Desktop Entry/Name").toString(), Name);
}

ZADIR_WINDOW_TEST_MAIN(TestWindow)
// On a new account the documents folder is made by the window's start-up, after its dialogs: they
// still start in it.
void TestWindow::fileDialogStartsInDocuments() {
    const QString Documents =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath();
    QDir(Documents).removeRecursively();
    QVERIFY(!QFileInfo::exists(Documents));
    QString Seen;
    SetDialogResponder([&](QDialog& Dialog) {
        if (auto* Files = qobject_cast<QFileDialog*>(&Dialog))
            Seen = QDir(Files->directory()).absolutePath();
        return int(QDialog::Rejected);
    });
    auto W = StartWindow();
    QVERIFY(QFileInfo(Documents).isDir());
    MenuAction(*W, "miSaveLog")->trigger();
    QCOMPARE(Seen, Documents);
}

// Once the folder of the last file is gone, the dialog opens in the nearest folder that is there.
void TestWindow::fileDialogAfterLastFolderRemoved() {
    QTemporaryDir Work;
    const QString Gone = Work.filePath("gone/deeper");
    QVERIFY(QDir().mkpath(Gone));
    QString Choose = Gone + "/saved.txt";
    QString Seen;
    SetDialogResponder([&](QDialog& Dialog) {
        auto* Files = qobject_cast<QFileDialog*>(&Dialog);
        if (!Files)
            return int(mrNo);
        Seen = QDir(Files->directory()).absolutePath();
        if (Choose.isEmpty())
            return int(QDialog::Rejected);
        Files->selectFile(Choose);
        return int(QDialog::Accepted);
    });
    auto W = StartWindow();
    MenuAction(*W, "miSaveLog")->trigger();
    QVERIFY(QFileInfo::exists(Choose));
    QVERIFY(QDir(Work.filePath("gone")).removeRecursively());
    Choose.clear();
    MenuAction(*W, "miSaveLog")->trigger();
    QCOMPARE(Seen, QDir(Work.path()).absolutePath());
}

#include "test_window.moc"
