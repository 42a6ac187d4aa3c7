// The window at 200 % on a screen too small for it, beside a second, larger screen: it stays on its
// screen with its menus, its content scrolls, and the dialogs open over it on whichever screen it is.
#include "DialogKinds.h"
#include "PresenceRig.h"
#include "ProtocolViolationCheck.h"
#include "SimulatedProgram.h"

#include "app/About.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/WindowPlacement.h"
#include "app/ZadirStyle.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

using namespace rig;

namespace {

// Device pixels; at 200 % the first screen is 640 x 400 and the second 960 x 540 in the window's
// own pixels. The offscreen platform makes the first by name the primary one.
constexpr char kScreens[] =
    R"({"screens": [{"name": "second", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpiX": 96,)"
    R"( "logicalDpiY": 96, "dpr": 1},)"
    R"( {"name": "first", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpiX": 96,)"
    R"( "logicalDpiY": 96, "dpr": 1}]})";

QScreen* Screen(const char* Name) {
    for (QScreen* S : QGuiApplication::screens())
        if (S->name() == QLatin1String(Name))
            return S;
    qFatal("no screen %s", Name);
}

// Where Widget lies in the part of the client area that Area shows.
QRect InViewport(const QScrollArea& Area, const QWidget& Widget) {
    return QRect(Widget.mapTo(Area.viewport(), QPoint(0, 0)), Widget.size());
}

QPoint Centre(const QRect& R) {
    return R.topLeft() + QPoint(R.width() / 2, R.height() / 2);
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { zadirsim::Reset(); }
    void cleanup() {
        SetDialogResponder({});
        zadirsim::Reset();
    }

    void placement_data();
    void placement();
    void windowOnSmallScreen();
    void windowMovedToLargerScreen();
    void dialogsOpenOverTheWindow_data();
    void dialogsOpenOverTheWindow();
};

void TestSmallScreen::placement_data() {
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("at"); // (-1, -1): centred
    QTest::addColumn<QRect>("client");
    const QMargins Frame(4, 30, 4, 4);
    const QPoint Centred(-1, -1);
    QTest::newRow("fits: centred") << QSize(930, 370) << Frame << QRect(0, 0, 1280, 1024) << Centred
                                   << QRect(175, 340, 930, 370);
    QTest::newRow("fits on a second screen with a panel")
        << QSize(930, 370) << Frame << QRect(1280, 32, 1920, 1048) << Centred << QRect(1775, 384, 930, 370);
    QTest::newRow("too wide at 200 %: cut, at the left edge")
        << QSize(930, 370) << Frame << QRect(0, 0, 640, 400) << Centred << QRect(4, 30, 632, 366);
    QTest::newRow("too tall: cut, its title bar on the screen")
        << QSize(930, 370) << Frame << QRect(0, 20, 1280, 300) << Centred << QRect(175, 50, 930, 266);
    QTest::newRow("kept where it is")
        << QSize(930, 370) << Frame << QRect(0, 0, 1280, 1024) << QPoint(100, 80) << QRect(100, 80, 930, 370);
    QTest::newRow("moved back from beyond the left and top")
        << QSize(930, 370) << Frame << QRect(0, 0, 1280, 1024) << QPoint(-290, -10) << QRect(4, 30, 930, 370);
    QTest::newRow("moved back from beyond the right and bottom")
        << QSize(930, 370) << Frame << QRect(0, 0, 1280, 1024) << QPoint(900, 900)
        << QRect(346, 650, 930, 370);
}

void TestSmallScreen::placement() {
    QFETCH(QSize, wanted);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, at);
    QFETCH(QRect, client);
    const QRect Placed = PlaceWindow(wanted, frame, available,
                                     at == QPoint(-1, -1) ? std::nullopt : std::optional<QPoint>(at));
    QCOMPARE(Placed, client);
    QVERIFY(available.contains(Placed.marginsAdded(frame)));
}

