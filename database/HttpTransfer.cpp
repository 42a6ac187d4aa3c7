#include "database/HttpTransfer.h"

#include "common/CheckResult.h"
#include "database/SizeLimits.h"
#include "database/UpdateDatabaseError.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

void UseSystemProxy() {
    static const bool Done = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    (void)Done;
}

// Errors that only report the server's HTTP status: the server answered, the transfer is complete.
bool IsStatusError(QNetworkReply::NetworkError Error) {
    switch (Error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// No update server sends more; Qt has taken them in whole by the time they can be seen.
constexpr qsizetype MaxHeaderSize = 64 * 1024;

int StatusOf(const QNetworkReply& Reply) {
    const QVariant Status = Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return Status.isValid() ? Status.toInt() : 0;
}

bool IsChunked(const QNetworkReply& Reply) {
    return Reply.rawHeader("Transfer-Encoding").trimmed().compare("chunked", Qt::CaseInsensitive) == 0;
}

// Whether the headers of a success answer allow taking its body.
TCheckResult CheckSuccessHeaders(const QNetworkReply& Reply) {
    qsizetype HeaderSize = 0;
    for (const QNetworkReply::RawHeaderPair& Pair : Reply.rawHeaderPairs())
        HeaderSize += Pair.first.size() + Pair.second.size() + 4; // ": " and the line end
    if (HeaderSize > MaxHeaderSize)
        return TCheckResult::Failure(QStringLiteral("headers of %1 bytes, more than the %2 allowed")
                                         .arg(HeaderSize)
                                         .arg(SizeText(MaxHeaderSize)));
    const QByteArray Coding = Reply.rawHeader("Content-Encoding").trimmed();
    if (!Coding.isEmpty() && Coding.compare("identity", Qt::CaseInsensitive) != 0)
        return TCheckResult::Failure(QStringLiteral("body encoded as %1, although identity was asked for")
                                         .arg(QString::fromLatin1(Coding)));
    const QByteArray Transfer = Reply.rawHeader("Transfer-Encoding").trimmed();
    if (!Transfer.isEmpty() && !IsChunked(Reply))
        return TCheckResult::Failure(
            QStringLiteral("unknown Transfer-Encoding %1").arg(QString::fromLatin1(Transfer)));
    return TCheckResult::Success();
}

bool IsFramed(const QNetworkReply& Reply) {
    return IsChunked(Reply) || Reply.header(QNetworkRequest::ContentLengthHeader).isValid();
}

// Whether Arrived body bytes prove the success answer whole; the reason says what is missing.
TCheckResult CheckWholeBody(const QNetworkReply& Reply, qint64 Arrived) {
    const QString Failure = Reply.error() == QNetworkReply::NoError
                                ? QString()
                                : QStringLiteral(" (%1)").arg(Reply.errorString());
    // The last chunk cannot be seen from here; Qt reports a chunked body cut before it as an error.
    if (IsChunked(Reply))
        return Failure.isEmpty()
                   ? TCheckResult::Success()
                   : TCheckResult::Failure(QStringLiteral("chunked body broken off after %1 bytes%2")
                                               .arg(Arrived)
                                               .arg(Failure));
    bool Known = false;
    const qint64 Announced = Reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&Known);
    if (!Known)
        return TCheckResult::Failure(
            QStringLiteral("neither a length nor chunks announced, connection closed after %1 bytes%2")
                .arg(Arrived)
                .arg(Failure));
    if (Arrived != Announced || !Failure.isEmpty())
        return TCheckResult::Failure(
            QStringLiteral("%1 of %2 bytes%3").arg(Arrived).arg(Announced).arg(Failure));
    return TCheckResult::Success();
}

QString SecondsText(qint64 Ms) {
    return QString::number(Ms / 1000.0);
}

// How soon a request to stop ends a transfer: the request comes from a handler that runs inside the
// transfer's wait, which sees it at its next look.
constexpr int AbortPollMs = 100;

QString CancelledText(const QUrl& Url) {
    return QStringLiteral("%1: transfer cancelled").arg(Url.toDisplayString());
}

} // namespace

