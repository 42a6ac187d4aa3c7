// Test fixtures for the update database: a throwaway PKI made with openssl and a local
// HTTPS file server (https_test_server.py) that the tests fill and steer.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Certificates made at test time in Folder: a trusted CA with a certificate for 127.0.0.1 and
// one for another host name, and a second CA, never given to the program, with its own
// certificate for 127.0.0.1.
class TTestPki {
public:
    // Returns an empty text on success, otherwise what went wrong.
    QString Create(const QString& Folder);

    QString CaFile() const { return FFolder + QStringLiteral("/ca.pem"); }
    QString CertFile(const QString& Name) const {
        return FFolder + QLatin1Char('/') + Name + QStringLiteral(".pem");
    }
    QString KeyFile(const QString& Name) const {
        return FFolder + QLatin1Char('/') + Name + QStringLiteral(".key");
    }

private:
    QString Run(const QStringList& Arguments);
    QString MakeCa(const QString& Name);
    QString MakeLeaf(const QString& Name, const QString& Ca, const QString& SubjectAltName);

    QString FFolder;
};

class THttpsTestServer {
public:
    THttpsTestServer();
    ~THttpsTestServer();
    THttpsTestServer(const THttpsTestServer&) = delete;
    THttpsTestServer& operator=(const THttpsTestServer&) = delete;

    // Serves Root with the given certificate; control and request log live in WorkFolder.
    // Returns an empty text on success, otherwise what went wrong.
    QString Start(const QString& Root, const QString& CertFile, const QString& KeyFile,
                  const QString& WorkFolder);
    void Stop();

    // "https://127.0.0.1:<port>/"
    QString BaseUrl() const;
    int Port() const { return FPort; }
    // See the script for the members; an empty object serves plain files.
    void SetControl(const QJsonObject& Control) const;
    // "METHOD RAW-PATH" of every request since the last ClearRequests.
    QStringList Requests() const;
    void ClearRequests() const;

private:
    std::unique_ptr<QProcess> FProcess;
    QString FControlFile;
    QString FLogFile;
    int FPort = 0;
};
