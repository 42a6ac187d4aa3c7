// Everything the demo sets up around the updater: its own documents folder, a local HTTPS
// update server with a throwaway certificate authority and the sample firmware, the
// environment that points the updater at that server, and the simulated module.
#pragma once

#include "demo/DemoContent.h"
#include "host/SingleInstance.h"

#include <QString>

#include <sys/types.h>

class TDemoSession {
public:
    // Where the demo works: "VendrelZadIrDemo" in the user's cache folder.
    static QString DefaultFolder();

    TDemoSession() = default;
    ~TDemoSession();
    TDemoSession(const TDemoSession&) = delete;
    TDemoSession& operator=(const TDemoSession&) = delete;

    // Works below Folder, which it owns: the local databases there are made anew. Downloads are
    // sent at PaceBytesPerSecond (0: no limit). Returns what went wrong, or nothing.
    // First of all it takes the updater's lock where the updater keeps it below Folder, and keeps
    // it while the session lasts: while another demo runs on Folder, it returns that demo's
    // refusal (LockOutcome() ilHeld, or ilRefused for something else in the lock's place) and
    // has made, started and plugged nothing.
    QString Start(TDemoModel Model, const QString& Folder, int PaceBytesPerSecond = 0);
    // Stops the update server; the module stays plugged.
    void Stop();

    // What Start found of the lock; the updater is handed both (VendrelZadIr), so that it
    // neither takes the lock a second time nor refuses this demo.
    TInstanceLock LockOutcome() const { return FLockOutcome; }
    TSingleInstance& Instance() { return FInstance; }

    zadirsim::ModuleId Module() const { return FModule; }
    // "https://127.0.0.1:<port>/"
    QString BaseUrl() const;
    QString CaFile() const { return FFolder + "/pki/ca.pem"; }
    QString DocumentsFolder() const { return FFolder + "/Documents"; }
    // The updater's data folder in the demo's documents folder: log, databases and the lock.
    QString DataFolder() const { return DocumentsFolder() + "/Vendrel"; }
    QString ServerRoot() const { return FFolder + "/server"; }

private:
    QString UseOwnDocuments();
    QString WriteServerScripts();
    QString StartServer(const QString& Script, int PaceBytesPerSecond);
    void PointUpdaterAtServer();

    // Given up last, after the server has stopped.
    TSingleInstance FInstance;
    TInstanceLock FLockOutcome = ilUnavailable;
    QString FFolder;
    pid_t FServer = -1;
    // The server's standard input: closing it ends the server.
    int FServerInput = -1;
    int FPort = 0;
    zadirsim::ModuleId FModule = 0;
};
