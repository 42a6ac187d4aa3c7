#pragma once

// Runs the updater: starts the GUI, creates the main window and runs the event
// loop until the window closes. Returns the process's exit code.
int VendrelZadIr(int argc, char** argv);
