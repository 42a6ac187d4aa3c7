// The scratch home of a test or benchmark program: HOME and the XDG folders point into a temporary
// folder of its own, so the documents folder, the log and the databases that the program makes are
// never the user's. Declare one first thing in main(), before any Qt object.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class TScratchHome {
public:
    TScratchHome() {
        qputenv("HOME", QFile::encodeName(FFolder.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FFolder.filePath(QStringLiteral(".config"))));
        qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(FFolder.filePath(QStringLiteral("Documents"))));
        // No display is needed unless the caller asks for a platform of its own.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Nothing reaches a real update server: a closed local port unless the caller names its own.
        if (qEnvironmentVariableIsEmpty("VENDREL_UPDATE_URL"))
            qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
    }
    TScratchHome(const TScratchHome&) = delete;
    TScratchHome& operator=(const TScratchHome&) = delete;

    QString FilePath(const QString& Name) const { return FFolder.filePath(Name); }

private:
    QTemporaryDir FFolder;
};
