/*
 * Exercises the program log against real files: a test opens a log in a fresh temporary folder,
 * writes to it, then reads the file back as bytes and compares it line by line. RawLines splits
 * the file, and Messages cuts the stamp off at the first separator, so most checks compare plain
 * message lists. The stamp tests instead look at the part before the separator. The fixture
 * restores the default locale and the current directory between rows, since both are shared by the
 * whole process. main fixes locale and time zone before the application object exists.
 */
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

// An unreadable or missing file gives an empty array, the same as an empty file, so callers that
// care about the difference check for existence separately.
QByteArray ReadAll(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// The lines of a log file as written: split at line feeds only.
QList<QByteArray> RawLines(const QString& Path) {
    QList<QByteArray> Lines = ReadAll(Path).split('\n');
    // "a\nb\n" splits into "a", "b" and an empty piece that is no line. An empty file gives one
    // empty piece, which this step turns into no lines at all.
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
    return Lines;
}

// The message part of every line, after the first ">> ".
QStringList Messages(const QString& Path) {
    QStringList Messages;
    for (const QByteArray& Line : RawLines(Path)) {
        const QString Text = QString::fromUtf8(Line);
        const qsizetype At = Text.indexOf(kSeparator);
        // A line without the separator is kept as a marker and not skipped, so it spoils both the
        // count and the comparison. The cut is made at the first separator: a message "a >> b"
        // comes back whole.
        Messages << (At < 0 ? QStringLiteral("<no separator>") : Text.mid(At + kSeparator.size()));
    }
    return Messages;
}

// Puts the locale's own digits back into a stamp, which carries 0-9 in every locale.
QString WithLocaleDigits(const QString& Stamp, const QLocale& Locale) {
    // zeroDigit() returns a string because the digit may lie outside one UTF-16 unit, hence the
    // detour over UCS-4. With U+0660 as zero, '7' becomes U+0660 + 7 = U+0667.
    const char32_t Zero = Locale.zeroDigit().toUcs4().value(0, U'0');
    QList<uint> Codes = Stamp.toUcs4();
    for (uint& Code : Codes) {
        if (Code >= '0' && Code <= '9')
            Code = Zero + (Code - '0');
    }
    // toUcs4() yields uint while fromUcs4() takes char32_t, both 32 bits wide. The size is passed
    // because the list has no terminating zero.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(Codes.constData()), Codes.size());
}

// The zone of every stamp of this program: a made-up name, so that any trace of it is a zone
// name and not a word of some locale.
const char* const kZoneName = "ZQX";

} // namespace

// Qt Test runs init and cleanup around each data row, not only around each function, so no row
// sees a file left by another.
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
    // Depends on FDir, so it may be called only between init and cleanup.
    QString LogPath() const { return FDir->filePath(QStringLiteral("vendrellog.txt")); }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FStartDir;
};

// The default locale is set back here because stampFollowsLocale changes it for the whole process,
// even when one of its checks returns early.
void TestKvoLog::init() {
    QLocale::setDefault(QLocale::c());
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FStartDir = QDir::currentPath();
}

void TestKvoLog::cleanup() {
    // The current directory is left before the folder is deleted. Otherwise the process would
    // stand in a removed directory, and the next init would record that as its start.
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
    // The first character of the row's folder is swapped for the real path: "./" becomes the
    // temporary folder with a trailing slash, "." the same folder without one.
    if (changeToFolder)
        QVERIFY(QDir::setCurrent(FDir->path()));
    else
        folder.replace(0, 1, FDir->path());

    TKvoLog Log;
    QVERIFY(Log.OpenLog(folder));
    QVERIFY(Log.LogOpen());
    // Made absolute because a log opened with an empty path may give its name relative to the
    // current directory, which is still the temporary folder here.
    QCOMPARE(QFileInfo(Log.LogFilename()).absoluteFilePath(), LogPath());
    QCOMPARE(Messages(LogPath()), QStringList{QStringLiteral("Log opened")});
    QVERIFY(Log.WriteToLog(QStringLiteral("second")));
    // The extra parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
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
    const QString Folder = FDir->filePath(folderName);
    // An empty file stands where the log expects a folder. It is closed at the end of this block,
    // before the log touches the path.
    if (folderIsFile) {
        QFile File(Folder);
        QVERIFY(File.open(QIODevice::WriteOnly));
    }

    TKvoLog Log;
    QVERIFY(!Log.OpenLog(Folder));
    QVERIFY(!Log.LogOpen());
    QVERIFY(Log.LogFilename().isEmpty());
    QVERIFY(!Log.WriteToLog(QStringLiteral("dropped")));
    QVERIFY(!QFile::exists(Folder + QStringLiteral("/vendrellog.txt")));
}

