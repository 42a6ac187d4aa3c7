// Closing on SIGTERM and SIGINT, and one updater at a time: the signal plumbing
// and the lock in this process, the real program as a child process.
#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr int kExitTimeoutMs = 30000;

std::atomic<int> g_previousHandlerSaw{0};

void PreviousHandler(int Signal) {
    g_previousHandlerSaw = Signal;
}

// A process id that nobody has any more.
qint64 DeadPid() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

QString FindFile(const QString& Home, const QString& Name) {
    QDirIterator files(Home, {Name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

// The messages of the program log below Home, wherever the program keeps its documents.
QStringList LogMessages(const QString& Home) {
    const QString path = FindFile(Home, "vendrellog.txt");
    QFile file(path);
    QStringList messages;
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return messages;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf(">> ");
        if (at >= 0)
            messages << QString::fromUtf8(line.mid(at + 3));
    }
    return messages;
}

bool ModuleConnected(const QString& Home, int Run = 1) {
    const QStringList messages = LogMessages(Home);
    return messages.count("Log opened") == Run && !messages.isEmpty() &&
           messages.last().endsWith(" connected");
}

// A child with a home folder of its own and no window system: the demo, or the entry
// with a module that keeps a command waiting.
void Start(QProcess& Child, const QString& Program, const QString& Home, const QString& Mode = QString()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR",
                             "VENDREL_UPDATE_URL", "VENDREL_EXTRA_CA_CERTS", "VENDREL_DEMO_SCREENSHOT"})
        environment.remove(name);
    environment.insert("HOME", Home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ZADIR_NONINTERACTIVE", "1");
    if (!Mode.isEmpty()) {
        environment.insert("ZADIR_CHILD_MODE", Mode);
        environment.insert("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");
    }
    Child.setProcessEnvironment(environment);
    Child.start(Program, {});
}

bool WaitForOutput(QProcess& Child, QByteArray& Output, const QByteArray& Text, int TimeoutMs) {
    QElapsedTimer watch;
    watch.start();
    while (!Output.contains(Text)) {
        if (watch.elapsed() > TimeoutMs || Child.state() == QProcess::NotRunning)
            return false;
        Child.waitForReadyRead(50);
        Output += Child.readAllStandardOutput();
    }
    return true;
}

QByteArray Diagnostics(QProcess& Child) {
    return "exit " + QByteArray::number(Child.exitCode()) + "\n" + Child.readAllStandardError();
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT
private slots:
    void signalsReachTheGuiThread_data();
    void signalsReachTheGuiThread();
    void lockHolders_data();
    void lockHolders();

    void demoClosesOnSignal_data();
    void demoClosesOnSignal();
    void waitingCommandDoesNotBlockTheClose();
    void openMessageDoesNotBlockTheClose();
    void secondInstanceIsRefused();
    void lockOfKilledUpdaterDoesNotBlock();
};

void TestShutdown::signalsReachTheGuiThread_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// Sent from another thread, as a signal may land on any thread; the handler still runs on
// the GUI thread, and the handler that was there before is back afterwards.
void TestShutdown::signalsReachTheGuiThread() {
    QFETCH(int, signal);
    struct sigaction previous = {}, saved = {};
    previous.sa_handler = PreviousHandler;
    sigemptyset(&previous.sa_mask);
    QCOMPARE(sigaction(signal, &previous, &saved), 0);
    g_previousHandlerSaw = 0;
    {
        TShutdownSignals shutdown;
        QVERIFY(shutdown.Installed());
        TShutdownSignals another;
        QVERIFY(!another.Installed());
        QList<int> received;
        QThread* handledOn = nullptr;
        shutdown.SetHandler([&](int Signal) {
            received << Signal;
            handledOn = QThread::currentThread();
        });
        std::thread([signal] { kill(getpid(), signal); }).join();
        QTRY_COMPARE(received, QList<int>{signal});
        QCOMPARE(handledOn, QCoreApplication::instance()->thread());
        QCOMPARE(shutdown.LastSignal(), signal);
        QCOMPARE(g_previousHandlerSaw.load(), 0);
    }
    raise(signal);
    QCOMPARE(g_previousHandlerSaw.load(), signal);
    sigaction(signal, &saved, nullptr);
}

namespace {

// A process of its own that holds the lock file at Path, as an updater of this host would, until
// it is killed.
class TLockHolderChild {
public:
    explicit TLockHolderChild(const QString& Path) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        const QByteArray name = QFile::encodeName(Path);
        FPid = fork();
        if (FPid == 0) {
            const int fd = open(name.constData(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            [[maybe_unused]] const ssize_t said = write(ready[1], "x", 1);
            for (;;)
                pause();
        }
        char byte = 0;
        close(ready[1]);
        FHolding = FPid > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~TLockHolderChild() { Kill(); }
    TLockHolderChild(const TLockHolderChild&) = delete;
    TLockHolderChild& operator=(const TLockHolderChild&) = delete;
    bool Holding() const { return FHolding; }
    qint64 Pid() const { return FPid; }
    void Kill() {
        if (FPid <= 0)
            return;
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = 0;
    }

private:
    pid_t FPid = 0;
    bool FHolding = false;
};

QByteArray OwnerLines(qint64 Pid, const QString& Host) {
    return QByteArray::number(Pid) + "\nVendrelZadIr\n" + Host.toUtf8() + "\n";
}

QByteArray ReadAll(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& Path, const QByteArray& Content) {
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Content) == Content.size();
}

// What lies at Path, without following a link: 'f' file, 'l' link, 'p' FIFO, 'd' folder, '-' nothing.
char KindAt(const QString& Path) {
    struct stat info {};
    if (lstat(QFile::encodeName(Path).constData(), &info) != 0)
        return '-';
    return S_ISREG(info.st_mode)    ? 'f'
           : S_ISLNK(info.st_mode)  ? 'l'
           : S_ISFIFO(info.st_mode) ? 'p'
           : S_ISDIR(info.st_mode)  ? 'd'
                                    : '?';
}

const QString kOtherHost = QStringLiteral("elsewhere.example");

} // namespace

void TestShutdown::lockHolders_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("folder"); // of the two offered
    QTest::newRow("no lock file") << "none" << int(ilAcquired) << 0;
    QTest::newRow("empty file") << "empty" << int(ilAcquired) << 0;
    QTest::newRow("garbage") << "garbage" << int(ilAcquired) << 0;
    QTest::newRow("left by a process that is gone") << "dead" << int(ilAcquired) << 0;
    QTest::newRow("names a running process that holds no lock") << "unheld" << int(ilAcquired) << 0;
    QTest::newRow("names another host") << "other host" << int(ilAcquired) << 0;
    QTest::newRow("another host's lock held") << "other host held" << int(ilAcquired) << 0;
    QTest::newRow("held by a running updater") << "held" << int(ilHeld) << 0;
    QTest::newRow("held for hours by a running updater") << "old" << int(ilHeld) << 0;
    QTest::newRow("held by a process that is then killed") << "child" << int(ilHeld) << 0;
    QTest::newRow("symbolic link to a file") << "link" << int(ilRefused) << 0;
    QTest::newRow("dangling symbolic link") << "dangling" << int(ilRefused) << 0;
    QTest::newRow("FIFO") << "fifo" << int(ilRefused) << 0;
    QTest::newRow("folder") << "folder" << int(ilRefused) << 0;
    QTest::newRow("first folder cannot be made") << "blocked" << int(ilAcquired) << 1;
}

void TestShutdown::lockHolders() {
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(int, folder);
    QTemporaryDir dir;
    const QStringList folders = {dir.filePath("documents/Vendrel"), dir.filePath("private/Vendrel")};
    const QString firstLock = folders[0] + "/" + TSingleInstance::LockFileName();
    const QString target = dir.filePath("target.txt");
    const QByteArray targetContent = "a file of the user's\n";
    QVERIFY(QDir().mkpath(folders[0]));
    std::unique_ptr<TSingleInstance> holder;
    std::unique_ptr<TLockHolderChild> child;
    qint64 holderPid = QCoreApplication::applicationPid();
    const QString otherLock = folders[0] + "/" + TSingleInstance::LockFileName(kOtherHost);
    int otherFd = -1;
    auto closeOther = qScopeGuard([&otherFd] {
        if (otherFd >= 0)
            close(otherFd);
    });
    if (setup == "held" || setup == "old") {
        holder = std::make_unique<TSingleInstance>();
        QCOMPARE(holder->Acquire(folders), ilAcquired);
        QFile lock(firstLock);
        if (setup == "old")
            QVERIFY(lock.open(QIODevice::ReadWrite) &&
                    lock.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                     QFileDevice::FileModificationTime));
    } else if (setup == "child") {
        child = std::make_unique<TLockHolderChild>(firstLock);
        QVERIFY(child->Holding());
        holderPid = child->Pid();
        QVERIFY(WriteFile(firstLock, OwnerLines(holderPid, QSysInfo::machineHostName())));
    } else if (setup == "empty") {
        QVERIFY(WriteFile(firstLock, QByteArray()));
    } else if (setup == "garbage") {
        QVERIFY(WriteFile(firstLock, QByteArray(6000, '\xfe') + "\n\n\n-1\n"));
    } else if (setup == "dead") {
        QVERIFY(WriteFile(firstLock, OwnerLines(DeadPid(), QSysInfo::machineHostName())));
    } else if (setup == "unheld") {
        QVERIFY(WriteFile(firstLock, OwnerLines(getppid(), QSysInfo::machineHostName())));
    } else if (setup == "other host") {
        QVERIFY(WriteFile(firstLock, OwnerLines(getpid(), kOtherHost)));
    } else if (setup == "other host held") {
        QVERIFY(WriteFile(otherLock, OwnerLines(getpid(), kOtherHost)));
        otherFd = open(QFile::encodeName(otherLock).constData(), O_RDWR);
        QVERIFY(otherFd >= 0 && flock(otherFd, LOCK_EX | LOCK_NB) == 0);
    } else if (setup == "link" || setup == "dangling") {
        if (setup == "link")
            QVERIFY(WriteFile(target, targetContent));
        QCOMPARE(symlink(QFile::encodeName(target).constData(), QFile::encodeName(firstLock).constData()), 0);
    } else if (setup == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(firstLock).constData(), 0600), 0);
    } else if (setup == "folder") {
        QVERIFY(QDir().mkpath(firstLock));
    } else if (setup == "blocked") {
        QVERIFY(QDir(dir.filePath("documents")).removeRecursively());
        QVERIFY(WriteFile(dir.filePath("documents"), QByteArray()));
    }
    const char kindBefore = KindAt(firstLock);

    QString path;
    {
        TSingleInstance instance;
        QCOMPARE(int(instance.Acquire(folders)), outcome);
        path = instance.LockFilePath();
        QCOMPARE(QFileInfo(path).path(), folders[folder]);
        const QString text = instance.RefusalText();
        if (outcome == ilHeld) {
            QVERIFY(!instance.Locked());
            QCOMPARE(instance.OwnerPid(), holderPid);
            QCOMPARE(instance.OwnerHost(), QSysInfo::machineHostName());
            for (const QString& part : {QString::number(holderPid), QSysInfo::machineHostName(), path})
                QVERIFY2(text.contains(part), qPrintable(text));
        } else if (outcome == ilRefused) {
            QVERIFY(!instance.Locked());
            QVERIFY2(text.contains(path), qPrintable(text));
        } else {
            QVERIFY(instance.Locked());
            // The lock holds against the next updater, which finds this one named.
            TSingleInstance next;
            QCOMPARE(next.Acquire(folders), ilHeld);
            QCOMPARE(next.OwnerPid(), QCoreApplication::applicationPid());
            QCOMPARE(next.OwnerHost(), QSysInfo::machineHostName());
        }
    }
    // A refused instance leaves what it found alone; a holder gives its lock up at its end.
    QCOMPARE(KindAt(path), outcome == ilAcquired ? '-' : kindBefore);
    if (setup == "link")
        QCOMPARE(ReadAll(target), targetContent);
    if (setup == "dangling")
        QCOMPARE(KindAt(target), '-');
    if (setup == "other host held")
        QCOMPARE(ReadAll(otherLock), OwnerLines(getpid(), kOtherHost));
    if (setup == "child") {
        child->Kill();
        TSingleInstance next;
        QCOMPARE(next.Acquire(folders), ilAcquired);
    }
}

