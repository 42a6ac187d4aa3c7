// A whole Durnic update as a user sees it: images that fill their targets as real ones do (the
// controller's application area, DSP and XMOS blocks, 32 KiB board images) and every pause and
// wait at its real length.
#include "AppTestMain.h"
#include "UpdateRig.h"

using namespace updaterig;

namespace {

TImageSizes FullSizeImages() {
    TImageSizes Sizes;
    Sizes.Controller = 0x7000; // 0x1000 to 0x7FFF
    Sizes.Dsp = 0x20000;       // blocks 1 and 2
    Sizes.Xmos = 0x10000;      // all of block 0
    Sizes.Board = 0x8000;
    return Sizes;
}

} // namespace

class TestUpdateFullSize : public QObject, public TUpdateRig {
    Q_OBJECT
public:
    TestUpdateFullSize() : TUpdateRig(FullSizeImages()) {}

private slots:
    void initTestCase() { StartRig(); }
    void cleanupTestCase() { StopRig(); }
    void init() { InitRun(); }
    void cleanup() { CleanupRun(); }

    void durnicEverythingWithRealTimings();
};

void TestUpdateFullSize::durnicEverythingWithRealTimings() {
    kvo::SetPauseScale(1.0);
    PlugOutdated(L"ZD120001", false);
    OpenWindow();
    Choose(true, true, true, true, true);
    const QString Message = RunUpdate();
    QCOMPARE(Message, QString("The update completed successfully\r"
                              "Controller firmware updated to: C001.02.004\r"
                              "DSP firmware updated to: D001.01.001\r"
                              "XMOS firmware updated to: X002.00.002\r"
                              "PWMDAC controller firmware updated to: P001.00.003\r"
                              "PWMDAC DSP firmware updated to: W001.00.002"));
    CheckEverythingInstalled();
    // The versions are read once after the run, and show what was installed.
    QTRY_COMPARE_WITH_TIMEOUT(Shown("LblAttachedPWMDACDSP"), QString("W001.00.002"), 15000);
    QCOMPARE(Shown("LblAttachedController"), QString("C001.02.004"));
    QCOMPARE(Log().filter("failed to read firmware versions").size(), 0);
}

ZADIR_WINDOW_TEST_MAIN(TestUpdateFullSize)
#include "test_update_fullsize.moc"
