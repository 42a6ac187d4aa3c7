// What the stress tests count after a run: threads of this process and device
// handles left open on the simulated bus.
#pragma once

#include "sim/SimControl.h"

#include <QDir>
#include <vector>

// Live threads of this process, the main thread included.
inline int ThreadCount() {
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

inline int OpenHandlesOf(const std::vector<zadirsim::ModuleId>& Modules) {
    int Open = 0;
    for (zadirsim::ModuleId Id : Modules)
        Open += zadirsim::OpenHandles(Id);
    return Open;
}
