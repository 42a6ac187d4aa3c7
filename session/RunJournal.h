// The run journal: a small file per module in the data folder, written when a run sends its first
// command and removed when the run has ended, however it ended. One left over when the module
// attaches again means that the program stopped in the middle of a run (a crash, a power cut, a
// kill): the module may hold erased entries, an image without its version, or new DSP and XMOS
// firmware that no reset has started yet.
#pragma once

#include "common/CheckResult.h"
#include "firmware/Targets.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

struct TRunJournal {
    QString Serial;
    QDateTime Started;
    // The program that ran it ("vendrel-zadir", "VendrelZadIr") and its process.
    QString Program;
    qint64 Pid = 0;
    // The image targets the run was to install.
    std::array<bool, TargetCount> Targets{};
    // The run was to write the bundle version (and reset the module after new DSP or XMOS firmware).
    bool Bundle = false;

    // "controller, DSP and XMOS".
    QString TargetWords() const;
};

class TRunJournals {
public:
    // Folder: the data folder, ending with "/"; empty keeps no journal.
    explicit TRunJournals(QString Folder) : FFolder(std::move(Folder)) {}

    // "run-<serial>.journal".
    static QString FileName(const QString& Serial);
    QString PathOf(const QString& Serial) const;
    bool Kept() const { return !FFolder.isEmpty(); }

    // Written whole or not at all.
    TCheckResult Begin(const TRunJournal& Journal) const;
    TCheckResult End(const QString& Serial) const;
    // The journal of a run that did not end; none when there is none or it cannot be read.
    std::optional<TRunJournal> Leftover(const QString& Serial) const;

private:
    QString FFolder;
};
