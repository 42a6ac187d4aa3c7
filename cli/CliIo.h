// Where the command line writes and reads: standard output for results, standard error for
// progress and messages, standard input for the one question. Tests hand in their own.
#pragma once

#include <QString>

#include <functional>

struct TCliIo {
    std::function<void(const QString&)> Out;
    std::function<void(const QString&)> Err;
    // Standard error is a terminal of this many columns: progress is a bar redrawn in place.
    bool ErrTerminal = false;
    int ErrColumns = 80;
    // Standard input is a terminal (the question may be asked), read from InFd.
    bool InTerminal = false;
    int InFd = 0;
};

// The process's own streams.
TCliIo StandardCliIo();
