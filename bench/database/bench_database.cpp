// Reading update database files of hostile shapes: one very long line, and a great many
// sections. Reading must grow no worse than linearly with the file; a file above the size limit
// must be refused without being read.
#include "database/UpdateDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir* Folder = nullptr;

QString WriteDatabase(const QString& Name, const QByteArray& Data) {
    const QString Path = Folder->filePath(Name);
    QFile File(Path);
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        File.write(Data);
    return Path;
}

void ReadEach(benchmark::State& State, const QString& Path, qint64 Size) {
    TUpdateFirwmareVersion Db(nullptr, Folder->filePath(QStringLiteral("db")), 2.017);
    TVersionInfo R[6];
    bool Refused = false;
    for (auto _ : State) {
        try {
            benchmark::DoNotOptimize(Db.ReadVersions(Path, R[0], R[1], R[2], R[3], R[4], R[5], true));
        } catch (const EDatabaseTooLargeError&) {
            Refused = true;
        }
    }
    if (Refused)
        State.SetLabel("refused");
    else
        State.SetBytesProcessed(State.iterations() * Size);
}

// A release-note line of Range(0) bytes.
void BM_ReadVersionsLongLine(benchmark::State& State) {
    QByteArray Data = "[PIC_FIRMWARE]\nVersion=C001.02.003\nInfoLines=1\nInfo1=";
    Data += QByteArray(State.range(0) - Data.size() - 1, 'x') + "\n";
    ReadEach(State, WriteDatabase(QStringLiteral("line.vdl"), Data), Data.size());
}
BENCHMARK(BM_ReadVersionsLongLine)
    ->Arg(100 << 10)
    ->Arg(1000 << 10)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);

// Range(0) sections before the ones the program reads.
void BM_ReadVersionsSections(benchmark::State& State) {
    QByteArray Data;
    for (int64_t I = 0; I < State.range(0); ++I)
        Data += "[S" + QByteArray::number(qlonglong(I)) + "]\n";
    Data += "[PIC_FIRMWARE]\nVersion=C001.02.003\n";
    ReadEach(State, WriteDatabase(QStringLiteral("sections.vdl"), Data), Data.size());
}
BENCHMARK(BM_ReadVersionsSections)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    QTemporaryDir Dir;
    Folder = &Dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
