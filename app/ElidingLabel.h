// A one-line label that keeps to the room left of its neighbours: a text longer than the room
// is shown cut with an ellipsis, and the whole text is its tooltip. Its texts carry versions and
// names from the module and the server, so what it shows is cleaned of controls and bidirectional
// marks. A mark (a state's sign) may stand after the text, outside text(); it is never cut.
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
    // One of those neighbours gives the text room before it is cut: it gives up width from its left,
    // down to MinimumWidth, and then moves right into room that no shown neighbour takes. Its place
    // when this is called is its own, and it returns there when the text needs less.
    void LetYield(QWidget* Neighbour, int MinimumWidth);
    // Whether the text is shown cut.
    bool Elided() const;
    // Shown after the text, a blank apart, in the text's colour; empty: none.
    void SetMark(const QString& Mark);
    QString Mark() const { return FMark; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Sizes the label to its text and mark within its room.
    void Fit();
    void FitRoom();
    void UpdateToolTip();
    int TextWidth() const;
    int MarkWidth() const;
    // What the text and its mark take, as the label measures itself too.
    int NeededWidth() const;

    QList<QPointer<QWidget>> FNeighbours;
    int FGap = 0;
    QPointer<QWidget> FYielding;
    QRect FYieldingHome;
    int FYieldingMinimum = 0;
    // Set while this label moves the yielding neighbour, whose move must not start another fit.
    bool FFitting = false;
    bool FRoomKept = false;
    // The tooltip is this label's own, set while the text is cut.
    bool FOwnToolTip = false;
    QString FMark;
};