void TestShutdown::demoClosesOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
    QTest::newRow("SIGINT") << SIGINT << "SIGINT";
}

// With the module attached: both threads run and the handle is open when the signal comes.
void TestShutdown::demoClosesOnSignal() {
    QFETCH(int, signal);
    QFETCH(QString, name);
    QTemporaryDir home;
    QProcess demo;
    Start(demo, ZADIR_DEMO_PROGRAM, home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(home.path()), Diagnostics(demo), kStartTimeoutMs);
    // The start-up downloads end with the help document; a signal inside one of them would end it
    // with a line of its own after the closing line.
    const auto StartUpDone = [&home] {
        const QString Log = FindFile(home.path(), "vendrellog.txt");
        return !Log.isEmpty() && QFileInfo::exists(QFileInfo(Log).dir().filePath("Pelvar/ZadIr/help.pdf")) &&
               LogMessages(home.path()).contains("Firmware versions loaded:");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(StartUpDone(), Diagnostics(demo), kStartTimeoutMs);

    QCOMPARE(kill(pid_t(demo.processId()), signal), 0);
    QVERIFY(demo.waitForFinished(kExitTimeoutMs));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QVERIFY2(demo.exitCode() == 0, Diagnostics(demo));
    const QStringList log = LogMessages(home.path());
    QCOMPARE(log.last(), QString("Log closed"));
    QCOMPARE(log.at(log.size() - 2), "Closing on " + name);
    QCOMPARE(FindFile(home.path(), TSingleInstance::LockFileName()), QString());
}

// The signal comes while a command of the version read waits for its answer: the window
// closes inside that wait, and the program ends once the command has returned.
void TestShutdown::waitingCommandDoesNotBlockTheClose() {
    QTemporaryDir home;
    QProcess child;
    Start(child, ZADIR_SHUTDOWN_CHILD, home.path(), "command");
    QByteArray output;
    QVERIFY2(WaitForOutput(child, output, "command waiting\n", kStartTimeoutMs), Diagnostics(child));

    QCOMPARE(kill(pid_t(child.processId()), SIGTERM), 0);
    QVERIFY(child.waitForFinished(kExitTimeoutMs));
    output += child.readAllStandardOutput();
    QVERIFY2(child.exitCode() == 0, Diagnostics(child));
    QCOMPARE(QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts),
             (QStringList{"command waiting", "window closed while a command waits", "command returned",
                          "open handles 0"}));
    QCOMPARE(LogMessages(home.path()).last(), QString("Log closed"));
}

