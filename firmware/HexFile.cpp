#include "firmware/HexFile.h"

#include <QFile>

#include <cstring>

THexFileStatus THexFileLines::Load(const QString& Path) {
    FData.clear();
    FLineCount = 0;
    FPos = 0;
    QFile File(Path);
    if (!File.exists())
        return THexFileStatus::Missing;
    if (!File.open(QIODevice::ReadOnly))
        return THexFileStatus::CannotOpen;
    // The size check alone would miss a file that grows while it is read.
    if (File.size() > MaxHexFileSize)
        return THexFileStatus::TooLarge;
    FData = File.read(MaxHexFileSize + 1);
    if (FData.size() > MaxHexFileSize) {
        FData.clear();
        return THexFileStatus::TooLarge;
    }
    FLineCount = static_cast<int32_t>(FData.count('\n'));
    if (!FData.isEmpty() && !FData.endsWith('\n'))
        ++FLineCount;
    return THexFileStatus::Ok;
}

bool THexFileLines::NextLine(const char*& Line, int& Length) {
    if (FPos >= FData.size())
        return false;
    const char* Start = FData.constData() + FPos;
    const qsizetype Left = FData.size() - FPos;
    const auto* End = static_cast<const char*>(std::memchr(Start, '\n', static_cast<std::size_t>(Left)));
    qsizetype LineLength = End ? End - Start : Left;
    FPos += End ? LineLength + 1 : LineLength;
    if (LineLength > 0 && Start[LineLength - 1] == '\r')
        --LineLength;
    Line = Start;
    Length = static_cast<int>(LineLength);
    return true;
}
