// Whole files read and written by the tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// Empty when the file cannot be read.
inline QByteArray ReadFile(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Writes the whole file, making its folder. A file that cannot be written fails the running test;
// the result says whether it was written, for QVERIFY.
inline bool WriteFile(const QString& Path, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile File(Path);
    const bool Written =
        File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Data) == Data.size();
    return QTest::qVerify(Written, "WriteFile", qPrintable(Path), __FILE__, __LINE__);
}
