// What a test or benchmark program that talks to the simulated module keeps for its whole run.
#pragma once

#include "ScratchHome.h"
#include "log/KvoLog.h"
#include "sim/SimControl.h"

#include <hidapi.h>

// The simulated bus; at its end every module is unplugged and every fault forgotten.
class TSimulatedBus {
public:
    TSimulatedBus() { hid_init(); }
    ~TSimulatedBus() {
        zadirsim::Reset();
        hid_exit();
    }
    TSimulatedBus(const TSimulatedBus&) = delete;
    TSimulatedBus& operator=(const TSimulatedBus&) = delete;
};

// The start of a program that builds the window: a scratch home, the simulated bus and the program
// log. Declare it first thing in main(); the log closes before the bus and the home go.
class TSimulatedProgram {
public:
    const TScratchHome& Home() const { return FHome; }

private:
    TScratchHome FHome;
    TSimulatedBus FBus;
    TProgramLogScope FLog;
};