qint64 TTransferLimits::DeadlineMs(qint64 MaxSize, bool Capped) const {
    const qint64 MinRate = std::max<qint64>(1, MinBytesPerSecond);
    const qint64 BySize = GraceMs + MaxSize * 1000 / MinRate;
    return Capped ? std::min<qint64>(BySize, CapMs) : BySize;
}

THttpTransfer::THttpTransfer(const QSslConfiguration& SslConfiguration, const TTransferLimits& Limits,
                             TTransferProgress Progress, TTransferAbort Abort)
    : FSslConfiguration(SslConfiguration), FLimits(Limits), FProgress(std::move(Progress)),
      FAbort(std::move(Abort)) {}

QSslConfiguration THttpTransfer::ConfigurationWithExtraCa(const QString& ExtraCaFile, QString* Problem) {
    QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
    Configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (ExtraCaFile.isEmpty())
        return Configuration;
    const QList<QSslCertificate> Extra = QSslCertificate::fromPath(ExtraCaFile, QSsl::Pem);
    if (Extra.isEmpty()) {
        if (Problem)
            *Problem = QStringLiteral("No certificate found in the extra CA file %1: only the system's "
                                      "certificates are trusted")
                           .arg(ExtraCaFile);
        return Configuration;
    }
    // Setting a list ends the on-demand loading of the system store, so the system's
    // certificates are put in explicitly.
    Configuration.setCaCertificates(Configuration.caCertificates() +
                                    QSslConfiguration::systemCaCertificates() + Extra);
    return Configuration;
}

int THttpTransfer::Fetch(const QUrl& Url, QIODevice& Sink, qint64 MaxSize, bool Capped) {
    // Nothing is sent for a program that is stopping already.
    if (Aborted())
        throw ETransferCancelledError(CancelledText(Url).toStdString());
    QElapsedTimer FetchClock;
    FetchClock.start();
    const qint64 DeadlineMs = FLimits.DeadlineMs(MaxSize, Capped);
    UseSystemProxy();
    QNetworkAccessManager Manager;
    Manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest Request(Url);
    Request.setSslConfiguration(FSslConfiguration);
    // Qt 6.4 takes an HTTP/2 stream that the server resets midway for a whole answer; over
    // HTTP/1.1 the end of every body can be checked.
    Request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Asking for it also keeps Qt from decoding gzip or deflate by itself, so that the size limit
    // and the length check count the bytes that travel.
    Request.setRawHeader("Accept-Encoding", "identity");

    // The HEAD's answer is not needed, but a broken connection already ends the fetch.
    std::unique_ptr<QNetworkReply> Head(Manager.head(Request));
    Run(*Head, nullptr, 0, FetchClock, DeadlineMs);
    Head.reset();

    // Told before the first byte, so that a server that keeps the client waiting is seen waited for.
    const QString Name = Url.fileName();
    if (FProgress)
        FProgress(Name, 0, -1);
    // The end is told also when the transfer throws.
    struct TEndNotice {
        const TTransferProgress& Progress;
        const QString& Name;
        ~TEndNotice() {
            if (Progress)
                Progress(Name, -1, -1);
        }
    } EndNotice{FProgress, Name};
    std::unique_ptr<QNetworkReply> Get(Manager.get(Request));
    if (FProgress)
        QObject::connect(Get.get(), &QNetworkReply::downloadProgress, Get.get(),
                         [this, &Name](qint64 Received, qint64 Total) {
                             FProgress(Name, Received, Total > 0 ? Total : -1);
                         });
    return Run(*Get, &Sink, MaxSize, FetchClock, DeadlineMs);
}

