#pragma once

// Runs the updater: starts the GUI, creates the main window and runs the event
// loop until the window closes (also on SIGTERM or SIGINT, as File > Exit does).
// Returns the process's exit code: 1 without a window when another updater
// already runs.
int VendrelZadIr(int argc, char** argv);
