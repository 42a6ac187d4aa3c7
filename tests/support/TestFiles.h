// Small file and log helpers shared by the window tests.
#pragma once

#include "FileFixtures.h"
#include "app/MainForm.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStringList>

// The lines of the window's log box.
inline QStringList LogLines(const TfrmMain& Window) {
    return Window.mmLog->toPlainText().split('\n', Qt::SkipEmptyParts);
}
