// The programming and export bars are set from loops that talk to the module: a repaint done
// inside such a loop delays the next command, so the bar must be set from the event loop, at most
// once a frame, and must still end on the last value it was given.
#include "app/BarPainter.h"

#include <QApplication>
#include <QPoint>
#include <QProgressBar>
#include <QtTest>

#include <memory>

class TestBarPainter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { FBar.reset(); }

    void setsFromTheEventLoopAtMostOnceAFrame();
    void endsOnTheLastValue_data();
    void endsOnTheLastValue();

private:
    std::unique_ptr<QProgressBar> FBar;
    // The painter's clock, moved by the tests.
    qint64 FNowMs = 1000;
};

namespace {

// Counts the bar's paints and value changes, and those that happen inside SetProgress.
class TBarWatch : public QObject {
public:
    explicit TBarWatch(QProgressBar& Bar) {
        Bar.installEventFilter(this);
        connect(&Bar, &QProgressBar::valueChanged, this, [this] {
            ++Sets;
            SetsInside += Inside ? 1 : 0;
        });
    }
    int Paints = 0, PaintsInside = 0, Sets = 0, SetsInside = 0;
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

void TestBarPainter::setsFromTheEventLoopAtMostOnceAFrame() {
    // The quiet timer fires in every pass, so that it shows here if it ever set a value while
    // the values still come.
    TBarPainter Painter(
        *FBar, [this] { return FNowMs; }, 0);
    TBarWatch Watch(*FBar);
    constexpr int Steps = 400, StepMs = 2;
    Painter.SetProgress(0, 0, Steps);
    QCOMPARE(FBar->value(), 0);
    const int SetsAtStart = Watch.Sets;
    for (int Step = 1; Step < Steps; ++Step) {
        FNowMs += StepMs;
        Watch.Inside = true;
        Painter.SetProgress(Step, 0, Steps);
        Watch.Inside = false;
        // The next command's pause, in which the event loop runs: the bar shows the latest value
        // whenever it moves.
        const int Before = FBar->value();
        QCoreApplication::processEvents();
        QVERIFY(FBar->value() == Before || FBar->value() == Step);
    }
    QCOMPARE(Watch.PaintsInside, 0);
    QCOMPARE(Watch.SetsInside, 0);
    QVERIFY(Watch.Paints > 0);
    // One set a frame: every eighth step of 2 ms.
    const int Frames = (Steps - 1) * StepMs / int(TBarPainter::kFrameMs);
    const int Sets = Watch.Sets - SetsAtStart;
    QVERIFY2(Sets >= Frames - 1 && Sets <= Frames + 1,
             qPrintable(QString("%1 sets in %2 frames").arg(Sets).arg(Frames)));
    // The end of the range is shown at once.
    Painter.SetProgress(Steps, 0, Steps);
    QCOMPARE(FBar->value(), Steps);
}

void TestBarPainter::endsOnTheLastValue_data() {
    // Each step is a value and the range's end (the range starts at 0).
    QTest::addColumn<QList<QPoint>>("steps");
    QTest::addColumn<bool>("eventsBetween");
    QTest::addColumn<bool>("keepPainter");
    QTest::addColumn<QPoint>("shown");
    const QList<QPoint> TwoValues{{10, 200}, {20, 200}};
    // Given within a frame, before the event loop ran: the event loop sets the latest value.
    QTest::newRow("waiting value, event loop") << TwoValues << false << true << QPoint(20, 200);
    QTest::newRow("waiting value, painter ends") << TwoValues << false << false << QPoint(20, 200);
    // A value within a frame of the last one set, and nothing after it: once the values stop, or
    // when the painter ends.
    QTest::newRow("loop stops within a frame") << TwoValues << true << true << QPoint(20, 200);
    QTest::newRow("loop ends within a frame") << TwoValues << true << false << QPoint(20, 200);
    // The ends of a range are set at once; a value that waited before never comes after them.
    QTest::newRow("end after a waiting value")
        << QList<QPoint>{{10, 200}, {20, 200}, {200, 200}} << false << true << QPoint(200, 200);
    QTest::newRow("new range while a value waits for the loop to stop")
        << QList<QPoint>{{10, 200}, {20, 200}, {5, 300}} << true << true << QPoint(5, 300);
    QTest::newRow("start again after the end")
        << QList<QPoint>{{10, 200}, {200, 200}, {0, 200}} << true << true << QPoint(0, 200);
    QTest::newRow("value beyond the range")
        << QList<QPoint>{{10, 200}, {250, 200}} << true << true << QPoint(200, 200);
}

void TestBarPainter::endsOnTheLastValue() {
    QFETCH(QList<QPoint>, steps);
    QFETCH(bool, eventsBetween);
    QFETCH(bool, keepPainter);
    QFETCH(QPoint, shown);
    auto Painter = std::make_unique<TBarPainter>(
        *FBar, [this] { return FNowMs; }, 0);
    // The range begins a frame before the steps.
    Painter->SetProgress(0, 0, steps.first().y());
    FNowMs += TBarPainter::kFrameMs;
    for (const QPoint& Step : steps) {
        Painter->SetProgress(Step.x(), 0, Step.y());
        if (eventsBetween)
            QCoreApplication::processEvents();
    }
    if (!keepPainter)
        Painter.reset();
    // The loop goes quiet; whatever was posted or timed runs, and nothing older comes after it.
    FNowMs += 2 * TBarPainter::kFrameMs;
    for (int Pass = 0; Pass < 5; ++Pass)
        QCoreApplication::processEvents();
    QCOMPARE(FBar->value(), shown.x());
    QCOMPARE(FBar->maximum(), shown.y());
}

QTEST_MAIN(TestBarPainter)
#include "test_barpainter.moc"
