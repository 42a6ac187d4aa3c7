#include "app/BarPainter.h"

#include <QProgressBar>

TBarPainter::TBarPainter(QProgressBar& Bar) : FBar(&Bar) {}

TBarPainter::~TBarPainter() {
    if (FPosted)
        Apply();
}

void TBarPainter::SetProgress(int Value, int Minimum, int Maximum) {
    if (!FBar)
        return;
    FValue = Value;
    FMinimum = Minimum;
    FMaximum = Maximum;
    const bool Edge =
        FBar->minimum() != Minimum || FBar->maximum() != Maximum || Value <= Minimum || Value >= Maximum;
    if (Edge) {
        Apply();
        return;
    }
    if (FPosted || (FLastSet.isValid() && FLastSet.elapsed() < kFrameMs))
        return;
    FPosted = true;
    QMetaObject::invokeMethod(
        &FContext,
        [this] {
            if (FPosted)
                Apply();
        },
        Qt::QueuedConnection);
}

void TBarPainter::Apply() {
    FPosted = false;
    FLastSet.start();
    if (!FBar)
        return;
    FBar->setRange(FMinimum, FMaximum);
    FBar->setValue(FValue);
}
