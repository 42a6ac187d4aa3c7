// The window and its dialogs on a 1280 x 800 screen at the scales a desktop offers: each fits the
// screen's free area, and the window keeps its fixed size where that fits and scrolls where it does
// not, with Update! and the log within reach of the mouse and of the keyboard. A scale is set once
// for a whole program, so each row runs this program again as a child with the scale of its own.
#include "DialogKinds.h"
#include "PresenceRig.h"
#include "ProtocolViolationCheck.h"
#include "SimulatedProgram.h"
#include "WindowProbe.h"

#include "app/About.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Set in a child: its rows' expectation, "whole" (the window at its fixed size) or "scrolled".
constexpr char kChildVariable[] = "ZADIR_SCREEN_FIT_CHILD";

constexpr char kScreen[] =
    R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpiX": 96,)"
    R"( "logicalDpiY": 96, "dpr": 1}]})";

// Where Widget lies in the part of the client area that Area shows.
QRect InViewport(const QScrollArea& Area, const QWidget& Widget) {
    return QRect(Widget.mapTo(Area.viewport(), QPoint(0, 0)), Widget.size());
}

bool Shows(const QScrollArea& Area, const QWidget& Widget) {
    return Area.viewport()->rect().contains(InViewport(Area, Widget));
}

QString Describe(const QRect& R) {
    return QString("%1,%2 %3x%4").arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height());
}

} // namespace

// The checks at one scale, in a child.
class TestFitAtScale : public QObject {
    Q_OBJECT
    const bool FWhole = qgetenv(kChildVariable) == "whole";

private slots:
    void init() { zadirsim::Reset(); }
    void cleanup() {
        SetDialogResponder({});
        zadirsim::Reset();
    }
    void windowFits();
    void updateAndLogWithinReach_data();
    void updateAndLogWithinReach();
    void dialogsFit_data();
    void dialogsFit();
};

void TestFitAtScale::windowFits() {
    QScreen* Screen = QGuiApplication::primaryScreen();
    const QRect Available = Screen->availableGeometry();
    auto W = std::make_unique<TfrmMain>(QStringList());
    W->show();
    QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    QTRY_VERIFY2(Available.contains(W->frameGeometry()),
                 qPrintable(Describe(W->frameGeometry()) + " on " + Describe(Available)));
    auto* Area = Control<QScrollArea>(*W, "saClient");
    const bool Scrolls = Area->horizontalScrollBar()->isVisible() || Area->verticalScrollBar()->isVisible();
    if (FWhole) {
        QCOMPARE(W->size(), QSize(930, 370));
        QVERIFY(!Scrolls);
    } else {
        QVERIFY(W->width() < 930 || W->height() < 370);
        QVERIFY(Scrolls);
    }
    // The user cannot make it larger than the screen, nor smaller than what it shows.
    QCOMPARE(W->minimumSize(), W->maximumSize());
}

void TestFitAtScale::updateAndLogWithinReach_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("reach"); // "far end": both scroll bars at their ends
    QTest::newRow("bUpdate, far end") << "bUpdate"
                                      << "far end";
    QTest::newRow("mmLog, far end") << "mmLog"
                                    << "far end";
    // Not for the log: the area shows a text box's cursor, not the box.
    QTest::newRow("bUpdate, ensureWidgetVisible") << "bUpdate"
                                                  << "ensureWidgetVisible";
    QTest::newRow("bUpdate, Tab from no control") << "bUpdate"
                                                  << "Tab";
    QTest::newRow("mmLog, Tab from Update!") << "mmLog"
                                             << "Tab";
}

// From the top-left end of the client area, Update! and the log can be brought wholly into view, by
// the scroll bars and by the keyboard.
void TestFitAtScale::updateAndLogWithinReach() {
    QFETCH(QString, control);
    QFETCH(QString, reach);
    // A module with older firmware than the database's: Update! can start a run.
    rig::DatabaseFile Newer;
    Newer.versions = {"B001.04.000", "C001.02.005", "D001.01.001",
                      "X002.00.002", "P001.00.003", "W001.00.002"};
    rig::WriteLocalDatabase("Pelvar/ZadIr/", Newer);
    zadirsim::ModuleConfig Module;
    Module.serial = rig::kPelvarSerial;
    rig::PlugModule(Module, rig::kDatabase);
    auto W = rig::StartWindow();
    W->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(W.get()));
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*W), 5000);
    EndCountdown(*W);
    auto* Update = Control<QPushButton>(*W, "bUpdate");
    QTRY_VERIFY_WITH_TIMEOUT(Update->isEnabled(), 10000);
    auto* Area = Control<QScrollArea>(*W, "saClient");
    auto* Target = Control<QWidget>(*W, qPrintable(control));
    QTRY_VERIFY(W->screen()->availableGeometry().contains(W->frameGeometry()));
    QWidget* TabFrom = control == "bUpdate" ? static_cast<QWidget*>(W.get()) : Update;
    TabFrom->setFocus();
    Area->horizontalScrollBar()->setValue(0);
    Area->verticalScrollBar()->setValue(0);
    if (!FWhole)
        QVERIFY2(!Shows(*Area, *Target), qPrintable(Describe(InViewport(*Area, *Target))));
    if (reach == "Tab") {
        QTest::keyClick(TabFrom, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Target);
    } else if (reach == "far end") {
        Area->horizontalScrollBar()->setValue(Area->horizontalScrollBar()->maximum());
        Area->verticalScrollBar()->setValue(Area->verticalScrollBar()->maximum());
    } else {
        Area->ensureWidgetVisible(Target);
    }
    QVERIFY2(Shows(*Area, *Target),
             qPrintable(Describe(InViewport(*Area, *Target)) + " in " + Describe(Area->viewport()->rect())));
    QVERIFY(Target->isVisible());
    // And what it shows is on the screen.
    const QRect OnScreen(Target->mapToGlobal(QPoint(0, 0)), Target->size());
    QVERIFY(W->screen()->availableGeometry().contains(OnScreen));
}

