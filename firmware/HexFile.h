// The lines of an Intel HEX file, read in one go so that counting them and streaming them never
// reads the file twice.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Far above any image of the module's memories; a larger file is refused rather than held.
constexpr qint64 MaxHexFileSize = 8 * 1024 * 1024;

// NotRegular: a link or a special file where the image should be, never followed or read.
// NotOwn: another user's file, or one that others may write.
enum class THexFileStatus { Ok, Missing, CannotOpen, TooLarge, NotRegular, NotOwn };

class THexFileLines {
public:
    // Images live in the program's folder: a link or special file at Path is refused.
    THexFileStatus Load(const QString& Path);
    // Takes lines already in memory; TooLarge (and nothing held) above MaxHexFileSize.
    THexFileStatus SetData(QByteArray Data);

    // The whole file as read.
    const QByteArray& Data() const { return FData; }

    // As a text reader counts them: a last line without a line end counts, an empty file has none.
    int32_t LineCount() const { return FLineCount; }

    // The next line without its line end ("\n" or "\r\n"); false at the end of the file.
    bool NextLine(const char*& Line, int& Length);

private:
    QByteArray FData;
    int32_t FLineCount = 0;
    qsizetype FPos = 0;
};