int THttpTransfer::Run(QNetworkReply& Reply, QIODevice* Sink, qint64 MaxSize, const QElapsedTimer& FetchClock,
                       qint64 DeadlineMs) {
    // Only the GET's answer is judged; the HEAD's has no body to keep.
    const bool Judged = Sink != nullptr;
    enum class TEnd {
        Running,
        Stalled,
        TooSlow,
        PastDeadline,
        Cancelled,
        SinkFailed,
        TooLarge,
        Refused,
        Incomplete
    };
    TEnd End = TEnd::Running;
    QString Reason;
    qint64 Arrived = 0;
    QEventLoop Loop;
    QElapsedTimer Clock;
    Clock.start();
    QTimer Stall;
    Stall.setSingleShot(true);
    QTimer Slow;
    Slow.setSingleShot(true);
    QTimer Deadline;
    Deadline.setSingleShot(true);
    QTimer AbortPoll;

    // The first reason to end the transfer is the one told.
    const auto Stop = [&](TEnd Why, const QString& Text) {
        if (End != TEnd::Running)
            return;
        End = Why;
        Reason = Text;
        Reply.abort();
    };
    const qint64 MinRate = std::max<qint64>(1, FLimits.MinBytesPerSecond);
    // When the bytes so far no longer make up the minimum rate.
    const auto SlowDueMs = [&] { return FLimits.GraceMs + Arrived * 1000 / MinRate; };
    const auto ArmSlow = [&] {
        Slow.start(static_cast<int>(
            std::clamp<qint64>(SlowDueMs() - Clock.elapsed(), 0, std::numeric_limits<int>::max())));
    };
    const auto Drain = [&] {
        if (!Reply.isOpen())
            return;
        const QByteArray Data = Reply.readAll();
        if (Data.isEmpty())
            return;
        const qint64 Before = Arrived;
        Arrived += Data.size();
        if (!Reply.isFinished())
            ArmSlow();
        if (!Sink || End != TEnd::Running)
            return;
        // Also without a length in the headers, or when the headers understate it.
        if (Data.size() > MaxSize - Before) {
            Stop(TEnd::TooLarge, QStringLiteral("larger than the %1 allowed").arg(SizeText(MaxSize)));
            return;
        }
        if (Sink->write(Data) != Data.size())
            Stop(TEnd::SinkFailed, Sink->errorString());
    };
    const auto CheckHeaders = [&] {
        if (!Judged || End != TEnd::Running)
            return;
        // A length in the headers ends an oversized answer before its body comes in.
        bool Known = false;
        const qint64 Announced = Reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&Known);
        if (Known && Announced > MaxSize) {
            Stop(TEnd::TooLarge, QStringLiteral("%1 bytes announced, more than the %2 allowed")
                                     .arg(Announced)
                                     .arg(SizeText(MaxSize)));
            return;
        }
        if (!IsSuccessStatus(StatusOf(Reply)))
            return;
        // No range is asked for, so a part could only be taken for the whole file.
        if (StatusOf(Reply) == 206) {
            Stop(TEnd::Incomplete, QStringLiteral("only a part of the file sent (206 Partial Content)"));
            return;
        }
        const TCheckResult Headers = CheckSuccessHeaders(Reply);
        if (!Headers)
            Stop(TEnd::Refused, Headers.Reason);
        else if (!IsFramed(Reply))
            // Such a body ends where the connection closes, so no end of it could be trusted.
            Stop(TEnd::Incomplete, QStringLiteral("neither a length nor chunks announced"));
    };

    // A handler of the caller (a modal dialog, say) may hold this loop up for longer than the
    // limits; what has finished by then has not timed out.
    QObject::connect(&Stall, &QTimer::timeout, &Reply, [&] {
        if (!Reply.isFinished())
            Stop(TEnd::Stalled,
                 QStringLiteral("no answer for %1 s").arg(SecondsText(FLimits.StallTimeoutMs)));
    });
    QObject::connect(&Slow, &QTimer::timeout, &Reply, [&] {
        if (Reply.isFinished())
            return;
        Drain();
        if (End != TEnd::Running)
            return;
        if (SlowDueMs() > Clock.elapsed())
            ArmSlow();
        else
            Stop(TEnd::TooSlow, QStringLiteral("too slow: less than %1/s after %2 s (%3 bytes in %4 s)")
                                    .arg(SizeText(MinRate), SecondsText(FLimits.GraceMs))
                                    .arg(Arrived)
                                    .arg(SecondsText(Clock.elapsed())));
    });
    QObject::connect(&Deadline, &QTimer::timeout, &Reply, [&] {
        if (!Reply.isFinished())
            Stop(TEnd::PastDeadline, QStringLiteral("not complete within %1 s").arg(SecondsText(DeadlineMs)));
    });
    QObject::connect(&AbortPoll, &QTimer::timeout, &Reply, [&] {
        if (!Reply.isFinished() && Aborted())
            Stop(TEnd::Cancelled, QString());
    });
    const auto RestartStall = [&Stall, this] { Stall.start(FLimits.StallTimeoutMs); };
    QObject::connect(&Reply, &QNetworkReply::downloadProgress, &Stall, RestartStall);
    QObject::connect(&Reply, &QNetworkReply::uploadProgress, &Stall, RestartStall);
    QObject::connect(&Reply, &QNetworkReply::metaDataChanged, &Stall, RestartStall);
    QObject::connect(&Reply, &QNetworkReply::metaDataChanged, &Stall, CheckHeaders);
    QObject::connect(&Reply, &QNetworkReply::readyRead, &Stall, Drain);
    const auto StopTimers = [&] {
        Stall.stop();
        Slow.stop();
        Deadline.stop();
        AbortPoll.stop();
    };
    QObject::connect(&Reply, &QNetworkReply::finished, &Loop, [&] {
        StopTimers();
        Loop.quit();
    });

    RestartStall();
    ArmSlow();
    Deadline.start(static_cast<int>(
        std::clamp<qint64>(DeadlineMs - FetchClock.elapsed(), 0, std::numeric_limits<int>::max())));
    AbortPoll.start(AbortPollMs);
    if (!Reply.isFinished())
        Loop.exec();
    StopTimers();
    // The loop also ends when the application quits, with the reply still running.
    const bool Quit = !Reply.isFinished();
    if (Quit)
        Reply.abort();
    Drain();

    const QString Address = Reply.url().toDisplayString();
    const auto Fail = [&Address](const QString& Text) {
        return ENetworkTransferError(QStringLiteral("%1: %2").arg(Address, Text).toStdString());
    };
    switch (End) {
    case TEnd::Running:
        break;
    case TEnd::TooLarge:
        throw ETransferTooLargeError(QStringLiteral("%1 refused: %2").arg(Address, Reason).toStdString());
    case TEnd::SinkFailed:
        throw EUpdateDatabaseError(QStringLiteral("Cannot store %1: %2").arg(Address, Reason).toStdString());
    case TEnd::Refused:
        throw ENetworkTransferError(QStringLiteral("%1 refused: %2").arg(Address, Reason).toStdString());
    case TEnd::Incomplete:
        throw Fail(QStringLiteral("transfer incomplete: ") + Reason);
    case TEnd::Cancelled:
        throw ETransferCancelledError(CancelledText(Reply.url()).toStdString());
    case TEnd::Stalled:
    case TEnd::TooSlow:
    case TEnd::PastDeadline:
        throw Fail(Reason);
    }
    if (Quit)
        throw ETransferCancelledError(CancelledText(Reply.url()).toStdString());

    const int Status = StatusOf(Reply);
    if (Judged && IsSuccessStatus(Status)) {
        // Whatever Qt says, a body counts only when its end can be told from a break.
        const TCheckResult Whole = CheckWholeBody(Reply, Arrived);
        if (!Whole)
            throw Fail(QStringLiteral("transfer incomplete: ") + Whole.Reason);
        return Status;
    }
    if (Reply.error() != QNetworkReply::NoError && !(Status > 0 && IsStatusError(Reply.error())))
        throw Fail(Reply.errorString());
    return Status;
}
