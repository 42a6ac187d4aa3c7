// Closing on SIGTERM and SIGINT, and one updater at a time: the signal plumbing
// and the lock in this process, the real program as a child process.
#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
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

void TestShutdown::lockHolders_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("folder"); // of the two offered
    QTest::newRow("free") << "none" << int(ilAcquired) << 0;
    QTest::newRow("held by a running updater") << "held" << int(ilHeld) << 0;
    QTest::newRow("held for hours by a running updater") << "old" << int(ilHeld) << 0;
    QTest::newRow("left by a process that is gone") << "stale" << int(ilAcquired) << 0;
    QTest::newRow("first folder cannot be made") << "blocked" << int(ilAcquired) << 1;
}

void TestShutdown::lockHolders() {
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(int, folder);
    QTemporaryDir dir;
    const QStringList folders = {dir.filePath("documents/Vendrel"), dir.filePath("temp/Vendrel")};
    const QString firstLock = folders[0] + "/" + TSingleInstance::LockFileName;
    std::unique_ptr<TSingleInstance> holder;
    if (setup == "held" || setup == "old") {
        holder = std::make_unique<TSingleInstance>();
        QCOMPARE(holder->Acquire(folders), ilAcquired);
        QFile lock(firstLock);
        if (setup == "old")
            QVERIFY(lock.open(QIODevice::ReadWrite) &&
                    lock.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                     QFileDevice::FileModificationTime));
    } else if (setup == "stale") {
        QVERIFY(QDir().mkpath(folders[0]));
        QFile lock(firstLock);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(DeadPid()) + "\nVendrelZadIr\n" + QSysInfo::machineHostName().toUtf8() +
                   "\n");
    } else if (setup == "blocked") {
        QFile file(dir.filePath("documents"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QString path;
    {
        TSingleInstance instance;
        QCOMPARE(int(instance.Acquire(folders)), outcome);
        path = instance.LockFilePath();
        QCOMPARE(QFileInfo(path).path(), folders[folder]);
        if (outcome == ilHeld) {
            QVERIFY(!instance.Locked());
            QCOMPARE(instance.OwnerPid(), QCoreApplication::applicationPid());
            QCOMPARE(instance.OwnerHost(), QSysInfo::machineHostName());
            const QString text = instance.RefusalText();
            QVERIFY2(text.contains(QString::number(QCoreApplication::applicationPid())), qPrintable(text));
            QVERIFY2(text.contains(QSysInfo::machineHostName()), qPrintable(text));
        } else {
            QVERIFY(instance.Locked());
            QLockFile other(path);
            QVERIFY(!other.tryLock(0));
        }
    }
    // A refused instance leaves the holder's lock alone; a holder gives it up at its end.
    QCOMPARE(QFile::exists(path), holder != nullptr);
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

    QCOMPARE(kill(pid_t(demo.processId()), signal), 0);
    QVERIFY(demo.waitForFinished(kExitTimeoutMs));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QVERIFY2(demo.exitCode() == 0, Diagnostics(demo));
    const QStringList log = LogMessages(home.path());
    QCOMPARE(log.last(), QString("Log closed"));
    QCOMPARE(log.at(log.size() - 2), "Closing on " + name);
    QCOMPARE(FindFile(home.path(), TSingleInstance::LockFileName), QString());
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
    QLockFile lock(FindFile(home.path(), TSingleInstance::LockFileName));
    qint64 holder = 0;
    QString host, application;
    QVERIFY(lock.getLockInfo(&holder, &host, &application));
    QCOMPARE(holder, first.processId());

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
    QVERIFY(!FindFile(home.path(), TSingleInstance::LockFileName).isEmpty());

    QProcess next;
    Start(next, ZADIR_DEMO_PROGRAM, home.path());
    QTRY_VERIFY2_WITH_TIMEOUT(ModuleConnected(home.path(), 2), Diagnostics(next), kStartTimeoutMs);
    QCOMPARE(kill(pid_t(next.processId()), SIGTERM), 0);
    QVERIFY(next.waitForFinished(kExitTimeoutMs));
    QVERIFY2(next.exitCode() == 0, Diagnostics(next));
    QCOMPARE(LogMessages(home.path()).last(), QString("Log closed"));
    QCOMPARE(FindFile(home.path(), TSingleInstance::LockFileName), QString());
}

ZADIR_SIM_TEST_MAIN(TestShutdown, QCoreApplication)
#include "test_shutdown.moc"