// A modal message would keep the program alive after its window has gone: it is answered
// first, and the window closes before the code that showed the message goes on.
void TestShutdown::openMessageDoesNotBlockTheClose() {
    QTemporaryDir home;
    QProcess child;
    Start(child, ZADIR_SHUTDOWN_CHILD, home.path(), "message");
    QByteArray output;
    QVERIFY2(WaitForOutput(child, output, "message open\n", kStartTimeoutMs), Diagnostics(child));

    QCOMPARE(kill(pid_t(child.processId()), SIGTERM), 0);
    QVERIFY2(child.waitForFinished(kExitTimeoutMs), "the program still runs");
    output += child.readAllStandardOutput();
    QVERIFY2(child.exitCode() == 0, Diagnostics(child));
    QCOMPARE(QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts),
             (QStringList{"message open", "window closed", "message closed", "open handles 0"}));
    QCOMPARE(LogMessages(home.path()).last(), QString("Log closed"));
}

void TestShutdown::secondInstanceIsRefused() {
    QTemporaryDir home;
    QProcess first;
    Start(first, ZADIR_DEMO_PROGRAM, home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(home.path()), Diagnostics(first), kStartTimeoutMs);

    QProcess second;
    Start(second, ZADIR_DEMO_PROGRAM, home.path());
    QVERIFY(second.waitForFinished(kStartTimeoutMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QString refusal = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(
        refusal.contains(QString("process %1 on %2").arg(first.processId()).arg(QSysInfo::machineHostName())),
        qPrintable(refusal));
    // The second never made its window, so it never opened the module nor the log.
    QCOMPARE(LogMessages(home.path()).count("Log opened"), 1);
    QCOMPARE(first.state(), QProcess::Running);
    const QString lockFile = FindFile(home.path(), TSingleInstance::LockFileName());
    QVERIFY2(refusal.contains(lockFile), qPrintable(refusal));
    TSingleInstance probe;
    QCOMPARE(probe.Acquire({QFileInfo(lockFile).path()}), ilHeld);
    QCOMPARE(probe.OwnerPid(), first.processId());

    QCOMPARE(kill(pid_t(first.processId()), SIGTERM), 0);
    QVERIFY(first.waitForFinished(kExitTimeoutMs));
    QVERIFY2(first.exitCode() == 0, Diagnostics(first));
}

void TestShutdown::lockOfKilledUpdaterDoesNotBlock() {
    QTemporaryDir home;
    QProcess killed;
    Start(killed, ZADIR_DEMO_PROGRAM, home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(home.path()), Diagnostics(killed), kStartTimeoutMs);
    QCOMPARE(kill(pid_t(killed.processId()), SIGKILL), 0);
    QVERIFY(killed.waitForFinished(kExitTimeoutMs));
    QVERIFY(!FindFile(home.path(), TSingleInstance::LockFileName()).isEmpty());

    QProcess next;
    Start(next, ZADIR_DEMO_PROGRAM, home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(home.path(), 2), Diagnostics(next), kStartTimeoutMs);
    QCOMPARE(kill(pid_t(next.processId()), SIGTERM), 0);
    QVERIFY(next.waitForFinished(kExitTimeoutMs));
    QVERIFY2(next.exitCode() == 0, Diagnostics(next));
    QCOMPARE(LogMessages(home.path()).last(), QString("Log closed"));
    QCOMPARE(FindFile(home.path(), TSingleInstance::LockFileName()), QString());
}

ZADIR_SIM_TEST_MAIN(TestShutdown, QCoreApplication)
#include "test_shutdown.moc"
