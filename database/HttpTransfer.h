// One synchronous fetch from the update server: a HEAD and a GET of the same address,
// with the GET's body streamed into a sink. The caller's thread keeps processing events
// while it waits, so the window stays responsive and may start another fetch meanwhile.
#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkReply;

// Progress of one download: Received of Total bytes of the file Name (Total -1 while unknown).
// A last call with Received -1 says that the transfer has ended, whatever its outcome.
using TTransferProgress = std::function<void(const QString& Name, qint64 Received, qint64 Total)>;

class THttpTransfer {
public:
    THttpTransfer(const QSslConfiguration& SslConfiguration, int StallTimeoutMs,
                  TTransferProgress Progress = nullptr);

    // Returns the HTTP status of the GET; the body has been written to Sink whatever the status.
    // Throws ENetworkTransferError when the transfer breaks off, EUpdateDatabaseError when Sink
    // does not take the data, ETransferTooLargeError as soon as the answer announces or brings more
    // than MaxSize bytes (Sink then holds part of the body, at most MaxSize bytes).
    int Fetch(const QUrl& Url, QIODevice& Sink, qint64 MaxSize);

    static bool IsSuccessStatus(int Status) { return Status >= 200 && Status <= 299; }
    // The default configuration with the PEM certificates of ExtraCaFile trusted besides the
    // system's; peer verification stays on.
    static QSslConfiguration ConfigurationWithExtraCa(const QString& ExtraCaFile);

private:
    int Run(QNetworkReply& Reply, QIODevice* Sink, qint64 MaxSize);

    QSslConfiguration FSslConfiguration;
    int FStallTimeoutMs;
    TTransferProgress FProgress;
};
