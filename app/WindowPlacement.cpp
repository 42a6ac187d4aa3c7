#include "app/WindowPlacement.h"

#include <algorithm>

QRect PlaceWindow(const QSize& Wanted, const QMargins& Frame, const QRect& Available,
                  std::optional<QPoint> At) {
    const QSize Room = Available.size().shrunkBy(Frame).expandedTo(QSize(1, 1));
    const QSize Size = Wanted.boundedTo(Room);
    const QSize Framed = Size.grownBy(Frame);
    const QPoint Wished = At ? *At - QPoint(Frame.left(), Frame.top())
                             : Available.topLeft() + QPoint((Available.width() - Framed.width()) / 2,
                                                            (Available.height() - Framed.height()) / 2);
    // Clamped from the right and bottom first, so a frame larger than the screen keeps its
    // top-left corner, with the title bar and the menus, on the screen.
    const int Left = std::max(Available.left(),
                              std::min(Wished.x(), Available.left() + Available.width() - Framed.width()));
    const int Top = std::max(Available.top(),
                             std::min(Wished.y(), Available.top() + Available.height() - Framed.height()));
    return QRect(QPoint(Left + Frame.left(), Top + Frame.top()), Size);
}
