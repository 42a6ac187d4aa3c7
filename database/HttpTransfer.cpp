#include "database/HttpTransfer.h"

#include "database/SizeLimits.h"
#include "database/UpdateDatabaseError.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>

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

} // namespace

THttpTransfer::THttpTransfer(const QSslConfiguration& SslConfiguration, int StallTimeoutMs,
                             TTransferProgress Progress)
    : FSslConfiguration(SslConfiguration), FStallTimeoutMs(StallTimeoutMs), FProgress(std::move(Progress)) {}

QSslConfiguration THttpTransfer::ConfigurationWithExtraCa(const QString& ExtraCaFile) {
    QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
    Configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (ExtraCaFile.isEmpty())
        return Configuration;
    const QList<QSslCertificate> Extra = QSslCertificate::fromPath(ExtraCaFile, QSsl::Pem);
    if (Extra.isEmpty()) {
        qWarning("No certificate found in extra CA file %s", qUtf8Printable(ExtraCaFile));
        return Configuration;
    }
    // Setting a list ends the on-demand loading of the system store, so the system's
    // certificates are put in explicitly.
    Configuration.setCaCertificates(Configuration.caCertificates() +
                                    QSslConfiguration::systemCaCertificates() + Extra);
    return Configuration;
}

int THttpTransfer::Fetch(const QUrl& Url, QIODevice& Sink, qint64 MaxSize) {
    UseSystemProxy();
    QNetworkAccessManager Manager;
    Manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest Request(Url);
    Request.setSslConfiguration(FSslConfiguration);

    // The HEAD's answer is not needed, but a broken connection already ends the fetch.
    std::unique_ptr<QNetworkReply> Head(Manager.head(Request));
    Run(*Head, nullptr, 0);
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
    return Run(*Get, &Sink, MaxSize);
}

int THttpTransfer::Run(QNetworkReply& Reply, QIODevice* Sink, qint64 MaxSize) {
    QEventLoop Loop;
    QTimer Stall;
    Stall.setSingleShot(true);
    bool StallTimedOut = false;
    QString SinkError;
    QString Refusal;
    qint64 Stored = 0;

    const auto Restart = [&Stall, this] { Stall.start(FStallTimeoutMs); };
    const auto Refuse = [&](const QString& Reason) {
        Refusal = Reason;
        Reply.abort();
    };
    // A length in the headers ends an oversized answer before its body comes in.
    const auto CheckAnnouncedSize = [&] {
        bool Known = false;
        const qint64 Announced = Reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&Known);
        if (Sink && Refusal.isEmpty() && Known && Announced > MaxSize)
            Refuse(QStringLiteral("%1 bytes announced, more than the %2 allowed")
                       .arg(Announced)
                       .arg(SizeText(MaxSize)));
    };
    const auto Drain = [&] {
        if (!Reply.isOpen())
            return;
        const QByteArray Data = Reply.readAll();
        if (!Sink || Data.isEmpty() || !SinkError.isEmpty() || !Refusal.isEmpty())
            return;
        // Also without a length in the headers, or when the headers understate it.
        if (Data.size() > MaxSize - Stored) {
            Refuse(QStringLiteral("larger than the %1 allowed").arg(SizeText(MaxSize)));
            return;
        }
        Stored += Data.size();
        if (Sink->write(Data) != Data.size()) {
            SinkError = Sink->errorString();
            Reply.abort();
        }
    };
    QObject::connect(&Stall, &QTimer::timeout, &Reply, [&] {
        StallTimedOut = true;
        Reply.abort();
    });
    QObject::connect(&Reply, &QNetworkReply::downloadProgress, &Stall, Restart);
    QObject::connect(&Reply, &QNetworkReply::uploadProgress, &Stall, Restart);
    QObject::connect(&Reply, &QNetworkReply::metaDataChanged, &Stall, Restart);
    QObject::connect(&Reply, &QNetworkReply::metaDataChanged, &Stall, CheckAnnouncedSize);
    QObject::connect(&Reply, &QNetworkReply::readyRead, &Stall, Drain);
    QObject::connect(&Reply, &QNetworkReply::finished, &Loop, &QEventLoop::quit);

    Restart();
    if (!Reply.isFinished())
        Loop.exec();
    Stall.stop();
    // The loop also ends when the application quits, with the reply still running.
    const bool Cancelled = !Reply.isFinished();
    if (Cancelled)
        Reply.abort();
    if (SinkError.isEmpty())
        Drain();

    const QString Address = Reply.url().toDisplayString();
    if (!Refusal.isEmpty())
        throw ETransferTooLargeError(QStringLiteral("%1 refused: %2").arg(Address, Refusal).toStdString());
    if (!SinkError.isEmpty())
        throw EUpdateDatabaseError(
            QStringLiteral("Cannot store %1: %2").arg(Address, SinkError).toStdString());
    if (StallTimedOut)
        throw ENetworkTransferError(QStringLiteral("%1: no answer for %2 s")
                                        .arg(Address)
                                        .arg(FStallTimeoutMs / 1000.0)
                                        .toStdString());
    if (Cancelled)
        throw ENetworkTransferError(QStringLiteral("%1: transfer cancelled").arg(Address).toStdString());

    const QVariant StatusAttribute = Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int Status = StatusAttribute.isValid() ? StatusAttribute.toInt() : 0;
    if (Reply.error() != QNetworkReply::NoError && !(Status > 0 && IsStatusError(Reply.error())))
        throw ENetworkTransferError(QStringLiteral("%1: %2").arg(Address, Reply.errorString()).toStdString());
    return Status;
}
