// What the benchmarks of update steps share: an observer that nobody watches, and images of
// pseudo-random data written as Intel HEX, with CR LF line ends as real images have them.
#pragma once

#include "tests/hex/HexTestSupport.h"
#include "update/UpdateRun.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

class TUnwatchedRun : public IUpdateRunObserver {
public:
    void RunLog(const QString&) override {}
    void RunWait(TUpdateState, unsigned) override {}
    void RunTargetBar(TTarget, bool) override {}
    void RunProgress(int32_t, int32_t) override {}
    void RunFailed() override {}
    void RunStage(const TRunTimeline&) override {}
};

// Size bytes from Base in 16-byte records, with an extended linear address record wherever the
// upper 16 bits of the address change; the bytes come from Seed.
inline bool WriteBenchImage(const QString& Path, uint32_t Base, uint32_t Size, uint32_t Seed) {
    constexpr int RecordLength = 16;
    const auto Line = [](uint8_t Type, uint16_t Address, const QByteArray& Data) {
        return HexRecord(Type, Address, Data) + "\r\n";
    };
    QByteArray Hex;
    int Upper = -1;
    for (uint32_t Address = Base; Address < Base + Size; Address += RecordLength) {
        if (int(Address >> 16) != Upper) {
            Upper = int(Address >> 16);
            QByteArray Segment;
            Segment.append(char(Upper >> 8));
            Segment.append(char(Upper));
            Hex += Line(4, 0, Segment);
        }
        QByteArray Data(RecordLength, 0);
        for (char& Byte : Data) {
            Seed = Seed * 1103515245u + 12345u;
            Byte = static_cast<char>(Seed >> 16);
        }
        Hex += Line(0, static_cast<uint16_t>(Address), Data);
    }
    Hex += Line(1, 0, {});
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Hex) == Hex.size();
}
