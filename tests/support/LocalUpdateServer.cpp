#include "LocalUpdateServer.h"

#include <QDir>
#include <QFile>

QString TLocalUpdateServer::Start(const QString& WorkFolder) {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    const QString pki = WorkFolder + "/pki";
    FRoot = WorkFolder + "/server";
    if (!QDir().mkpath(pki) || !QDir().mkpath(FRoot))
        return "cannot create the folders below " + WorkFolder;
    QString error = FPki.Create(pki);
    if (!error.isEmpty())
        return error;
    error = FServer.Start(FRoot, FPki.CertFile("localhost"), FPki.KeyFile("localhost"), WorkFolder);
    if (!error.isEmpty())
        return error;
    qputenv("VENDREL_EXTRA_CA_CERTS", QFile::encodeName(FPki.CaFile()));
    return QString();
}
