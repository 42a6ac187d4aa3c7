// One synchronous fetch from the update server: a HEAD and a GET of the same address,
// with the GET's body streamed into a sink. The caller's thread keeps processing events
// while it waits, so the window stays responsive and may start another fetch meanwhile.
#pragma once

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkReply;

// Progress of one download: Received of Total bytes of the file Name (Total -1 while unknown).
// A last call with Received -1 says that the transfer has ended, whatever its outcome.
using TTransferProgress = std::function<void(const QString& Name, qint64 Received, qint64 Total)>;

// Asked while a transfer waits: true ends it at once (the program is to stop).
using TTransferAbort = std::function<bool()>;

// How long a fetch may take. Each request (the HEAD, then the GET) ends when nothing arrives for
// StallTimeoutMs, and when after GraceMs its bytes fall behind MinBytesPerSecond: at a time T past
// the grace it must have brought MinBytesPerSecond * (T - GraceMs) bytes. The rate is counted from
// the request's start, so a pause is made up for by the bytes before and after it and a slow but
// steady line passes, while a server that sends a byte now and then, restarting the stall timer
// each time, is ended soon after the grace. The whole fetch of a file, HEAD and GET together, also
// has a deadline of its own from the file's size limit: GraceMs + MaxSize / MinBytesPerSecond, and
// never more than CapMs for a capped file (the database and the help document). With the defaults
// that is 46 s for the 1 MiB database, about 2 min 40 s for an 8 MiB image and 2 min for the
// 32 MiB help document.
struct TTransferLimits {
    int StallTimeoutMs = 30000;
    int GraceMs = 30000;
    qint64 MinBytesPerSecond = 64 * 1024;
    int CapMs = 120000;

    qint64 DeadlineMs(qint64 MaxSize, bool Capped) const;
};

class THttpTransfer {
public:
    THttpTransfer(const QSslConfiguration& SslConfiguration, const TTransferLimits& Limits,
                  TTransferProgress Progress = nullptr, TTransferAbort Abort = nullptr);

    // Returns the HTTP status of the GET; the body has been written to Sink whatever the status.
    // Both requests go over HTTP/1.1. A 2xx answer is returned only when its body is provably
    // whole: it announced a Content-Length and exactly that many bytes came, or it came chunked and
    // ended with its last chunk. It must also come unencoded (identity is asked for), with headers
    // of at most 64 KiB. A 206, a part that is never asked for, is incomplete. The HEAD's answer is
    // not judged.
    // Capped: the file's deadline is at most the Limits' CapMs.
    // Throws ENetworkTransferError when the transfer breaks off, is incomplete ("transfer
    // incomplete"), is refused for its encoding or headers, or runs out of the Limits;
    // ETransferCancelledError ("transfer cancelled") as soon as Abort gives true, also before
    // anything is sent, and when the application quits during the wait;
    // EUpdateDatabaseError when Sink does not take the data; ETransferTooLargeError as soon as the
    // answer announces or brings more than MaxSize bytes (Sink then holds part of the body, at
    // most MaxSize bytes). Sink may hold part of the body whenever it throws.
    int Fetch(const QUrl& Url, QIODevice& Sink, qint64 MaxSize, bool Capped = false);

    static bool IsSuccessStatus(int Status) { return Status >= 200 && Status <= 299; }
    // The default configuration with the PEM certificates of ExtraCaFile trusted besides the
    // system's; peer verification stays on.
    // Problem, when given, receives why the extra file added nothing; the system's store is used alone then.
    static QSslConfiguration ConfigurationWithExtraCa(const QString& ExtraCaFile, QString* Problem = nullptr);

private:
    // Deadline: when the whole fetch must be over, on the fetch's own clock.
    int Run(QNetworkReply& Reply, QIODevice* Sink, qint64 MaxSize, const QElapsedTimer& FetchClock,
            qint64 DeadlineMs);
    bool Aborted() const { return FAbort && FAbort(); }

    QSslConfiguration FSslConfiguration;
    TTransferLimits FLimits;
    TTransferProgress FProgress;
    TTransferAbort FAbort;
};