// The temporary folder is made the current one so that a file created under a bare name would land
// there and be noticed. The inner block makes the destructor run before the folder is examined.
// Closing a log that was never opened counts as success.
void TestKvoLog::writeBeforeOpenCreatesNothing() {
    QVERIFY(QDir::setCurrent(FDir->path()));
    {
        TKvoLog Log;
        QVERIFY(!Log.WriteToLog(QStringLiteral("too early")));
        QVERIFY(Log.CloseLog());
    }
    QVERIFY(QDir(FDir->path()).isEmpty());
}

void TestKvoLog::stampFollowsLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("msec");
    // Besides the locales of other digits: the zone before the time (zh_CN), quoted text after the
    // seconds (fr_CA) and seconds of one digit (ko_KR).
    for (const char* Name : {"C", "de_DE", "en_US", "ar_EG", "fa_IR", "zh_CN", "fr_CA", "ko_KR"}) {
        for (bool Msec : {false, true})
            QTest::addRow("%s, msec %s", Name, Msec ? "on" : "off") << QString::fromLatin1(Name) << Msec;
    }
}

void TestKvoLog::stampFollowsLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, msec);
    const QLocale Expected(locale);
    QLocale::setDefault(Expected);

    // Before and After bracket every stamp of the run. Without msec, a line written at
    // 10:00:07.640 reads back as 10:00:07.000, earlier than Before, so the lower bound used below
    // is moved back by 999 ms in that case.
    const QDateTime Before = QDateTime::currentDateTime();
    TKvoLog Log;
    Log.SetUseMsec(msec);
    QVERIFY(Log.OpenLog(FDir->path()));
    QVERIFY(Log.WriteToLog(QStringLiteral("sample")));
    QVERIFY(Log.CloseLog());
    const QDateTime After = QDateTime::currentDateTime();

    const QList<QByteArray> Lines = RawLines(LogPath());
    QCOMPARE(Messages(LogPath()), (QStringList{QStringLiteral("Log opened"), QStringLiteral("sample"),
                                               QStringLiteral("Log closed")}));
    // Several spellings of the zone are ruled out: the made-up name, whatever abbreviation Qt
    // reports, and the offset form "+03", which fits the three hours set in main.
    const QStringList ZoneNames = {QString::fromLatin1(kZoneName),
                                   QDateTime::currentDateTime().timeZoneAbbreviation(), QStringLiteral("UTC"),
                                   QStringLiteral("GMT"), QStringLiteral("+03")};
    // Matches "07,123" and captures "07". The lookahead refuses a fourth digit, and a date such as
    // "January 5, 2025" does not match because a blank follows its comma.
    const QRegularExpression SecondsAndMsec(QStringLiteral("(\\d+),(\\d{3})(?!\\d)"));
    for (const QByteArray& Raw : Lines) {
        const QString Line = QString::fromUtf8(Raw);
        const QString Stamp = Line.left(Line.indexOf(kSeparator));
        for (const QString& Zone : ZoneNames)
            QVERIFY2(!Stamp.contains(Zone), qPrintable(Stamp));
        int Digits = 0;
        for (QChar C : Stamp) {
            // QChar::isDigit() accepts the decimal digits of other scripts too, so a stamp in
            // Arabic digits is caught by the range check and not just passed over.
            if (C.isDigit()) {
                QVERIFY2(C >= QLatin1Char('0') && C <= QLatin1Char('9'), qPrintable(Stamp));
                ++Digits;
            }
        }
        // A stamp with no digits would pass the loop untested, so a minimum number is required.
        QVERIFY2(Digits >= 8, qPrintable(Stamp));

        const QRegularExpressionMatch Match = SecondsAndMsec.match(Stamp);
        QCOMPARE(Match.hasMatch(), msec);
        if (msec) {
            // Right after the seconds: the number before the comma is the current second.
            const int Second = Match.captured(1).toInt();
            // The run may cross a second boundary, for example from 59 to 0, so the second of
            // either end is accepted.
            QVERIFY2(Second == Before.time().second() || Second == After.time().second(), qPrintable(Stamp));
            // The search goes on behind the first match, so milliseconds inserted twice would be
            // found.
            QVERIFY2(!SecondsAndMsec.match(Stamp, Match.capturedEnd()).hasMatch(), qPrintable(Stamp));
        }

        // Read back with the locale and the pattern the log names, once the digits are the locale's.
        QDateTime When =
            Expected.toDateTime(WithLocaleDigits(Stamp, Expected), TKvoLog::StampPattern(Expected, msec));
        QVERIFY2(When.isValid(), qPrintable(Stamp + QStringLiteral(" does not read as ") +
                                            TKvoLog::StampPattern(Expected, msec)));
        if (When.date().year() < 2000) // two-digit years read back as 19yy
            When = When.addYears(100);
        // Stamps without msec carry whole seconds.
        QVERIFY2(When >= Before.addMSecs(msec ? 0 : -999) && When <= After,
                 qPrintable(When.toString(Qt::ISODateWithMs)));
    }
}

