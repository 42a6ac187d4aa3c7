/*
 * Brings up the HTTPS server on fresh certificates, stopping at the first error. The server needs
 * the certificate files, so they come first; the CA variable is set last, so a failed start leaves
 * it unchanged.
 */
#include "LocalUpdateServer.h"

#include <QDir>
#include <QFile>

QString TLocalUpdateServer::Start(const QString& WorkFolder) {
    for (const char* Name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(Name);
    const QString Pki = WorkFolder + "/pki";
    FRoot = WorkFolder + "/server";
    if (!QDir().mkpath(Pki) || !QDir().mkpath(FRoot))
        return "cannot create the folders below " + WorkFolder;
    QString Error = FPki.Create(Pki);
    if (!Error.isEmpty())
        return Error;
    Error = FServer.Start(FRoot, FPki.CertFile("localhost"), FPki.KeyFile("localhost"), WorkFolder);
    if (!Error.isEmpty())
        return Error;
    qputenv("VENDREL_EXTRA_CA_CERTS", QFile::encodeName(FPki.CaFile()));
    return QString();
}
