// vendrel-zadir: the updater's work for service benches and scripts, without a window. It drives
// the same update run, database and command sets as the window, one module at a time per process,
// holding that module's lock while it drives it.
#pragma once

#include "cli/CliIo.h"

#include <QStringList>

// Runs one command line (without the program's name) and returns its exit status. Needs the
// application object, the HID library and the program log; runs events inside its waits.
int RunZadirCli(const QStringList& Arguments, const TCliIo& Io);

// The program: application object, HID library and program log around RunZadirCli.
int ZadirCliMain(int argc, char** argv);
