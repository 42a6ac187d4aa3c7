// Whole files read and written by the tests, and snapshots of whole folders.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>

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

// Root and every entry below it, each with what a change leaves behind: kind and permissions, inode,
// size, modification time to the nanosecond and, for a file, its content's hash. Sorted by path, so
// two snapshots compare entry by entry; entries named in SkipNames (a log that keeps growing) and
// what lies below them are left out.
inline QStringList FolderSnapshot(const QString& Root, const QStringList& SkipNames = {}) {
    QStringList Entries;
    const auto Describe = [&](const QString& Path) {
        const QString Name = QDir(Root).relativeFilePath(Path);
        struct stat Info {};
        if (lstat(QFile::encodeName(Path).constData(), &Info) != 0) {
            Entries << Name + " gone";
            return;
        }
        QString Line = QStringLiteral("%1 mode %2 inode %3 size %4 modified %5.%6")
                           .arg(Name)
                           .arg(Info.st_mode, 0, 8)
                           .arg(Info.st_ino)
                           .arg(Info.st_size)
                           .arg(Info.st_mtim.tv_sec)
                           .arg(Info.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'));
        if (S_ISREG(Info.st_mode))
            Line += QStringLiteral(" sha256 ") +
                    QString::fromLatin1(
                        QCryptographicHash::hash(ReadFile(Path), QCryptographicHash::Sha256).toHex());
        Entries << Line;
    };
    Describe(Root);
    QDirIterator Below(Root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (Below.hasNext()) {
        const QString Path = Below.next();
        const QStringList Parts = QDir(Root).relativeFilePath(Path).split(QLatin1Char('/'));
        if (std::none_of(Parts.begin(), Parts.end(),
                         [&](const QString& Part) { return SkipNames.contains(Part); }))
            Describe(Path);
    }
    Entries.sort();
    return Entries;
}
