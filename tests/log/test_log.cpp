#include "log/KvoLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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

// Puts the locale's own digits back into a stamp, which carries 0-9 in every locale.
QString WithLocaleDigits(const QString& Stamp, const QLocale& Locale) {
    const char32_t zero = Locale.zeroDigit().toUcs4().value(0, U'0');
    QList<uint> codes = Stamp.toUcs4();
    for (uint& code : codes) {
        if (code >= '0' && code <= '9')
            code = zero + (code - '0');
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()), codes.size());
}

// The zone of every stamp of this program: a made-up name, so that any trace of it is a zone
// name and not a word of some locale.
const char* const kZoneName = "ZQX";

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
    void specialFileIsRefused_data();
    void specialFileIsRefused();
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
    QLocale::setDefault(QLocale::c());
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
    // Besides the locales of other digits: the zone before the time (zh_CN), quoted text after the
    // seconds (fr_CA) and seconds of one digit (ko_KR).
    for (const char* name : {"C", "de_DE", "en_US", "ar_EG", "fa_IR", "zh_CN", "fr_CA", "ko_KR"}) {
        for (bool msec : {false, true})
            QTest::addRow("%s, msec %s", name, msec ? "on" : "off") << QString::fromLatin1(name) << msec;
    }
}

void TestKvoLog::stampFollowsLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, msec);
    const QLocale expected(locale);
    QLocale::setDefault(expected);

    const QDateTime before = QDateTime::currentDateTime();
    TKvoLog log;
    log.SetUseMsec(msec);
    QVERIFY(log.OpenLog(FDir->path()));
    QVERIFY(log.WriteToLog(QStringLiteral("sample")));
    QVERIFY(log.CloseLog());
    const QDateTime after = QDateTime::currentDateTime();

    const QList<QByteArray> lines = RawLines(LogPath());
    QCOMPARE(Messages(LogPath()), (QStringList{QStringLiteral("Log opened"), QStringLiteral("sample"),
                                               QStringLiteral("Log closed")}));
    const QStringList zoneNames = {QString::fromLatin1(kZoneName),
                                   QDateTime::currentDateTime().timeZoneAbbreviation(), QStringLiteral("UTC"),
                                   QStringLiteral("GMT"), QStringLiteral("+03")};
    const QRegularExpression secondsAndMsec(QStringLiteral("(\\d+),(\\d{3})(?!\\d)"));
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        const QString stamp = line.left(line.indexOf(kSeparator));
        for (const QString& zone : zoneNames)
            QVERIFY2(!stamp.contains(zone), qPrintable(stamp));
        int digits = 0;
        for (QChar c : stamp) {
            if (c.isDigit()) {
                QVERIFY2(c >= QLatin1Char('0') && c <= QLatin1Char('9'), qPrintable(stamp));
                ++digits;
            }
        }
        QVERIFY2(digits >= 8, qPrintable(stamp));

        const QRegularExpressionMatch match = secondsAndMsec.match(stamp);
        QCOMPARE(match.hasMatch(), msec);
        if (msec) {
            // Right after the seconds: the number before the comma is the current second.
            const int second = match.captured(1).toInt();
            QVERIFY2(second == before.time().second() || second == after.time().second(), qPrintable(stamp));
            QVERIFY2(!secondsAndMsec.match(stamp, match.capturedEnd()).hasMatch(), qPrintable(stamp));
        }

        // Read back with the locale and the pattern the log names, once the digits are the locale's.
        QDateTime when =
            expected.toDateTime(WithLocaleDigits(stamp, expected), TKvoLog::StampPattern(expected, msec));
        QVERIFY2(when.isValid(), qPrintable(stamp + QStringLiteral(" does not read as ") +
                                            TKvoLog::StampPattern(expected, msec)));
        if (when.date().year() < 2000) // two-digit years read back as 19yy
            when = when.addYears(100);
        // Stamps without msec carry whole seconds.
        QVERIFY2(when >= before.addMSecs(msec ? 0 : -999) && when <= after,
                 qPrintable(when.toString(Qt::ISODateWithMs)));
    }
}

void TestKvoLog::specialFileIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("afterOpen"); // planted once the log is open, or before
    for (const char* kind : {"link to a file", "dangling link", "FIFO", "device"}) {
        QTest::addRow("%s, at open", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, after open", kind) << QString::fromLatin1(kind) << true;
    }
}

// Neither followed nor blocked on: a link's target stays as it was or missing, and a FIFO with a
// reader, which a write would not block on, receives nothing.
void TestKvoLog::specialFileIsRefused() {
    QFETCH(QString, kind);
    QFETCH(bool, afterOpen);
    const QByteArray path = QFile::encodeName(LogPath());
    const QString target =
        FDir->filePath(kind == QLatin1String("link to a file") ? "target.txt" : "nowhere.txt");
    const QByteArray targetContent = "the user's own file\n";
    if (kind == QLatin1String("link to a file")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(targetContent);
    }

    TKvoLog log;
    if (afterOpen) {
        QVERIFY(log.OpenLog(FDir->path()));
        QVERIFY(QFile::remove(LogPath()));
    }
    int reader = -1;
    if (kind == QLatin1String("FIFO")) {
        QCOMPARE(mkfifo(path.constData(), 0600), 0);
        reader = open(path.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    } else if (kind == QLatin1String("device")) {
        if (mknod(path.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("Making a device node needs CAP_MKNOD");
    } else {
        QCOMPARE(symlink(QFile::encodeName(target).constData(), path.constData()), 0);
    }

    if (afterOpen) {
        try {
            log.WriteToLog(QStringLiteral("refused"));
            QFAIL("the line was written");
        } catch (const EKvoLogError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(LogPath()), error.what());
        }
        QVERIFY(log.LogOpen());
        QVERIFY(log.CloseLog());
    } else {
        QVERIFY(!log.OpenLog(FDir->path()));
        QVERIFY(!log.LogOpen());
        QVERIFY(!log.WriteToLog(QStringLiteral("dropped")));
    }

    if (kind == QLatin1String("link to a file"))
        QCOMPARE(ReadAll(target), targetContent);
    else
        QVERIFY(!QFileInfo::exists(target));
    if (reader >= 0) {
        char byte = 0;
        const ssize_t got = read(reader, &byte, 1);
        close(reader);
        QVERIFY2(got <= 0, "a line went into the FIFO");
    }
    struct stat info {};
    QCOMPARE(lstat(path.constData(), &info), 0);
    QVERIFY(!S_ISREG(info.st_mode));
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
    const QLocale locale = QLocale::c();
    const QString pattern = TKvoLog::StampPattern(locale, true);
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
    // The system locale plays no part: each stamp test sets the default locale.
    qputenv("LC_ALL", "C");
    // A zone with a name of its own, three hours east of Greenwich.
    qputenv("TZ", QByteArray(kZoneName) + "-3");
    QCoreApplication app(argc, argv);
    TestKvoLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_log.moc"