void TestKvoLog::specialFileIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("afterOpen"); // planted once the log is open, or before
    for (const char* Kind : {"link to a file", "dangling link", "FIFO", "device"}) {
        QTest::addRow("%s, at open", Kind) << QString::fromLatin1(Kind) << false;
        QTest::addRow("%s, after open", Kind) << QString::fromLatin1(Kind) << true;
    }
}

// Neither followed nor blocked on: a link's target stays as it was or missing, and a FIFO with a
// reader, which a write would not block on, receives nothing.
void TestKvoLog::specialFileIsRefused() {
    QFETCH(QString, kind);
    QFETCH(bool, afterOpen);
    const QByteArray Path = QFile::encodeName(LogPath());
    // Only the first kind gets an existing target. For the others the name stays unused, which
    // lets the check near the end demand that it still does not exist.
    const QString Target =
        FDir->filePath(kind == QLatin1String("link to a file") ? "target.txt" : "nowhere.txt");
    const QByteArray TargetContent = "the user's own file\n";
    if (kind == QLatin1String("link to a file")) {
        QFile File(Target);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(TargetContent);
    }

    TKvoLog Log;
    // The regular file is removed so that the special one can take its name. The row then relies
    // on WriteToLog meeting whatever lies under that name at the time of the write.
    if (afterOpen) {
        QVERIFY(Log.OpenLog(FDir->path()));
        QVERIFY(QFile::remove(LogPath()));
    }
    int Reader = -1;
    if (kind == QLatin1String("FIFO")) {
        QCOMPARE(mkfifo(Path.constData(), 0600), 0);
        // Without O_NONBLOCK this open would wait for a writer. With a reader present, a writer's
        // open succeeds at once, so a refusal cannot come from the FIFO itself.
        Reader = open(Path.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(Reader >= 0);
    } else if (kind == QLatin1String("device")) {
        if (mknod(Path.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("Making a device node needs CAP_MKNOD");
    } else {
        QCOMPARE(symlink(QFile::encodeName(Target).constData(), Path.constData()), 0);
    }

    if (afterOpen) {
        try {
            Log.WriteToLog(QStringLiteral("refused"));
            QFAIL("the line was written");
        } catch (const EKvoLogError& Error) {
            QVERIFY2(QString::fromUtf8(Error.what()).contains(LogPath()), Error.what());
        }
        // A refused line does not close the log, and closing succeeds although the special file
        // still holds the name.
        QVERIFY(Log.LogOpen());
        QVERIFY(Log.CloseLog());
    } else {
        QVERIFY(!Log.OpenLog(FDir->path()));
        QVERIFY(!Log.LogOpen());
        QVERIFY(!Log.WriteToLog(QStringLiteral("dropped")));
    }

    if (kind == QLatin1String("link to a file"))
        QCOMPARE(ReadAll(Target), TargetContent);
    else
        QVERIFY(!QFileInfo::exists(Target));
    if (Reader >= 0) {
        char Byte = 0;
        const ssize_t Got = read(Reader, &Byte, 1);
        close(Reader);
        // read() gives 0 when no writer has the FIFO open and -1 when there is one but no data;
        // only a positive result means that a line arrived.
        QVERIFY2(Got <= 0, "a line went into the FIFO");
    }
    struct stat Info {};
    // lstat looks at the entry itself and not at a link's target, so this shows that the log did
    // not put a regular file in its place.
    QCOMPARE(lstat(Path.constData(), &Info), 0);
    QVERIFY(!S_ISREG(Info.st_mode));
}

void TestKvoLog::messageWrittenUnchanged_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString();
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Grüße aus Köln ✓ 日本");
    QTest::newRow("carriage return kept") << QStringLiteral("The update completed successfully\rC001.02.003");
    QTest::newRow("separator inside") << QStringLiteral("a >> b");
}

// Compares bytes and not decoded text, so a change of encoding would show. Exactly two lines, "Log
// opened" and the message, prove that the carriage return in one row did not become a line break.
void TestKvoLog::messageWrittenUnchanged() {
    QFETCH(QString, message);
    TKvoLog Log;
    QVERIFY(Log.OpenLog(FDir->path()));
    QVERIFY(Log.WriteToLog(message));

    const QByteArray File = ReadAll(LogPath());
    QVERIFY(File.endsWith('\n'));
    const QList<QByteArray> Lines = RawLines(LogPath());
    QCOMPARE(Lines.size(), 2);
    const QByteArray& Line = Lines.at(1);
    const qsizetype At = Line.indexOf(kSeparator.toUtf8());
    QVERIFY(At > 0);
    // The separator takes three bytes in UTF-8, so the message starts at At + 3, also when it is
    // empty.
    QCOMPARE(Line.mid(At + 3), message.toUtf8());
}

void TestKvoLog::runsAreFramedAndAppended() {
    {
        TKvoLog First;
        QVERIFY(First.OpenLog(FDir->path()));
        QVERIFY(First.WriteToLog(QStringLiteral("run 1")));
        QVERIFY(First.CloseLog());
        QVERIFY(!First.LogOpen());
        QVERIFY(First.LogFilename().isEmpty());
        QVERIFY(!First.WriteToLog(QStringLiteral("after close")));
    } // the destructor must not close a second time
    QVERIFY(ProgramLog == nullptr);
    {
        // The scope sets ProgramLog to a log that is not yet open and resets it to null at its
        // end. Nothing closes the second log explicitly, yet "Log closed" is expected as the last
        // line, so leaving the scope must write it.
        TProgramLogScope Scope;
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
    constexpr int KThreads = 8;
    constexpr int KLinesEach = 250;
    const QString Payload(120, QLatin1Char('x'));
    TKvoLog Log;
    Log.SetUseMsec(true);
    QVERIFY(Log.OpenLog(FDir->path()));
    {
        // The threads are joined before the log is closed, so "Log closed" must come last. Nothing
        // in a thread catches EKvoLogError; a throw there would end the program.
        std::vector<std::thread> Writers;
        for (int T = 0; T < KThreads; ++T) {
            Writers.emplace_back([&Log, &Payload, T] {
                for (int I = 0; I < KLinesEach; ++I)
                    Log.WriteToLog(QStringLiteral("T%1 L%2 %3").arg(T).arg(I).arg(Payload));
            });
        }
        for (std::thread& Writer : Writers)
            Writer.join();
    }
    Log.CloseLog();

    const QStringList Lines = Messages(LogPath());
    // 8 threads times 250 lines plus the opening and closing line make 2002.
    QCOMPARE(Lines.size(), KThreads * KLinesEach + 2);
    QCOMPARE(Lines.first(), QStringLiteral("Log opened"));
    QCOMPARE(Lines.last(), QStringLiteral("Log closed"));
    // Each stamp is taken under the lock too, so the file is in time order.
    const QLocale Locale = QLocale::c();
    const QString Pattern = TKvoLog::StampPattern(Locale, true);
    QDateTime Previous;
    for (const QByteArray& Raw : RawLines(LogPath())) {
        const QString Line = QString::fromUtf8(Raw);
        const QDateTime When = Locale.toDateTime(Line.left(Line.indexOf(kSeparator)), Pattern);
        QVERIFY2(When.isValid(), qPrintable(Line));
        // Previous is invalid for the first line, which therefore passes. Equal stamps are
        // allowed, as many lines can fall into one millisecond.
        QVERIFY2(!Previous.isValid() || Previous <= When, qPrintable(Line));
        Previous = When;
    }
    // One digit is enough for the thread number as long as KThreads is at most 10. Two lines mixed
    // into each other would break the run of exactly 120 x.
    const QRegularExpression Shape(QStringLiteral("^T(\\d) L(\\d+) x{120}$"));
    std::vector<int> Next(KThreads, 0);
    // Skips the opening and closing lines. Next holds the line number expected from each thread,
    // so a lost, doubled or reordered line of one thread fails, while the threads may interleave
    // freely.
    for (qsizetype I = 1; I + 1 < Lines.size(); ++I) {
        const QRegularExpressionMatch Match = Shape.match(Lines.at(I));
        QVERIFY2(Match.hasMatch(), qPrintable(Lines.at(I)));
        const int Thread = Match.captured(1).toInt();
        QCOMPARE(Match.captured(2).toInt(), Next[Thread]++);
    }
    for (int Count : Next)
        QCOMPARE(Count, KLinesEach);
}

// Takes the folder away under an open log. The write must throw but leave the log open, so that
// writing works again once the folder is back.
void TestKvoLog::writeFailureRaisesAndLogStaysOpen() {
    const QString Folder = FDir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(Folder));
    TKvoLog Log;
    QVERIFY(Log.OpenLog(Folder));
    QVERIFY(QDir(Folder).removeRecursively());

    QVERIFY_THROWS_EXCEPTION(EKvoLogError, Log.WriteToLog(QStringLiteral("lost")));
    QVERIFY(Log.LogOpen());

    QVERIFY(QDir().mkpath(Folder));
    QVERIFY(Log.WriteToLog(QStringLiteral("back")));
    // The recreated file holds only the new line: "Log opened" went with the old folder and is not
    // written again.
    QCOMPARE(Messages(Folder + QStringLiteral("/vendrellog.txt")), QStringList{QStringLiteral("back")});

    QVERIFY(QDir(Folder).removeRecursively());
    // With the folder gone the closing line has nowhere to go, yet closing reports success and
    // does not throw.
    QVERIFY(Log.CloseLog());
    QVERIFY(!Log.LogOpen());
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
    const QString Target = FDir->filePath(destination);
    if (setup == QLatin1String("file")) {
        QFile Old(Target);
        QVERIFY(Old.open(QIODevice::WriteOnly));
        Old.write("an older and much longer file that must not shine through the copy\n");
    } else if (setup == QLatin1String("folder")) {
        // The folder is given content so that it cannot be removed as an empty one to make room
        // for the copy.
        QVERIFY(QDir().mkpath(Target + QStringLiteral("/inside")));
    }

    TKvoLog Log;
    QVERIFY(Log.OpenLog(FDir->path()));
    QVERIFY(Log.WriteToLog(QStringLiteral("worth keeping")));
    if (!logOpen)
        Log.CloseLog();
    // Read after the optional close, so that in the "log closed" row the content includes the
    // closing line.
    const QByteArray Content = ReadAll(LogPath());

    QCOMPARE(Log.SaveLogToFile(Target), saved);
    if (saved)
        QCOMPARE(ReadAll(Target), Content);
    if (setup == QLatin1String("folder"))
        QVERIFY(QFileInfo::exists(Target + QStringLiteral("/inside")));
    // Saving adds nothing to the log. This matters most in the row that saves onto the log itself,
    // where a copy that truncates its target first would empty the source.
    QCOMPARE(ReadAll(LogPath()), Content);
    if (logOpen) {
        QVERIFY(Log.WriteToLog(QStringLiteral("still writing")));
        QCOMPARE(Messages(LogPath()).last(), QStringLiteral("still writing"));
    }
}

// A main of its own is needed because locale and zone must be set before Qt first looks at them.
// In a POSIX TZ value the offset is what is added to local time to reach UTC, so "ZQX-3" lies
// three hours ahead of it.
int main(int argc, char** argv) {
    // The system locale plays no part: each stamp test sets the default locale.
    qputenv("LC_ALL", "C");
    // A zone with a name of its own, three hours east of Greenwich.
    qputenv("TZ", QByteArray(kZoneName) + "-3");
    QCoreApplication App(argc, argv);
    TestKvoLog Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "test_log.moc"
