#include "app/ElidingLabel.h"

#include "common/OutsideText.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <algorithm>

void TElidingLabel::setText(const QString& Text) {
    QLabel::setText(CleanOutsideText(Text));
    Fit();
}

void TElidingLabel::KeepLeftOf(const QList<QWidget*>& Neighbours, int Gap) {
    for (QWidget* Neighbour : Neighbours) {
        FNeighbours << Neighbour;
        Neighbour->installEventFilter(this);
    }
    FGap = Gap;
    FRoomKept = true;
    FitRoom();
}

void TElidingLabel::LetYield(QWidget* Neighbour, int MinimumWidth) {
    FYielding = Neighbour;
    FYieldingHome = Neighbour->geometry();
    FYieldingMinimum = MinimumWidth;
    FitRoom();
}

bool TElidingLabel::Elided() const {
    return width() < NeededWidth();
}

int TElidingLabel::NeededWidth() const {
    return std::max(TextWidth(), sizeHint().width());
}

void TElidingLabel::SetMark(const QString& Mark) {
    if (Mark == FMark)
        return;
    FMark = Mark;
    updateGeometry();
    Fit();
    update();
}

QSize TElidingLabel::sizeHint() const {
    return QLabel::sizeHint() + QSize(MarkWidth(), 0);
}

QSize TElidingLabel::minimumSizeHint() const {
    return QLabel::minimumSizeHint() + QSize(MarkWidth(), 0);
}

int TElidingLabel::MarkWidth() const {
    return FMark.isEmpty() ? 0 : fontMetrics().horizontalAdvance(QLatin1Char(' ') + FMark);
}

int TElidingLabel::TextWidth() const {
    const QMargins Margins = contentsMargins();
    return fontMetrics().horizontalAdvance(text()) + MarkWidth() + Margins.left() + Margins.right() +
           2 * margin();
}

void TElidingLabel::Fit() {
    if (FRoomKept)
        FitRoom();
    else
        adjustSize();
    UpdateToolTip();
}

void TElidingLabel::FitRoom() {
    if (!FRoomKept || !parentWidget() || FFitting)
        return;
    if (FYielding && FYielding->isHidden()) {
        FFitting = true;
        FYielding->setGeometry(FYieldingHome);
        FFitting = false;
    } else if (FYielding) {
        // Past its own right edge only into room that no shown neighbour takes.
        int Limit = parentWidget()->width() - FGap;
        for (const QPointer<QWidget>& Neighbour : FNeighbours)
            if (Neighbour && Neighbour != FYielding && !Neighbour->isHidden() &&
                Neighbour->x() > FYieldingHome.left())
                Limit = std::min(Limit, Neighbour->x() - FGap);
        const int HomeEnd = FYieldingHome.right() + 1;
        const int Wanted = std::max(FYieldingHome.left(), x() + NeededWidth() + FGap);
        const int Left = std::min(Wanted, std::max(HomeEnd, Limit) - FYieldingMinimum);
        const int End = std::max(HomeEnd, std::min(Limit, Left + FYieldingMinimum));
        FFitting = true;
        FYielding->setGeometry(Left, FYieldingHome.top(), End - Left, FYieldingHome.height());
        FFitting = false;
    }
    int Right = parentWidget()->width() - FGap;
    for (const QPointer<QWidget>& Neighbour : FNeighbours) {
        if (Neighbour && !Neighbour->isHidden() && Neighbour->x() > x())
            Right = std::min(Right, Neighbour->x() - FGap);
    }
    setMaximumWidth(std::max(0, Right - x()));
    adjustSize();
    UpdateToolTip();
}

void TElidingLabel::UpdateToolTip() {
    // A tooltip set from elsewhere is not cleared while the text fits.
    if (Elided()) {
        setToolTip(text());
        FOwnToolTip = true;
    } else if (FOwnToolTip) {
        setToolTip(QString());
        FOwnToolTip = false;
    }
}

void TElidingLabel::paintEvent(QPaintEvent* Event) {
    if (!Elided() && FMark.isEmpty()) {
        QLabel::paintEvent(Event);
        return;
    }
    QPainter Painter(this);
    const QRect Room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int Mark = MarkWidth();
    const QString Shown = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, Room.width() - Mark));
    // The text and its mark as one run, placed as the label places its text.
    const QString Whole = FMark.isEmpty() ? Shown : Shown + QLatin1Char(' ') + FMark;
    style()->drawItemText(&Painter, Room, int(alignment()), palette(), isEnabled(), Whole, foregroundRole());
}

void TElidingLabel::resizeEvent(QResizeEvent* Event) {
    QLabel::resizeEvent(Event);
    UpdateToolTip();
}

bool TElidingLabel::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
        FitRoom();
        break;
    default:
        break;
    }
    return QLabel::eventFilter(Watched, Event);
}
