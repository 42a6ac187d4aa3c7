// The data folder: where the updater keeps the firmware database, the images, the help document,
// the log and the lock. Whatever lies there may be programmed into the module, so it is never a
// folder that other users can write: when the documents folder cannot be used, the user's private
// folder takes its place, and when that cannot be used either the updater runs without one.
#pragma once

#include <QString>
#include <QStringList>

struct TDataFolderChoice {
    // Ends with "/"; empty when no folder can be used.
    QString Path;
    // Lines for the log window: each folder passed over with the reason, and the one in use.
    QStringList Notes;
};

// "Vendrel" in the documents folder: the first choice, which the user can find and open.
QString DocumentsDataFolder();
// "Vendrel" in the user's data folder (~/.local/share). Each is refused when it belongs to someone
// else, is writable by others (a group that is the user's own private group aside) or is a link.
QString PrivateDataFolder();

// The documents' folder when it can be made and written, else the private one, else none. Makes
// the chosen folder.
TDataFolderChoice ChooseDataFolder();
// The choice that follows when the folder Failed (the Path of an earlier choice) turned out
// unusable for Reason: the private folder after the documents' one, else none.
TDataFolderChoice DataFolderAfter(const QString& Failed, const QString& Reason);
