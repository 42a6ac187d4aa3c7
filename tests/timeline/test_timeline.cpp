// Where a run stands and how long it still takes, as the user reads it in the progress line.
#include "update/RunTimeline.h"

#include <QTest>

class TestTimeline : public QObject {
    Q_OBJECT
private slots:
    void durationWords_data();
    void durationWords();
    void lineThroughARun();
    void programmingPaceCorrectsTheEstimate();
    void waitThatTakesLongerNeverGoesBack();
    void stagesOutOfPlan();
};

void TestTimeline::durationWords_data() {
    QTest::addColumn<unsigned>("ms");
    QTest::addColumn<QString>("words");
    QTest::newRow("0") << 0u << "less than 5 s";
    QTest::newRow("4.9 s") << 4900u << "less than 5 s";
    QTest::newRow("5 s") << 5000u << "5 s";
    QTest::newRow("25.4 s") << 25400u << "25 s";
    QTest::newRow("30 s") << 30000u << "30 s";
    QTest::newRow("33 s rounds to 35 s") << 33000u << "35 s";
    QTest::newRow("59 s rounds to a minute") << 59000u << "1 min";
    QTest::newRow("70 s") << 70000u << "1 min 10 s";
    QTest::newRow("1 h") << 3600000u << "60 min";
}

void TestTimeline::durationWords() {
    QFETCH(unsigned, ms);
    QFETCH(QString, words);
    QCOMPARE(DurationWords(ms), words);
}

// A wait, a programming stage and a check: the line numbers the stages, names the one under way and
// counts down what is left; the figure grows with them.
void TestTimeline::lineThroughARun() {
    TRunTimeline Timeline;
    Timeline.SetStages({{"Restart", "Waiting for the module to restart", 10000, false, true},
                        {"DSP", "DSP: programming", 20000, true},
                        {"Module check", "Checking that the module runs", 1000, false}});
    QCOMPARE(Timeline.TotalEstimateMs(), 31000u);
    QCOMPARE(Timeline.Line(), QString());
    QCOMPARE(Timeline.LeftMs(), 31000u);
    QCOMPARE(Timeline.Percent(), 0);

    Timeline.Begin(0);
    // The wait's own seconds, rounded up: its full length at first, 1 s in its last second.
    for (const auto& [Elapsed, Words] :
         {std::pair<qint64, QString>{0, "10 s"}, {999, "10 s"}, {1000, "9 s"}, {9001, "1 s"}}) {
        Timeline.SetElapsedForTests(Elapsed);
        QVERIFY2(
            Timeline.Line().startsWith("Step 1 of 3: Waiting for the module to restart: " + Words + ", "),
            qPrintable(Timeline.Line()));
    }
    Timeline.SetElapsedForTests(4000);
    QCOMPARE(Timeline.LeftMs(), 27000u);
    QCOMPARE(Timeline.Line(),
             QString("Step 1 of 3: Waiting for the module to restart: 6 s, about 27 s left"));
    QCOMPARE(Timeline.Percent(), 12); // 4 of 31 s

    Timeline.Begin(1);
    Timeline.SetElapsedForTests(10000);
    Timeline.SetProgress(0.5);
    // Half the lines in 10 s: 10 s more, whatever the estimate said.
    QCOMPARE(Timeline.LeftMs(), 11000u);
    QCOMPARE(Timeline.Line(), QString("Step 2 of 3: DSP: programming, about 11 s left"));
    QCOMPARE(Timeline.Percent(), 64); // (10 + 10) of 31 s

    Timeline.Begin(2);
    QCOMPARE(Timeline.Line(), QString("Step 3 of 3: Checking that the module runs, less than 5 s left"));
    Timeline.Finish();
    QCOMPARE(Timeline.LeftMs(), 0u);
    QCOMPARE(Timeline.Percent(), 100);
    QVERIFY(Timeline.Finished());
}

// A programming stage that took twice its estimate makes the later ones count twice theirs.
void TestTimeline::programmingPaceCorrectsTheEstimate() {
    TRunTimeline Timeline;
    Timeline.SetStages({{"DSP", "DSP: programming", 10000, true}, {"XMOS", "XMOS: programming", 5000, true}});
    Timeline.Begin(0);
    Timeline.SetElapsedForTests(20000);
    Timeline.SetProgress(1.0);
    Timeline.Begin(1);
    Timeline.SetElapsedForTests(0);
    QCOMPARE(Timeline.LeftMs(), 10000u);
    // Too little done yet to trust its own pace: the corrected estimate less the time passed.
    Timeline.SetElapsedForTests(1000);
    Timeline.SetProgress(0.01);
    QCOMPARE(Timeline.LeftMs(), 9000u);
}

void TestTimeline::waitThatTakesLongerNeverGoesBack() {
    TRunTimeline Timeline;
    Timeline.SetStages({{"Restart", "Waiting", 2000, false}, {"Check", "Checking", 2000, false}});
    Timeline.Begin(0);
    Timeline.SetElapsedForTests(1000);
    const int Half = Timeline.Percent();
    QCOMPARE(Half, 25);
    Timeline.SetElapsedForTests(9000);
    // Overdue: nothing left of it, but it is not done until it ends.
    QCOMPARE(Timeline.LeftMs(), 2000u);
    QCOMPARE(Timeline.Percent(), 49);
    // A figure once shown is never taken back.
    Timeline.SetElapsedForTests(0);
    QCOMPARE(Timeline.Percent(), 49);
}

void TestTimeline::stagesOutOfPlan() {
    TRunTimeline Timeline;
    Timeline.SetStages({{"A", "A", 1000, false}});
    Timeline.Begin(5);
    Timeline.Begin(-1);
    QCOMPARE(Timeline.Current(), -1);
    Timeline.SetStages({});
    QCOMPARE(Timeline.LeftMs(), 0u);
    QCOMPARE(Timeline.Percent(), 0);
}

QTEST_GUILESS_MAIN(TestTimeline)
#include "test_timeline.moc"
