// Small file and log helpers shared by the window tests.
#pragma once

#include "app/MainForm.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStringList>

inline QByteArray ReadFile(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the whole file, making its folder; returns whether all of it was written.
inline bool WriteFile(const QString& Path, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Data) == Data.size();
}

// The lines of the window's log box.
inline QStringList LogLines(const TfrmMain& Window) {
    return Window.mmLog->toPlainText().split('\n', Qt::SkipEmptyParts);
}