void TestFitAtScale::dialogsFit_data() {
    QTest::addColumn<QString>("kind");
    for (const char* Kind : {"message", "confirmation", "release notes", "result", "long result", "About"})
        QTest::newRow(Kind) << Kind;
}

// Each dialog opens over the window wholly on the screen, its buttons on it too.
void TestFitAtScale::dialogsFit() {
    QFETCH(QString, kind);
    auto W = std::make_unique<TfrmMain>(QStringList());
    W->show();
    QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    const QRect Available = W->screen()->availableGeometry();
    QRect Shown;
    QList<QRect> Buttons;
    SetDialogResponder([&](QDialog& Dialog) {
        Dialog.show();
        if (QTest::qWaitForWindowExposed(&Dialog)) {
            Shown = Dialog.frameGeometry();
            for (QPushButton* Button : Dialog.findChildren<QPushButton*>())
                if (Button->isVisible())
                    Buttons << QRect(Button->mapToGlobal(QPoint(0, 0)), Button->size());
        }
        Dialog.hide();
        return int(QDialog::Rejected);
    });
    if (kind == "long result") {
        QStringList Lines;
        for (int I = 1; I <= 60; ++I)
            Lines << QString("Line %1 of a long summary").arg(I);
        ShowKorvoResult("Information", "Firmware update", Lines.join('\r'), TMessageKind::Failure);
    } else if (kind == "About") {
        TAboutForm About(nullptr, 2.017, 2.017);
        ExecDialog(About);
    } else {
        QVERIFY(ShowDialogOfKind(kind));
    }
    QVERIFY(!Shown.isEmpty());
    QVERIFY2(Available.contains(Shown), qPrintable(Describe(Shown) + " on " + Describe(Available)));
    QVERIFY(!Buttons.isEmpty());
    for (const QRect& Button : Buttons)
        QVERIFY2(Available.contains(Button), qPrintable(Describe(Button)));
}

// The rows, each a child run.
class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void atScale_data();
    void atScale();
};

void TestScreenFit::atScale_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<bool>("whole");
    QTest::newRow("1280x800 at 1") << "QT_SCALE_FACTOR"
                                   << "1" << true;
    QTest::newRow("1280x800 at 1.5") << "QT_SCALE_FACTOR"
                                     << "1.5" << false;
    QTest::newRow("1280x800 at 2") << "QT_SCALE_FACTOR"
                                   << "2" << false;
    // The same through the screen's own factor, as a desktop sets it.
    QTest::newRow("1280x800 at 2, the screen's factor") << "QT_SCREEN_SCALE_FACTORS"
                                                        << "2" << false;
}

void TestScreenFit::atScale() {
    QFETCH(QString, variable);
    QFETCH(QString, factor);
    QFETCH(bool, whole);
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING"})
        Environment.remove(Name);
    Environment.insert(variable, factor);
    Environment.insert(kChildVariable, whole ? "whole" : "scrolled");
    QProcess Child;
    Child.setProcessEnvironment(Environment);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(Child.waitForStarted());
    QVERIFY(Child.waitForFinished(240000));
    const QString Output = QString::fromLocal8Bit(Child.readAll());
    QVERIFY2(Child.exitStatus() == QProcess::NormalExit && Child.exitCode() == 0, qPrintable(Output));
    // The child ran its checks, not nothing.
    QVERIFY2(Output.contains("Totals: ") && Output.contains(" 0 failed"), qPrintable(Output));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty(kChildVariable)) {
        QCoreApplication App(argc, argv);
        TestScreenFit Test;
        return QTest::qExec(&Test, argc, argv);
    }
    TSimulatedProgram Program;
    const QString Screen = Program.Home().FilePath("laptop.json");
    QFile File(Screen);
    if (!File.open(QIODevice::WriteOnly) || File.write(kScreen) < 0)
        return 1;
    File.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(Screen));
    int Result = 0;
    {
        QApplication App(argc, argv);
        ApplyZadirStyle(App);
        TestFitAtScale Test;
        Result = QTest::qExec(&Test, QStringList{QString::fromLocal8Bit(argv[0])});
    }
    return FailOnProtocolViolations(Result);
}

#include "test_screen_fit.moc"
