#include "app/ElidingLabel.h"

#include "common/OutsideText.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <algorithm>

void TElidingLabel::setText(const QString& Text) {
    QLabel::setText(CleanOutsideText(Text));
    adjustSize();
    UpdateToolTip();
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

bool TElidingLabel::Elided() const {
    return width() < TextWidth();
}

int TElidingLabel::TextWidth() const {
    const QMargins Margins = contentsMargins();
    return fontMetrics().horizontalAdvance(text()) + Margins.left() + Margins.right() + 2 * margin();
}

void TElidingLabel::FitRoom() {
    if (!FRoomKept || !parentWidget())
        return;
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
    if (Elided()) {
        setToolTip(text());
        FOwnToolTip = true;
    } else if (FOwnToolTip) {
        setToolTip(QString());
        FOwnToolTip = false;
    }
}

void TElidingLabel::paintEvent(QPaintEvent* Event) {
    if (!Elided()) {
        QLabel::paintEvent(Event);
        return;
    }
    QPainter Painter(this);
    const QRect Room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString Shown = fontMetrics().elidedText(text(), Qt::ElideRight, Room.width());
    style()->drawItemText(&Painter, Room, int(alignment()), palette(), isEnabled(), Shown, foregroundRole());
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
