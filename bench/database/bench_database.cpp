// Reading update database files of hostile shapes: one very long line, and a great many
// sections. Reading must grow no worse than linearly with the file; a file above the size limit
// must be refused without being read.
#include "bench/BenchMain.h"
#include "database/UpdateDatabase.h"
#include "tests/support/HostileDatabases.h"
#include "tests/support/ScratchHome.h"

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
    TVersionRecords Records;
    bool Refused = false;
    for (auto _ : State) {
        try {
            benchmark::DoNotOptimize(Db.ReadVersions(Path, Records, true));
        } catch (const EDatabaseTooLargeError&) {
            Refused = true;
        }
    }
    if (Refused)
        State.SetLabel("refused");
    else
        State.SetBytesProcessed(State.iterations() * Size);
}

// A database of Range(0) bytes, nearly all of it one release-note line.
void BM_ReadVersionsLongLine(benchmark::State& State) {
    const QByteArray Data = DatabaseWithLongNote(State.range(0));
    ReadEach(State, WriteDatabase(QStringLiteral("line.vdl"), Data), Data.size());
}
BENCHMARK(BM_ReadVersionsLongLine)
    ->Arg(100 << 10)
    ->Arg(1000 << 10)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);

// Range(0) sections before the ones the program reads.
void BM_ReadVersionsSections(benchmark::State& State) {
    const QByteArray Data = DatabaseWithManySections(State.range(0));
    ReadEach(State, WriteDatabase(QStringLiteral("sections.vdl"), Data), Data.size());
}
BENCHMARK(BM_ReadVersionsSections)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TScratchHome Home;
    QCoreApplication App(argc, argv);
    QTemporaryDir Dir;
    Folder = &Dir;
    return RunBenchmarks(argc, argv);
}
