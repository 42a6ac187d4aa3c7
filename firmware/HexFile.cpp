#include "firmware/HexFile.h"

#include <QFile>

#include <cstring>
#include <utility>

namespace {

constexpr qint64 ReadStepSize = 64 * 1024;

} // namespace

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
    // In steps: one read of the limit's size would take a buffer of 8 MiB for every image.
    QByteArray Data;
    while (Data.size() <= MaxHexFileSize) {
        const QByteArray Chunk = File.read(ReadStepSize);
        if (Chunk.isEmpty())
            break;
        Data += Chunk;
    }
    return SetData(std::move(Data));
}

THexFileStatus THexFileLines::SetData(QByteArray Data) {
    FLineCount = 0;
    FPos = 0;
    if (Data.size() > MaxHexFileSize) {
        FData.clear();
        return THexFileStatus::TooLarge;
    }
    FData = std::move(Data);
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