void TestSmallScreen::windowOnSmallScreen() {
    QScreen* Small = Screen("first");
    QCOMPARE(QGuiApplication::primaryScreen(), Small);
    QCOMPARE(Small->availableGeometry(), QRect(0, 0, 640, 400));
    auto W = StartWindow();
    QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    QCOMPARE(W->screen(), Small);
    QTRY_VERIFY(Small->availableGeometry().contains(W->frameGeometry()));

    // The menus stay above what scrolls, wholly on the screen.
    auto* Menus = Control<QMenuBar>(*W, "MenuBar1");
    QVERIFY(Menus->isVisible());
    const QRect MenusOnScreen(Menus->mapToGlobal(QPoint(0, 0)), Menus->size());
    QVERIFY(Small->availableGeometry().contains(MenusOnScreen));
    auto* Area = Control<QScrollArea>(*W, "saClient");
    QVERIFY(!Area->isAncestorOf(Menus));

    // The content keeps its places and can be scrolled to its right and bottom ends.
    auto* Update = Control<QPushButton>(*W, "bUpdate");
    auto* Log = Control<QPlainTextEdit>(*W, "mmLog");
    QCOMPARE(Update->pos(), QPoint(16, 24));
    QVERIFY(Area->horizontalScrollBar()->isVisible());
    QVERIFY(!Area->viewport()->rect().contains(InViewport(*Area, *Update)));
    Area->horizontalScrollBar()->setValue(Area->horizontalScrollBar()->maximum());
    Area->verticalScrollBar()->setValue(Area->verticalScrollBar()->maximum());
    QVERIFY(Area->viewport()->rect().contains(InViewport(*Area, *Update)));
    QVERIFY(Area->viewport()->rect().contains(InViewport(*Area, *Log)));
    // Scrolled back, the top-left control shows right under the menus.
    Area->horizontalScrollBar()->setValue(0);
    Area->verticalScrollBar()->setValue(0);
    const QRect Group = InViewport(*Area, *Control<QWidget>(*W, "gbAttachedDevice"));
    QVERIFY2(Group.top() >= 0 && Group.top() <= 10, qPrintable(QString::number(Group.top())));
}

void TestSmallScreen::windowMovedToLargerScreen() {
    QScreen* Small = Screen("first");
    QScreen* Large = Screen("second");
    auto W = StartWindow();
    QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    auto* Menus = Control<QMenuBar>(*W, "MenuBar1");
    auto* Client = Control<QWidget>(*W, "Client");
    QVERIFY(!Client->isAncestorOf(Menus));

    W->move(Large->availableGeometry().topLeft() + QPoint(10, 10));
    QTRY_COMPARE(W->screen(), Large);
    // There it has room for its whole client area, with the menus in their place inside it.
    QTRY_COMPARE(W->size(), QSize(930, 370));
    QTRY_VERIFY(Client->isAncestorOf(Menus));
    QCOMPARE(Menus->geometry(), QRect(0, 0, 930, 24));
    QVERIFY(Menus->isVisible());
    auto* Area = Control<QScrollArea>(*W, "saClient");
    QTRY_VERIFY(!Area->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(!Area->verticalScrollBar()->isVisible());
    QVERIFY(Large->availableGeometry().contains(W->frameGeometry()));

    // And back: the small screen takes it in again, scrolled.
    W->move(QPoint(100, 50));
    QTRY_COMPARE(W->screen(), Small);
    QTRY_VERIFY(Small->availableGeometry().contains(W->frameGeometry()));
    QVERIFY(!Client->isAncestorOf(Menus));
    QVERIFY(Menus->isVisible());
}

void TestSmallScreen::dialogsOpenOverTheWindow_data() {
    QTest::addColumn<QString>("kind");
    for (const char* Kind : {"message", "confirmation", "release notes", "result", "About", "save file"})
        QTest::newRow(Kind) << Kind;
}

// The window on the second screen: each dialog opens there, centred over it.
void TestSmallScreen::dialogsOpenOverTheWindow() {
    QFETCH(QString, kind);
    QScreen* Large = Screen("second");
    auto W = StartWindow();
    QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    W->move(Large->availableGeometry().topLeft() + QPoint(20, 60));
    QTRY_COMPARE(W->screen(), Large);
    QTRY_COMPARE(W->size(), QSize(930, 370));

    QRect Shown;
    QScreen* ShownOn = nullptr;
    SetDialogResponder([&](QDialog& Dialog) {
        Dialog.show();
        if (QTest::qWaitForWindowExposed(&Dialog)) {
            Shown = Dialog.frameGeometry();
            ShownOn = Dialog.screen();
        }
        Dialog.hide();
        return int(QDialog::Rejected);
    });
    if (!ShowDialogOfKind(kind))
        MenuAction(*W, kind == "About" ? "miAbout" : "miSaveLog")->trigger();

    QCOMPARE(ShownOn, Large);
    QVERIFY(Large->availableGeometry().contains(Shown));
    const QPoint Offset = Centre(Shown) - Centre(W->frameGeometry());
    QVERIFY2(Offset.manhattanLength() <= 8,
             qPrintable(
                 QString("%1 off the window's centre by %2, %3").arg(kind).arg(Offset.x()).arg(Offset.y())));
}

int main(int argc, char** argv) {
    // The screens are this test's own: 200 % on a pair of ordinary screens.
    QTemporaryDir Folder;
    const QString Screens = Folder.filePath("screens.json");
    QFile File(Screens);
    if (!File.open(QIODevice::WriteOnly) || File.write(kScreens) < 0)
        return 1;
    File.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(Screens));
    qputenv("QT_SCALE_FACTOR", "2");
    TSimulatedProgram Program;
    int Result = 0;
    {
        QApplication App(argc, argv);
        ApplyZadirStyle(App);
        TestSmallScreen Test;
        Result = QTest::qExec(&Test, argc, argv);
    }
    return FailOnProtocolViolations(Result);
}

#include "test_small_screen.moc"
