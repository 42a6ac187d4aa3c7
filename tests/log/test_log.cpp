#include "log/KvoLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char* const kWriteSampleLog = "--write-sample-log";
const QString kSeparator = QStringLiteral(">> ");

QByteArray ReadAll(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a log file as written: split at line feeds only.
QList<QByteArray> RawLines(const QString& Path) {
    QList<QByteArray> lines = ReadAll(Path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The message part of every line, after the first ">> ".
QStringList Messages(const QString& Path) {
    QStringList messages;
    for (const QByteArray& line : RawLines(Path)) {
        const QString text = QString::fromUtf8(line);
        const qsizetype at = text.indexOf(kSeparator);
        messages << (at < 0 ? QStringLiteral("<no separator>") : text.mid(at + kSeparator.size()));
    }
    return messages;
}

QString StampPattern(const QLocale& Locale, bool Msec) {
    return Locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
           Locale.timeFormat(QLocale::LongFormat) + (Msec ? QStringLiteral(",zzz") : QString());
}

// Child-process mode: the system locale is read once per process, so each locale
// of the stamp test writes its sample log in a process of its own.
int WriteSampleLog(const QString& Folder, bool Msec) {
    TKvoLog log;
    log.SetUseMsec(Msec);
    if (!log.OpenLog(Folder))
        return 2;
    log.WriteToLog(QStringLiteral("sample"));
    return 0;
}

} // namespace

class TestKvoLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openLog_data();
    void openLog();
    void openFailureLeavesLogClosed_data();
    void openFailureLeavesLogClosed();
    void writeBeforeOpenCreatesNothing();

    void stampFollowsLocale_data();
    void stampFollowsLocale();
    void messageWrittenUnchanged_data();
    void messageWrittenUnchanged();

    void runsAreFramedAndAppended();
    void concurrentWritersKeepLinesWhole();
    void writeFailureRaisesAndLogStaysOpen();

    void saveLogToFile_data();
    void saveLogToFile();

private:
    QString LogPath() const { return FDir->filePath(QStringLiteral("vendrellog.txt")); }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FStartDir;
};

void TestKvoLog::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FStartDir = QDir::currentPath();
}

void TestKvoLog::cleanup() {
    QDir::setCurrent(FStartDir);
    FDir.reset();
}

void TestKvoLog::openLog_data() {
    QTest::addColumn<QString>("folder"); // "." stands for the temporary folder
    QTest::addColumn<bool>("changeToFolder");
    QTest::newRow("folder with trailing delimiter") << QStringLiteral("./") << false;
    QTest::newRow("folder without trailing delimiter") << QStringLiteral(".") << false;
    QTest::newRow("empty path: current directory") << QString() << true;
}

void TestKvoLog::openLog() {
    QFETCH(QString, folder);
    QFETCH(bool, changeToFolder);
    if (changeToFolder)
        QVERIFY(QDir::setCurrent(FDir->path()));
    else
        folder.replace(0, 1, FDir->path());

    TKvoLog log;
    QVERIFY(log.OpenLog(folder));
    QVERIFY(log.LogOpen());
    QCOMPARE(QFileInfo(log.LogFilename()).absoluteFilePath(), LogPath());
    QCOMPARE(Messages(LogPath()), QStringList{QStringLiteral("Log opened")});
    QVERIFY(log.WriteToLog(QStringLiteral("second")));
    QCOMPARE(Messages(LogPath()), (QStringList{QStringLiteral("Log opened"), QStringLiteral("second")}));
}

void TestKvoLog::openFailureLeavesLogClosed_data() {
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<bool>("folderIsFile");
    QTest::newRow("folder does not exist") << QStringLiteral("missing/deeper") << false;
    QTest::newRow("path names a file") << QStringLiteral("plain-file") << true;
}

