#include "app/BarPainter.h"

#include <QProgressBar>

#include <algorithm>
#include <chrono>

TBarPainter::TBarPainter(QProgressBar& Bar, std::function<qint64()> NowMs, int QuietMs)
    : FBar(&Bar), FNowMs(std::move(NowMs)) {
    if (!FNowMs)
        FNowMs = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    // Looks again a little later whether the values still come; it sets nothing while they do.
    FQuiet.setSingleShot(true);
    FQuiet.setInterval(QuietMs);
    QObject::connect(&FQuiet, &QTimer::timeout, &FContext, [this] { OnQuiet(); });
}

TBarPainter::~TBarPainter() {
    if (FPending)
        Apply();
}

void TBarPainter::SetProgress(int Value, int Minimum, int Maximum) {
    if (!FBar)
        return;
    // As the bar itself takes them: a range never reversed, a value never outside it.
    Maximum = std::max(Minimum, Maximum);
    Value = std::clamp(Value, Minimum, Maximum);
    FValue = Value;
    FMinimum = Minimum;
    FMaximum = Maximum;
    FLastCallMs = FNowMs();
    const bool Edge =
        FBar->minimum() != Minimum || FBar->maximum() != Maximum || Value <= Minimum || Value >= Maximum;
    if (Edge) {
        Apply();
        return;
    }
    FPending = true;
    if (FPosted)
        return;
    if (FLastSetMs && FLastCallMs - *FLastSetMs < kFrameMs) {
        if (!FQuiet.isActive())
            FQuiet.start();
        return;
    }
    Post();
}

void TBarPainter::Post() {
    FPosted = true;
    QMetaObject::invokeMethod(
        &FContext,
        [this] {
            FPosted = false;
            if (FPending)
                Apply();
        },
        Qt::QueuedConnection);
}

// A timer may fire in the pass that hands over an answer; the value is set from the pass after
// it, the next command's pause, as every other.
void TBarPainter::OnQuiet() {
    if (!FPending || FPosted)
        return;
    if (FNowMs() - FLastCallMs < kFrameMs) {
        FQuiet.start();
        return;
    }
    Post();
}

void TBarPainter::Apply() {
    FPending = false;
    FLastSetMs = FNowMs();
    if (!FBar)
        return;
    FBar->setRange(FMinimum, FMaximum);
    FBar->setValue(FValue);
}
