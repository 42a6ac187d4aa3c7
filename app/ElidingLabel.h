// A one-line label that keeps to the room left of its neighbours: a text longer than the room
// is shown cut with an ellipsis, and the whole text is its tooltip. Its texts carry versions and
// names from the module and the server, so what it shows is cleaned of controls and bidirectional
// marks.
#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>

class TElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Sets the text, cleaned, and sizes the label to it, as far as its room allows; text() stays
    // whole.
    void setText(const QString& Text);
    // The room ends Gap pixels before the first shown widget of Neighbours (siblings of the label,
    // right of it), or Gap pixels before the parent's right edge while none is shown.
    void KeepLeftOf(const QList<QWidget*>& Neighbours, int Gap);
    // Whether the text is shown cut.
    bool Elided() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FitRoom();
    void UpdateToolTip();
    int TextWidth() const;

    QList<QPointer<QWidget>> FNeighbours;
    int FGap = 0;
    bool FRoomKept = false;
    // The tooltip is this label's own, set while the text is cut.
    bool FOwnToolTip = false;
};
