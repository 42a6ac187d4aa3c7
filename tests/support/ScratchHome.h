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
        // No display is needed unless the caller asks for a platform of its own. The offscreen
        // screen is as large as an ordinary desktop's, where the window opens at its full size.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(DesktopScreen()));
        // Module locks of its own, so that test programs running side by side never meet.
        qputenv("VENDREL_LOCK_DIR", QFile::encodeName(FFolder.path()));
        // Nothing reaches a real update server: a closed local port unless the caller names its own.
        if (qEnvironmentVariableIsEmpty("VENDREL_UPDATE_URL"))
            qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
    }
    TScratchHome(const TScratchHome&) = delete;
    TScratchHome& operator=(const TScratchHome&) = delete;

    QString FilePath(const QString& Name) const { return FFolder.filePath(Name); }

private:
    // A configuration of the offscreen platform with one screen of 1280 x 1024 pixels.
    QString DesktopScreen() const {
        const QString Path = FFolder.filePath(QStringLiteral("screen.json"));
        QFile File(Path);
        if (File.open(QIODevice::WriteOnly))
            File.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                       R"( "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})");
        return Path;
    }

    QTemporaryDir FFolder;
};
