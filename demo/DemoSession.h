// Everything the demo sets up around the updater: its own documents folder, a local HTTPS
// update server with a throwaway certificate authority and the sample firmware, the
// environment that points the updater at that server, and the simulated module.
#pragma once

#include "demo/DemoContent.h"

#include <QString>

#include <sys/types.h>

class TDemoSession {
public:
    TDemoSession() = default;
    ~TDemoSession();
    TDemoSession(const TDemoSession&) = delete;
    TDemoSession& operator=(const TDemoSession&) = delete;

    // Works below Folder, which it owns: the local databases there are made anew. Downloads are
    // sent at PaceBytesPerSecond (0: no limit). Returns what went wrong, or nothing.
    QString Start(TDemoModel Model, const QString& Folder, int PaceBytesPerSecond = 0);
    // Stops the update server; the module stays plugged.
    void Stop();

    zadirsim::ModuleId Module() const { return FModule; }
    // "https://127.0.0.1:<port>/"
    QString BaseUrl() const;
    QString CaFile() const { return FFolder + "/pki/ca.pem"; }
    QString DocumentsFolder() const { return FFolder + "/Documents"; }
    QString ServerRoot() const { return FFolder + "/server"; }

private:
    QString UseOwnDocuments();
    QString WriteServerScripts();
    QString StartServer(const QString& Script, int PaceBytesPerSecond);
    void PointUpdaterAtServer();

    QString FFolder;
    pid_t FServer = -1;
    // The server's standard input: closing it ends the server.
    int FServerInput = -1;
    int FPort = 0;
    zadirsim::ModuleId FModule = 0;
};
