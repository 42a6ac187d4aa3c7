// What every fuzz target needs: quiet Qt, a scratch folder, and a check that stops the run.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Drops Qt's debug, info and warning messages, which garbage input would raise on nearly every
// run; fatal messages still reach stderr before the abort.
void InstallQuietMessageHandler();

// A folder of this process, removed when it ends normally.
const QString& FuzzScratchDir();

// Writes the bytes to Path, replacing what was there; aborts when it cannot.
void WriteScratchFile(const QString& Path, const QByteArray& Data);

[[noreturn]] void FuzzCheckFailed(const char* Condition, const char* File, int Line);

// An invariant of the code under test; a failure is a finding like a crash.
#define FUZZ_CHECK(Condition)                                                                                \
    do {                                                                                                     \
        if (!(Condition))                                                                                    \
            FuzzCheckFailed(#Condition, __FILE__, __LINE__);                                                 \
    } while (false)

inline QByteArray FuzzBytes(const uint8_t* Data, size_t Size) {
    return QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
}
