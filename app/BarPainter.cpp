#include "app/BarPainter.h"

#include <QProgressBar>

#include <chrono>

TBarPainter::TBarPainter(QProgressBar& Bar, std::function<qint64()> NowMs)
    : FBar(&Bar), FNowMs(std::move(NowMs)) {
    if (!FNowMs)
        FNowMs = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    // Looks again two frames later whether the values still come; it sets nothing while they do,
    // so that it never paints between an answer and the next pause.
    FQuiet.setSingleShot(true);
    FQuiet.setInterval(int(2 * kFrameMs));
    QObject::connect(&FQuiet, &QTimer::timeout, &FContext, [this] { OnQuiet(); });
}

TBarPainter::~TBarPainter() {
    if (FPending)
        Apply();
}

void TBarPainter::SetProgress(int Value, int Minimum, int Maximum) {
    if (!FBar)
        return;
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
    if (FEverSet && FLastCallMs - FLastSetMs < kFrameMs) {
        if (!FQuiet.isActive())
            FQuiet.start();
        return;
    }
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

void TBarPainter::OnQuiet() {
    if (!FPending)
        return;
    if (FNowMs() - FLastCallMs < kFrameMs) {
        FQuiet.start();
        return;
    }
    Apply();
}

void TBarPainter::Apply() {
    FPending = false;
    FEverSet = true;
    FLastSetMs = FNowMs();
    if (!FBar)
        return;
    FBar->setRange(FMinimum, FMaximum);
    FBar->setValue(FValue);
}
