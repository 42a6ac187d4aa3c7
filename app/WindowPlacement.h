// Where a window goes on its screen, so that it is wholly on it at any scale.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// The client area of a window that wants Wanted, framed by Frame, on a screen whose free area is
// Available: cut to what fits, and placed with its frame wholly inside Available, at At (the
// client area's top-left) as far as that allows, else centred.
QRect PlaceWindow(const QSize& Wanted, const QMargins& Frame, const QRect& Available,
                  std::optional<QPoint> At = std::nullopt);
