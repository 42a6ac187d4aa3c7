// The update run: downloads, the bootloader switch, every chosen target in
// order, the bundle version, the resets and the final message.
#include "app/MainForm.h"

void TfrmMain::bUpdateClick(QObject*) {}
