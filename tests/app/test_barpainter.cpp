// The programming and export bars are set from loops that talk to the module: a repaint done
// inside such a loop delays the next command, so the bar must be painted from the event loop, at
// most once a frame, and must still end on the last value it was given.
#include "app/BarPainter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

class TestBarPainter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { FBar.reset(); }

    void paintsFromTheEventLoopAtMostOnceAFrame();
    void endsOnTheLastValue_data();
    void endsOnTheLastValue();

private:
    std::unique_ptr<QProgressBar> FBar;
};

namespace {

// Counts the bar's paints, and those that happen while the caller is inside SetProgress.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget& Widget) { Widget.installEventFilter(this); }
    int Paints = 0, PaintsInside = 0;
    bool Inside = false;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            ++Paints;
            PaintsInside += Inside ? 1 : 0;
        }
        return false;
    }
};

} // namespace

void TestBarPainter::init() {
    FBar = std::make_unique<QProgressBar>();
    FBar->setFormat("Controller %p%");
    FBar->setTextVisible(true);
    FBar->resize(300, 20);
    FBar->show();
    QVERIFY(QTest::qWaitForWindowExposed(FBar.get()));
}

void TestBarPainter::paintsFromTheEventLoopAtMostOnceAFrame() {
    TBarPainter Painter(*FBar);
    TPaintCounter Counter(*FBar);
    constexpr int Steps = 400;
    QElapsedTimer Watch;
    Watch.start();
    for (int Step = 1; Step < Steps; ++Step) {
        Counter.Inside = true;
        Painter.SetProgress(Step, 0, Steps);
        Counter.Inside = false;
        // The next command's pause, in which the event loop runs.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const qint64 ElapsedMs = Watch.elapsed();
    QCoreApplication::processEvents();
    QCOMPARE(Counter.PaintsInside, 0);
    // A change every 2 ms, each of which would change the text: about one paint a frame.
    QVERIFY2(Counter.Paints <= ElapsedMs / 16 + 2,
             qPrintable(QString("%1 paints in %2 ms").arg(Counter.Paints).arg(ElapsedMs)));
    QVERIFY2(Counter.Paints >= ElapsedMs / 64,
             qPrintable(QString("%1 paints in %2 ms").arg(Counter.Paints).arg(ElapsedMs)));
    QVERIFY(FBar->value() >= Steps - 1 - 16);
}

void TestBarPainter::endsOnTheLastValue_data() {
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<bool>("eventsBetween");
    QTest::addColumn<bool>("keepPainter");
    QTest::addColumn<int>("shown");
    // Within one frame: the second value waits for the event loop, or for the painter's end.
    QTest::newRow("waiting value, event loop") << QList<int>{10, 20} << false << true << 20;
    QTest::newRow("waiting value, painter ends") << QList<int>{10, 20} << false << false << 20;
    // The end of the range is set at once; a value that waited before it never comes after it.
    QTest::newRow("end after a waiting value") << QList<int>{10, 20, 100} << false << true << 100;
    QTest::newRow("start again after the end") << QList<int>{10, 100, 0} << true << true << 0;
}

void TestBarPainter::endsOnTheLastValue() {
    QFETCH(QList<int>, values);
    QFETCH(bool, eventsBetween);
    QFETCH(bool, keepPainter);
    QFETCH(int, shown);
    auto Painter = std::make_unique<TBarPainter>(*FBar);
    for (int Value : values) {
        Painter->SetProgress(Value, 0, 100);
        if (eventsBetween)
            QCoreApplication::processEvents();
    }
    if (!keepPainter)
        Painter.reset();
    QCoreApplication::processEvents();
    QCOMPARE(FBar->value(), shown);
    QCOMPARE(FBar->maximum(), 100);
}

QTEST_MAIN(TestBarPainter)
#include "test_barpainter.moc"
