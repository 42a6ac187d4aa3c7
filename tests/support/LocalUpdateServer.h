// A local HTTPS update server with throwaway certificates, trusted by the program under test
// through VENDREL_EXTRA_CA_CERTS; the shared start of the tests that talk to a server.
#pragma once

#include "HttpsTestServer.h"

#include <QString>

class TLocalUpdateServer {
public:
    // Makes the certificates and starts the server on the folder "server" below WorkFolder.
    // Proxies are switched off for this process. Returns an empty text on success.
    QString Start(const QString& WorkFolder);
    void Stop() { FServer.Stop(); }
    // The folder the server serves.
    const QString& Root() const { return FRoot; }
    THttpsTestServer& Server() { return FServer; }
    const TTestPki& Pki() const { return FPki; }

private:
    TTestPki FPki;
    THttpsTestServer FServer;
    QString FRoot;
};
