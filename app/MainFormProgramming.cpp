// The programming steps keep their names on the window; each runs as the update run's own step
// with the window's current choice, so the run and a single step behave alike.
#include "app/MainForm.h"

#include "update/UpdateRun.h"

bool TfrmMain::PgmPicFirmware() {
    return RunStep(&TUpdateRun::PgmPicFirmware);
}

bool TfrmMain::SignApplication() {
    return RunStep(&TUpdateRun::SignApplication);
}

bool TfrmMain::PgmDspFirmware() {
    return RunStep(&TUpdateRun::PgmDspFirmware);
}

bool TfrmMain::PgmXmosFirmware() {
    return RunStep(&TUpdateRun::PgmXmosFirmware);
}

bool TfrmMain::PgmPreparePWMDACForProgramming() {
    return RunStep(&TUpdateRun::PgmPreparePWMDACForProgramming);
}

bool TfrmMain::PgmPWMDACPicFirmware() {
    return RunStep(&TUpdateRun::PgmPWMDACPicFirmware);
}

bool TfrmMain::PgmPWMDACDspFirmware() {
    return RunStep(&TUpdateRun::PgmPWMDACDspFirmware);
}

void TfrmMain::PgmFinishPWMDACProgramming() {
    RunStep(&TUpdateRun::PgmFinishPWMDACProgramming);
}
