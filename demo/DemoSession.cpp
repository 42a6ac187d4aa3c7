#include "demo/DemoSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitDemoResources() {
    Q_INIT_RESOURCE(demo);
}

namespace {

constexpr int kServerStartTimeoutMs = 60000;
constexpr int kServerStopTimeoutMs = 5000;
constexpr const char* kServerScript = "demo_update_server.py";
// The module that the server script imports; python finds it beside the script.
constexpr const char* kServerModule = "https_file_server.py";

QString WriteFile(const QString& Path, const QByteArray& Content) {
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Content) != Content.size())
        return "cannot write " + Path + ": " + File.errorString();
    return {};
}

// Reads one line from Fd within TimeoutMs; empty when the other end closed or kept silent.
QByteArray ReadLine(int Fd, int TimeoutMs) {
    QByteArray Line;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Line.endsWith('\n')) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            return {};
        pollfd Poll{Fd, POLLIN, 0};
        const int Ready = poll(&Poll, 1, static_cast<int>(Left.count()));
        if (Ready < 0 && errno == EINTR)
            continue;
        if (Ready <= 0)
            return {};
        char C = 0;
        const ssize_t Count = read(Fd, &C, 1);
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count <= 0)
            return {};
        Line.append(C);
    }
    return Line.trimmed();
}

} // namespace

QString TDemoSession::DefaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/VendrelZadIrDemo";
}

TDemoSession::~TDemoSession() {
    Stop();
}

QString TDemoSession::BaseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1/").arg(FPort);
}

QString TDemoSession::Start(TDemoModel Model, const QString& Folder, int PaceBytesPerSecond) {
    FFolder = QDir(Folder).absolutePath();
    // A demo already running on this folder uses its files, its server's certificate authority and
    // its module: nothing of it is touched before the lock is ours.
    FLockOutcome = FInstance.Acquire({DataFolder()});
    if (FLockOutcome == ilHeld || FLockOutcome == ilRefused)
        return FInstance.RefusalText().replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (!QDir().mkpath(FFolder))
        return "cannot create " + FFolder;
    QString Error = UseOwnDocuments();
    if (!Error.isEmpty())
        return Error;

    QDir(ServerRoot()).removeRecursively();
    Error = WriteDemoServerContent(ServerRoot());
    if (!Error.isEmpty())
        return Error;

    Error = WriteServerScripts();
    if (!Error.isEmpty())
        return Error;
    Error = StartServer(FFolder + "/" + kServerScript, PaceBytesPerSecond);
    if (!Error.isEmpty())
        return Error;
    PointUpdaterAtServer();
    FModule = PlugDemoModule(Model);
    return {};
}

QString TDemoSession::WriteServerScripts() {
    InitDemoResources();
    for (const QString Name : {kServerScript, kServerModule}) {
        QFile Resource(":/demo/" + Name);
        if (!Resource.open(QIODevice::ReadOnly))
            return "the server script " + Name + " is missing from the program";
        const QString Error = WriteFile(FFolder + "/" + Name, Resource.readAll());
        if (!Error.isEmpty())
            return Error;
    }
    return {};
}

// The window finds its documents folder through the XDG user-dirs file, which is pointed at a
// folder of the demo's own, so the demo never touches the user's log, databases or module locks. The local
// databases and downloaded images of earlier runs are removed, so every run begins alike.
QString TDemoSession::UseOwnDocuments() {
    const QString Config = FFolder + "/config";
    const QString Vendrel = DataFolder();
    if (!QDir().mkpath(Config) || !QDir().mkpath(Vendrel))
        return "cannot create the documents folder in " + FFolder;
    for (const char* Model : {"ZadIr", "Pelvar", "Durnic"})
        QDir(Vendrel + "/" + Model).removeRecursively();
    const QString Error = WriteFile(Config + "/user-dirs.dirs",
                                    "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(DocumentsFolder()) + "\"\n");
    if (!Error.isEmpty())
        return Error;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config));
    // The simulated module is the demo's own: its locks are scoped to the demo's data folder, apart
    // from the machine's, so that a demo never keeps a test or another demo off a module of its serial.
    if (qEnvironmentVariableIsEmpty("VENDREL_LOCK_DIR"))
        qputenv("VENDREL_LOCK_DIR", QFile::encodeName(Vendrel));
    return {};
}

QString TDemoSession::StartServer(const QString& Script, int PaceBytesPerSecond) {
    // The system interpreter first: a per-user one may depend on settings the demo does not have.
    const std::string Python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::vector<std::string> Arguments = {Python,   QFile::encodeName(Script).toStdString(),
                                                "--root", QFile::encodeName(ServerRoot()).toStdString(),
                                                "--pki",  QFile::encodeName(FFolder + "/pki").toStdString(),
                                                "--pace", std::to_string(PaceBytesPerSecond)};
    std::vector<char*> Argv;
    for (const std::string& Argument : Arguments)
        Argv.push_back(const_cast<char*>(Argument.c_str()));
    Argv.push_back(nullptr);

    int Input[2], Output[2];
    if (pipe2(Input, O_CLOEXEC) != 0)
        return "cannot make a pipe to the update server";
    if (pipe2(Output, O_CLOEXEC) != 0) {
        close(Input[0]);
        close(Input[1]);
        return "cannot make a pipe from the update server";
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Output[1], STDOUT_FILENO);
    const int Spawned = posix_spawnp(&FServer, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Input[0]);
    close(Output[1]);
    if (Spawned != 0) {
        FServer = -1;
        close(Input[1]);
        close(Output[0]);
        return QString("cannot start python3: %1").arg(QString::fromLocal8Bit(strerror(Spawned)));
    }
    FServerInput = Input[1];
    const QByteArray Port = ReadLine(Output[0], kServerStartTimeoutMs);
    close(Output[0]);
    bool Ok = false;
    FPort = Port.toInt(&Ok);
    if (!Ok || FPort <= 0) {
        Stop();
        return "the update server did not start (python3 and openssl are needed)";
    }
    return {};
}

void TDemoSession::PointUpdaterAtServer() {
    qputenv("VENDREL_UPDATE_URL", BaseUrl().toUtf8());
    qputenv("VENDREL_EXTRA_CA_CERTS", QFile::encodeName(CaFile()));
    // A proxy configured for the user's network must not take the requests to this computer.
    for (const char* Name : {"no_proxy", "NO_PROXY"}) {
        QByteArray List = qgetenv(Name);
        qputenv(Name, List.isEmpty() ? QByteArray("127.0.0.1") : List + ",127.0.0.1");
    }
}

void TDemoSession::Stop() {
    if (FServerInput >= 0) {
        close(FServerInput);
        FServerInput = -1;
    }
    if (FServer <= 0)
        return;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStopTimeoutMs);
    while (waitpid(FServer, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= Deadline) {
            kill(FServer, SIGKILL);
            waitpid(FServer, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FServer = -1;
}
