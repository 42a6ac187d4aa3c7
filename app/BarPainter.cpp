#include "app/BarPainter.h"

#include "app/ZadirStyle.h"

#include <QEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <chrono>

namespace {

// Paints the bar in its place: the style draws the groove and the fill, and the text is drawn here
// twice, each time clipped to the part it stands on.
class TTwoColourText : public QObject {
public:
    explicit TTwoColourText(QProgressBar& Bar) : QObject(&Bar), FBar(Bar) { Bar.installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched != &FBar || Event->type() != QEvent::Paint)
            return false;
        Paint();
        return true;
    }

private:
    void Paint() {
        QStyleOptionProgressBar Option;
        Option.initFrom(&FBar);
        Option.minimum = FBar.minimum();
        Option.maximum = FBar.maximum();
        Option.progress = FBar.value();
        Option.textAlignment = FBar.alignment();
        Option.textVisible = false;
        Option.invertedAppearance = FBar.invertedAppearance();
        if (FBar.orientation() == Qt::Horizontal)
            Option.state |= QStyle::State_Horizontal;
        QPainter Painter(&FBar);
        QStyle* Style = FBar.style();
        Style->drawControl(QStyle::CE_ProgressBar, &Option, &Painter, &FBar);
        const QString Text = FBar.isTextVisible() ? FBar.text() : QString();
        if (Text.isEmpty())
            return;
        const QRect Contents = Style->subElementRect(QStyle::SE_ProgressBarContents, &Option, &FBar);
        const qint64 Span = qint64(Option.maximum) - Option.minimum;
        const int Filled =
            Span > 0 ? int(Contents.width() * (qint64(Option.progress) - Option.minimum) / Span) : 0;
        QRect Fill = Contents;
        Fill.setWidth(Filled);
        if (Option.invertedAppearance)
            Fill.moveRight(Contents.right());
        QStyleOptionProgressBar WithText = Option;
        WithText.textVisible = true;
        WithText.text = Text;
        const QRect Label = Style->subElementRect(QStyle::SE_ProgressBarLabel, &WithText, &FBar);
        const int Flags = int(Option.textAlignment) | Qt::TextSingleLine;
        Painter.setFont(FBar.font());
        QRegion Groove(FBar.rect());
        Groove -= Fill;
        Painter.setClipRegion(Groove);
        Painter.setPen(ZadirText);
        Painter.drawText(Label, Flags, Text);
        Painter.setClipRect(Fill);
        Painter.setPen(ZadirOnAccent);
        Painter.drawText(Label, Flags, Text);
    }

    QProgressBar& FBar;
};

} // namespace

void PaintBarTextInTwoColours(QProgressBar& Bar) {
    new TTwoColourText(Bar);
}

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
