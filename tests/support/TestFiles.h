// Small file and log helpers shared by the window tests.
#pragma once

#include "FileFixtures.h"
#include "WindowProbe.h"

#include <QStringList>
#include <QWidget>

// The lines of the window's log box.
inline QStringList LogLines(const QWidget& Window) {
    return LogText(Window).split('\n', Qt::SkipEmptyParts);
}