void TestKvoLog::openFailureLeavesLogClosed() {
    QFETCH(QString, folderName);
    QFETCH(bool, folderIsFile);
    const QString folder = FDir->filePath(folderName);
    if (folderIsFile) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    TKvoLog log;
    QVERIFY(!log.OpenLog(folder));
    QVERIFY(!log.LogOpen());
    QVERIFY(log.LogFilename().isEmpty());
    QVERIFY(!log.WriteToLog(QStringLiteral("dropped")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/vendrellog.txt")));
}

void TestKvoLog::writeBeforeOpenCreatesNothing() {
    QVERIFY(QDir::setCurrent(FDir->path()));
    {
        TKvoLog log;
        QVERIFY(!log.WriteToLog(QStringLiteral("too early")));
        QVERIFY(log.CloseLog());
    }
    QVERIFY(QDir(FDir->path()).isEmpty());
}

void TestKvoLog::stampFollowsLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("msec");
    for (const char* name : {"C", "de_DE", "en_US", "ja_JP", "ar_EG"}) {
        for (bool msec : {false, true})
            QTest::addRow("%s, msec %s", name, msec ? "on" : "off") << QString::fromLatin1(name) << msec;
    }
}

void TestKvoLog::stampFollowsLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, msec);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Stamps carry whole seconds without msec.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kWriteSampleLog), FDir->path(),
                                                          msec ? QStringLiteral("1") : QString("0")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    const QList<QByteArray> lines = RawLines(LogPath());
    QCOMPARE(Messages(LogPath()), (QStringList{QStringLiteral("Log opened"), QStringLiteral("sample"),
                                               QStringLiteral("Log closed")}));
    const QLocale expected(locale);
    const QString pattern = StampPattern(expected, msec);
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        const QString stamp = line.left(line.indexOf(kSeparator));
        QDateTime when = expected.toDateTime(stamp, pattern);
        QVERIFY2(when.isValid(), qPrintable(stamp + QStringLiteral(" does not read as ") + pattern));
        // Exactly the locale's text, not merely something the parser accepts.
        QCOMPARE(expected.toString(when, pattern), stamp);
        if (when.date().year() < 2000) // two-digit years read back as 19yy
            when = when.addYears(100);
        QVERIFY2(when >= before && when <= after, qPrintable(when.toString(Qt::ISODateWithMs)));

        const bool endsInMsec =
            stamp.size() > 4 && stamp.at(stamp.size() - 4) == QLatin1Char(',') &&
            std::all_of(stamp.end() - 3, stamp.end(), [](QChar c) { return c.isDigit(); });
        QCOMPARE(endsInMsec, msec);
    }
}

void TestKvoLog::messageWrittenUnchanged_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString();
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Grüße aus Köln ✓ 日本");
    QTest::newRow("carriage return kept") << QStringLiteral("The update completed successfully\rC001.02.003");
    QTest::newRow("separator inside") << QStringLiteral("a >> b");
}

void TestKvoLog::messageWrittenUnchanged() {
    QFETCH(QString, message);
    TKvoLog log;
    QVERIFY(log.OpenLog(FDir->path()));
    QVERIFY(log.WriteToLog(message));

    const QByteArray file = ReadAll(LogPath());
    QVERIFY(file.endsWith('\n'));
    const QList<QByteArray> lines = RawLines(LogPath());
    QCOMPARE(lines.size(), 2);
    const QByteArray& line = lines.at(1);
    const qsizetype at = line.indexOf(kSeparator.toUtf8());
    QVERIFY(at > 0);
    QCOMPARE(line.mid(at + 3), message.toUtf8());
}

void TestKvoLog::runsAreFramedAndAppended() {
    {
        TKvoLog first;
        QVERIFY(first.OpenLog(FDir->path()));
        QVERIFY(first.WriteToLog(QStringLiteral("run 1")));
        QVERIFY(first.CloseLog());
        QVERIFY(!first.LogOpen());
        QVERIFY(first.LogFilename().isEmpty());
        QVERIFY(!first.WriteToLog(QStringLiteral("after close")));
    } // the destructor must not close a second time
    QVERIFY(ProgramLog == nullptr);
    {
        TProgramLogScope scope;
        QVERIFY(ProgramLog != nullptr);
        QVERIFY(!ProgramLog->LogOpen());
        QVERIFY(ProgramLog->OpenLog(FDir->path()));
        QVERIFY(ProgramLog->WriteToLog(QStringLiteral("run 2")));
    }
    QVERIFY(ProgramLog == nullptr);
    QCOMPARE(Messages(LogPath()),
             (QStringList{"Log opened", "run 1", "Log closed", "Log opened", "run 2", "Log closed"}));
}

