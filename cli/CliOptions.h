// The command line of vendrel-zadir: its commands, options and exit codes, and the help texts that
// describe them.
#pragma once

#include "database/UpdateDatabase.h"
#include "firmware/Targets.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

enum TCliExit {
    ceSuccess = 0,
    // The update, export, import or sync failed.
    ceFailed = 1,
    ceUsage = 2,
    // No module, the chosen serial number is not on the bus, or another program drives the module.
    ceNoModule = 3,
    // The database or an image could not be fetched or is unusable, or there is no database at all;
    // nothing reached the module.
    ceNoFirmware = 4,
};
// A run stopped by SIGINT or SIGTERM before anything reached the module ends with 128 + the signal.
constexpr int ExitAfterSignal(int Signal) {
    return 128 + Signal;
}

enum class TCliCommand { None, List, Info, Update, Export, Import, Sync };

struct TCliOptions {
    TCliCommand Command = TCliCommand::None;
    bool Help = false;
    bool Version = false;
    bool Json = false;
    QString Serial;
    // update: the automatic choice unless Targets are given.
    std::optional<std::array<bool, TargetCount>> Targets;
    bool Local = false;
    bool Yes = false;
    // export: an existing file may be replaced.
    bool Force = false;
    // The pause before each command; the updater's default when unset.
    std::optional<int> DelayMs;
    // import and sync: the model's database; else the model of the module on the bus.
    TVendrelDevice Model = mdUnknown;
    // export: the target; export and import: the file.
    TTarget ExportTarget = tgController;
    QString File;
};

struct TCliParse {
    TCliOptions Options;
    // Empty when the command line is usable.
    QString Error;
};

TCliParse ParseCliArguments(const QStringList& Arguments);

// "vendrel-zadir --help", or the help of one command.
QString CliHelp(TCliCommand Command);
QString CliVersionText();
// "list", "update": how the command line names a command.
QString CliCommandName(TCliCommand Command);
