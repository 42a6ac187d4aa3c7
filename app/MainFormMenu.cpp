// The menu commands outside the update run: export, import, save log, sync,
// force local, help, About and exit.
#include "app/MainForm.h"

void TfrmMain::ConnectMenuCommands() {}
