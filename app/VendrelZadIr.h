#pragma once

#include "host/SingleInstance.h"

// The name of the program's desktop entry (without ".desktop"), which desktops match its windows to.
inline constexpr char ZadirDesktopFileName[] = "vendrel-zadir";

// Runs the updater: starts the GUI, creates the main window and runs the event
// loop until the window closes (also on SIGTERM or SIGINT, as File > Exit does).
// Returns the process's exit code: 1 without a window when another updater
// already runs.
int VendrelZadIr(int argc, char** argv);

// The same for a caller that has tried the lock itself, before it prepared anything
// that a running updater depends on: Lock is what Instance.Acquire returned. The
// refusal, when another updater holds the lock, is the one the updater gives; Instance
// keeps a lock it holds until the caller ends it.
int VendrelZadIr(int argc, char** argv, TSingleInstance& Instance, TInstanceLock Lock);
