/*
 * Holds a whole file in memory and hands out its lines as pointers into that one buffer, once Load
 * or SetData has counted them and put the read position at the start.
 */
#include "firmware/HexFile.h"

#include "files/ProgramFiles.h"

#include <cstring>
#include <utility>

THexFileStatus THexFileLines::Load(const QString& Path) {
    // Cleared before the read, so a refused file leaves no lines of an earlier one.
    FData.clear();
    FLineCount = 0;
    FPos = 0;
    TFileContent File = ReadProgramFile(Path, MaxHexFileSize);
    if (File.Missing)
        return THexFileStatus::Missing;
    if (File.TooLarge)
        return THexFileStatus::TooLarge;
    if (File.NotRegular)
        return THexFileStatus::NotRegular;
    if (File.NotOwn)
        return THexFileStatus::NotOwn;
    if (!File)
        return THexFileStatus::CannotOpen;
    return SetData(std::move(File.Data));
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
    // The step includes the '\n', while a '\r' is taken off the length alone: "AB\r\n" moves FPos
    // by 4 and gives Length 2.
    FPos += End ? LineLength + 1 : LineLength;
    if (LineLength > 0 && Start[LineLength - 1] == '\r')
        --LineLength;
    // Points into FData without a terminating zero; the next Load or SetData makes it invalid.
    Line = Start;
    Length = static_cast<int>(LineLength);
    return true;
}
