/*
 * Makes throwaway certificates by running the openssl command line tool, and runs a Python HTTPS
 * server as a child process that is steered through files. The certificate helpers return an error
 * text, empty on success, which their callers pass up unchanged. Starting the server fixes the
 * paths of the control file and the request log, resets both, launches the script and reads the
 * port from its first output line. The control and request calls work on those paths, so they
 * belong after the start.
 */
#include "HttpsTestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

// Shared by the CA and leaf requests: each run makes a new P-256 key, and -nodes leaves it
// unencrypted, so openssl asks for no passphrase.
const QStringList EcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

QString TTestPki::Run(const QStringList& Arguments) {
    QProcess Process;
    Process.setWorkingDirectory(FFolder);
    // Merged, so that what openssl writes to stderr ends up in the returned error text.
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(QStringLiteral("openssl"), Arguments);
    // The wait also fails when openssl cannot be started at all.
    if (!Process.waitForFinished(60000) || Process.exitStatus() != QProcess::NormalExit ||
        Process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(Arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(Process.readAll()));
    return QString();
}

QString TTestPki::MakeCa(const QString& Name) {
    return Run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EcKey +
               QStringList{QStringLiteral("-keyout"), Name + QStringLiteral(".key"), QStringLiteral("-out"),
                           Name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=Zadir test ") + Name,
                           QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                           QStringLiteral("-addext"),
                           QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

QString TTestPki::MakeLeaf(const QString& Name, const QString& Ca, const QString& SubjectAltName) {
    QString Error =
        Run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + EcKey +
            QStringList{QStringLiteral("-keyout"), Name + QStringLiteral(".key"), QStringLiteral("-out"),
                        Name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + Name,
                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + SubjectAltName});
    if (!Error.isEmpty())
        return Error;
    // The request's extensions are dropped on signing unless copied, and the certificate would
    // then lack its subjectAltName.
    return Run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                Name + QStringLiteral(".csr"), QStringLiteral("-CA"), Ca + QStringLiteral(".pem"),
                QStringLiteral("-CAkey"), Ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), Name + QStringLiteral(".pem"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-copy_extensions"), QStringLiteral("copy")});
}

QString TTestPki::Create(const QString& Folder) {
    FFolder = Folder;
    // The whole list is built, left to right, before the loop starts: each CA exists before the
    // leaf it signs, and a failure does not stop the later runs. The first error in list order is
    // the one returned.
    for (const QString& Error :
         {MakeCa(QStringLiteral("ca")),
          MakeLeaf(QStringLiteral("localhost"), QStringLiteral("ca"), "IP:127.0.0.1"),
          MakeLeaf(QStringLiteral("otherhost"), QStringLiteral("ca"), "DNS:other.example"),
          MakeCa(QStringLiteral("rogueca")),
          MakeLeaf(QStringLiteral("rogue"), QStringLiteral("rogueca"), "IP:127.0.0.1")}) {
        if (!Error.isEmpty())
            return Error;
    }
    return QString();
}

THttpsTestServer::THttpsTestServer() = default;

THttpsTestServer::~THttpsTestServer() {
    Stop();
}

QString THttpsTestServer::Start(const QString& Root, const QString& CertFile, const QString& KeyFile,
                                const QString& WorkFolder) {
    // The system interpreter first: a per-user one may depend on a home folder that tests replace.
    QString Python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (Python.isEmpty())
        Python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (Python.isEmpty())
        return QStringLiteral("python3 not found");
    // For "localhost.pem" this gives "localhost-control.json" and "localhost-requests.log", so
    // servers with differently named certificates can share a WorkFolder.
    const QString Name = QFileInfo(CertFile).completeBaseName();
    FControlFile = QDir(WorkFolder).filePath(Name + QStringLiteral("-control.json"));
    FLogFile = QDir(WorkFolder).filePath(Name + QStringLiteral("-requests.log"));
    // Done before the launch, so the script finds an empty control object and no requests from an
    // earlier run.
    SetControl(QJsonObject());
    ClearRequests();

    FProcess = std::make_unique<QProcess>();
    // Only stderr goes through to the test's own output; stdout stays readable here, for the port.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start(Python, {QStringLiteral(ZADIR_TEST_SERVER_SCRIPT), QStringLiteral("--root"), Root,
                             QStringLiteral("--cert"), CertFile, QStringLiteral("--key"), KeyFile,
                             QStringLiteral("--control"), FControlFile, QStringLiteral("--log"), FLogFile});
    if (!FProcess->waitForStarted(10000))
        return QStringLiteral("cannot start the test server: ") + FProcess->errorString();
    // Waits for a complete line, as a port read from a partial one could be cut short. The 20
    // seconds apply to each wait, not to the loop as a whole.
    while (!FProcess->canReadLine()) {
        if (!FProcess->waitForReadyRead(20000))
            return QStringLiteral("the test server did not report its port");
    }
    bool Ok = false;
    FPort = FProcess->readLine().trimmed().toInt(&Ok);
    return Ok ? QString() : QStringLiteral("the test server reported no port");
}

// Does nothing when no process is held, so the destructor may follow an explicit call.
void THttpsTestServer::Stop() {
    if (!FProcess)
        return;
    // Closing its stdin ends the server.
    FProcess->closeWriteChannel();
    if (!FProcess->waitForFinished(10000)) {
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
    FProcess.reset();
}

QString THttpsTestServer::BaseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1/").arg(FPort);
}

// Replaces the whole file, so members set by an earlier call do not carry over.
void THttpsTestServer::SetControl(const QJsonObject& Control) const {
    QFile File(FControlFile);
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        File.write(QJsonDocument(Control).toJson());
}

// A log that cannot be opened reads as no requests.
QStringList THttpsTestServer::Requests() const {
    QFile File(FLogFile);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void THttpsTestServer::ClearRequests() const {
    QFile File(FLogFile);
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        File.close();
}
