// One dialog of each kind the program shows through its free functions, for tests that ask the same
// of every kind.
#pragma once

#include "app/MessageDialog.h"

#include <QString>

// Shows the dialog of Kind ("message", "confirmation", "release notes", "result"); false for any
// other kind, which the caller shows itself.
inline bool ShowDialogOfKind(const QString& Kind) {
    if (Kind == "message")
        ShowKorvoMessage("Information", "Title", "Text", false);
    else if (Kind == "confirmation")
        ShowKorvoConfirmation("Confirmation", "Title", "Overwrite?");
    else if (Kind == "release notes")
        ShowKorvoReleaseNotes("Release information", "Title", "Line 1\rLine 2");
    else if (Kind == "result")
        ShowKorvoResult("Information", "Firmware update", "Done", TMessageKind::Success);
    else
        return false;
    return true;
}