void TestKvoLog::concurrentWritersKeepLinesWhole() {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 250;
    const QString payload(120, QLatin1Char('x'));
    TKvoLog log;
    log.SetUseMsec(true);
    QVERIFY(log.OpenLog(FDir->path()));
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&log, &payload, t] {
                for (int i = 0; i < kLinesEach; ++i)
                    log.WriteToLog(QStringLiteral("T%1 L%2 %3").arg(t).arg(i).arg(payload));
            });
        }
        for (std::thread& writer : writers)
            writer.join();
    }
    log.CloseLog();

    const QStringList messages = Messages(LogPath());
    QCOMPARE(messages.size(), kThreads * kLinesEach + 2);
    QCOMPARE(messages.first(), QStringLiteral("Log opened"));
    QCOMPARE(messages.last(), QStringLiteral("Log closed"));
    // Each stamp is taken under the lock too, so the file is in time order.
    const QLocale locale = QLocale::system();
    const QString pattern = StampPattern(locale, true);
    QDateTime previous;
    for (const QByteArray& raw : RawLines(LogPath())) {
        const QString line = QString::fromUtf8(raw);
        const QDateTime when = locale.toDateTime(line.left(line.indexOf(kSeparator)), pattern);
        QVERIFY2(when.isValid(), qPrintable(line));
        QVERIFY2(!previous.isValid() || previous <= when, qPrintable(line));
        previous = when;
    }
    const QRegularExpression shape(QStringLiteral("^T(\\d) L(\\d+) x{120}$"));
    std::vector<int> next(kThreads, 0);
    for (qsizetype i = 1; i + 1 < messages.size(); ++i) {
        const QRegularExpressionMatch match = shape.match(messages.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(messages.at(i)));
        const int thread = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[thread]++);
    }
    for (int count : next)
        QCOMPARE(count, kLinesEach);
}

void TestKvoLog::writeFailureRaisesAndLogStaysOpen() {
    const QString folder = FDir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    TKvoLog log;
    QVERIFY(log.OpenLog(folder));
    QVERIFY(QDir(folder).removeRecursively());

    QVERIFY_THROWS_EXCEPTION(EKvoLogError, log.WriteToLog(QStringLiteral("lost")));
    QVERIFY(log.LogOpen());

    QVERIFY(QDir().mkpath(folder));
    QVERIFY(log.WriteToLog(QStringLiteral("back")));
    QCOMPARE(Messages(folder + QStringLiteral("/vendrellog.txt")), QStringList{QStringLiteral("back")});

    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(log.CloseLog());
    QVERIFY(!log.LogOpen());
}

void TestKvoLog::saveLogToFile_data() {
    QTest::addColumn<QString>("destination"); // relative to the temporary folder
    QTest::addColumn<QString>("setup");       // "", "file", "folder"
    QTest::addColumn<bool>("logOpen");
    QTest::addColumn<bool>("saved");
    QTest::newRow("new file") << "saved.txt"
                              << "" << true << true;
    QTest::newRow("replaces an existing file") << "saved.txt"
                                               << "file" << true << true;
    QTest::newRow("folder does not exist") << "missing/saved.txt"
                                           << "" << true << false;
    QTest::newRow("destination is a folder") << "saved.txt"
                                             << "folder" << true << false;
    QTest::newRow("onto the log itself") << "vendrellog.txt"
                                         << "" << true << true;
    QTest::newRow("log closed") << "saved.txt"
                                << "" << false << false;
}

void TestKvoLog::saveLogToFile() {
    QFETCH(QString, destination);
    QFETCH(QString, setup);
    QFETCH(bool, logOpen);
    QFETCH(bool, saved);
    const QString target = FDir->filePath(destination);
    if (setup == QLatin1String("file")) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer file that must not shine through the copy\n");
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    }

    TKvoLog log;
    QVERIFY(log.OpenLog(FDir->path()));
    QVERIFY(log.WriteToLog(QStringLiteral("worth keeping")));
    if (!logOpen)
        log.CloseLog();
    const QByteArray content = ReadAll(LogPath());

    QCOMPARE(log.SaveLogToFile(target), saved);
    if (saved)
        QCOMPARE(ReadAll(target), content);
    if (setup == QLatin1String("folder"))
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/inside")));
    QCOMPARE(ReadAll(LogPath()), content);
    if (logOpen) {
        QVERIFY(log.WriteToLog(QStringLiteral("still writing")));
        QCOMPARE(Messages(LogPath()).last(), QStringLiteral("still writing"));
    }
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], kWriteSampleLog) == 0) {
        QCoreApplication app(argc, argv);
        return WriteSampleLog(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "1") == 0);
    }
    // A fixed locale and zone for the stamps read back in this process; the stamp
    // test sets its own in each child.
    qputenv("LC_ALL", "C");
    qputenv("TZ", "UTC");
    QCoreApplication app(argc, argv);
    TestKvoLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_log.moc"
