// The program's own files: links and special files are refused, never followed or blocked on, and a
// replacement reaches the disk whole or leaves the old file.
#include "files/ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same here. The open follows links and would block on a FIFO, so the tests call it just where a
// regular file is expected.
QByteArray ReadAll(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// A failing QVERIFY returns from this helper alone and the caller runs on. A test that depends on
// the written file has to ask QTest::currentTestFailed() afterwards.
void Write(const QString& Path, const QByteArray& Data) {
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(File.write(Data), Data.size());
}

// lstat describes a link itself, not what it points to. The result holds the type bits beside the
// permissions, so comparing two results also shows a link or FIFO that was replaced by a regular
// file. A missing path gives 0.
mode_t ModeOf(const QString& Path) {
    struct stat Info {};
    return ::lstat(QFile::encodeName(Path).constData(), &Info) == 0 ? Info.st_mode : 0;
}

// Lets the process write at most Limit bytes into any one file, as a full disk would: a write
// beyond it fails with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
    // The signal is ignored before the limit drops, because its default action ends the process.
    // Only the soft limit is lowered; with the hard limit left as it was, the destructor may raise
    // the soft one again without privileges.
    explicit TFileSizeLimit(rlim_t Limit) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit New = FOld;
        New.rlim_cur = Limit;
        ::setrlimit(RLIMIT_FSIZE, &New);
    }
    // Undone in reverse order: the signal stays ignored until the old limit is back.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

class TestProgramFiles : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no row sees what
    // another left behind.
    void init();
    void whatLiesAtThePath_data();
    void whatLiesAtThePath();
    void replacementIsWholeOrNothing();
    void fullDiskKeepsTheOldFile();
    void chosenFileMayBeReachedThroughALink();
    void readStopsAtTheLimit();
    void folders_data();
    void folders();

private:
    // Puts the kind of thing named by Kind at Path: "missing", "file", "link to file", "dangling
    // link", "folder", "fifo", "device" (through a link, as tests cannot make device nodes).
    void Plant(const QString& Kind, const QString& Path);

    // Assigning a new folder in init destroys the one before it, which removes that folder from
    // the disk with its contents.
    std::unique_ptr<QTemporaryDir> FDir;
    // The file that planted links lead to. Its content must stay the same through every refused
    // operation.
    QString FTarget;
};

void TestProgramFiles::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FTarget = FDir->filePath("victim");
    Write(FTarget, "the victim's own file\n");
}

// "missing" matches no branch and leaves the path empty. A QVERIFY that fails in here ends Plant
// but not its caller, which therefore checks for a failure itself.
void TestProgramFiles::Plant(const QString& Kind, const QString& Path) {
    const QByteArray Name = QFile::encodeName(Path);
    if (Kind == "file")
        Write(Path, "old content\n");
    else if (Kind == "link to file")
        QVERIFY(QFile::link(FTarget, Path));
    else if (Kind == "dangling link")
        QVERIFY(QFile::link(FDir->filePath("nothing here"), Path));
    else if (Kind == "folder")
        QVERIFY(QDir().mkdir(Path));
    else if (Kind == "fifo")
        QCOMPARE(::mkfifo(Name.constData(), 0600), 0);
    else if (Kind == "device")
        QVERIFY(QFile::link("/dev/zero", Path));
}

void TestProgramFiles::whatLiesAtThePath_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // empty: taken as a regular file or as missing

    QTest::newRow("nothing") << "missing"
                             << "";
    QTest::newRow("regular file") << "file"
                                  << "";
    QTest::newRow("link to a file") << "link to file"
                                    << "is a symbolic link";
    QTest::newRow("dangling link") << "dangling link"
                                   << "is a symbolic link";
    QTest::newRow("folder") << "folder"
                            << "is a folder";
    QTest::newRow("FIFO") << "fifo"
                          << "is a FIFO";
    // The expected reason is the link, not the device: the path has to be judged before anything
    // behind it is looked at.
    QTest::newRow("device through a link") << "device"
                                           << "is a symbolic link";
}

// Every operation on one path: none follows a link, none blocks on a FIFO, and a refused one
// changes nothing at the path or behind it.
void TestProgramFiles::whatLiesAtThePath() {
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    const QString Path = FDir->filePath("vendreldigin.vdl");
    Plant(kind, Path);
    // Without this stop, a kind that could not be planted would run on as "missing" and report
    // misleading failures.
    if (QTest::currentTestFailed())
        return;
    const mode_t Before = ModeOf(Path);
    const QByteArray Victim = ReadAll(FTarget);
    const bool Refused = !refusal.isEmpty();

    // The four operations share one path, so their order matters: the read expects "old content",
    // which the append and the replacement then change. In the "missing" row the append is the
    // call that creates the file.
    const TFileCheck Check = CheckProgramFile(Path);
    QCOMPARE(Check.Ok, !Refused);
    QCOMPARE(Check.Missing, kind == "missing");
    // Every string contains the empty string, so for accepted rows this holds with any reason;
    // only refused rows are tested by it.
    QVERIFY2(Check.Reason.contains(refusal), qPrintable(Check.Reason));

    const TFileContent Read = ReadProgramFile(Path, 1024);
    QCOMPARE(Read.Ok, kind == "file");
    QCOMPARE(Read.Missing, kind == "missing");
    QCOMPARE(Read.NotRegular, Refused);
    if (kind == "file")
        QCOMPARE(Read.Data, QByteArray("old content\n"));
    if (Refused)
        QVERIFY2(Read.Reason.startsWith(Path + " " + refusal), qPrintable(Read.Reason));

    const TCheckResult Appended = AppendProgramFile(Path, "appended\n");
    QCOMPARE(Appended.Ok, !Refused);
    const TCheckResult Written = WriteProgramFile(Path, "new content\n");
    QCOMPARE(Written.Ok, !Refused);
    QVERIFY2(Written.Reason.contains(refusal), qPrintable(Written.Reason));

    // Had a link been followed, the append or the replacement would have changed this file.
    QCOMPARE(ReadAll(FTarget), Victim);
    if (Refused) {
        QCOMPARE(ModeOf(Path), Before);
    } else {
        // Neither "old content" nor "appended" may remain: the write replaces the content instead
        // of adding to it.
        QCOMPARE(ReadAll(Path), QByteArray("new content\n"));
        QVERIFY(S_ISREG(ModeOf(Path)));
    }
    // No temporary file is left beside it.
    const QStringList Expected{"vendreldigin.vdl", "victim"};
    // QDir::System is needed to list FIFOs and dangling links; without it those rows would miss
    // the planted entry. In the "missing" row the program file is listed because the append made
    // it.
    QCOMPARE(
        QDir(FDir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name),
        Expected);
}

void TestProgramFiles::replacementIsWholeOrNothing() {
    const QString Path = FDir->filePath("remote.vdl");
    QVERIFY(WriteProgramFile(Path, "first\n").Ok);
    // Owner-only, as every file of the program.
    QCOMPARE(ModeOf(Path) & 0777, mode_t(0600));
    // 3 MiB and 17 bytes, 3145745 in all, so the data does not end on a round block size and a
    // lost tail would show.
    const QByteArray Large(3 * 1024 * 1024 + 17, 'x');
    QVERIFY(WriteProgramFile(Path, Large).Ok);
    QCOMPARE(ReadAll(Path), Large);
    // Empty data is a valid replacement and must leave an empty file, not the large one from
    // before.
    QVERIFY(WriteProgramFile(Path, QByteArray()).Ok);
    QCOMPARE(QFileInfo(Path).size(), 0);
}

void TestProgramFiles::fullDiskKeepsTheOldFile() {
    const QString Path = FDir->filePath("Firmware C001.02.003.hex");
    Write(Path, "the image that works\n");
    const QString LogPath = FDir->filePath("vendrellog.txt");
    Write(LogPath, "line 1\n");
    TCheckResult Written;
    TCheckResult Appended;
    {
        // Both writes of 8192 bytes pass the limit of 4096. It counts per file, so it also strikes
        // a temporary file written beside the old one. The block ends before the checks, so that
        // test output is not limited too.
        const TFileSizeLimit Limit(4096);
        Written = WriteProgramFile(Path, QByteArray(8192, 'y'));
        Appended = AppendProgramFile(LogPath, QByteArray(8192, 'z'));
    }
    QVERIFY(!Written);
    QVERIFY2(Written.Reason.startsWith("Cannot write " + Path + ": "), qPrintable(Written.Reason));
    QVERIFY2(Written.Reason.endsWith("; the old file is kept"), qPrintable(Written.Reason));
    QCOMPARE(ReadAll(Path), QByteArray("the image that works\n"));
    QVERIFY(!Appended);
    // The list holds just the three files made above, so a failed replacement has to remove
    // whatever it had begun to write.
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"Firmware C001.02.003.hex", "vendrellog.txt", "victim"}));
}

void TestProgramFiles::chosenFileMayBeReachedThroughALink() {
    const QString Link = FDir->filePath("chosen.hex");
    QVERIFY(QFile::link(FTarget, Link));
    // The same link is refused by ReadProgramFile and accepted by ReadChosenFile below; that is
    // the difference between the two.
    QVERIFY(!ReadProgramFile(Link, 1024));
    const TFileContent Chosen = ReadChosenFile(Link, 1024);
    QVERIFY(Chosen.Ok);
    QCOMPARE(Chosen.Data, ReadAll(FTarget));
    // Still never a FIFO, which would block the reader for good.
    const QString Fifo = FDir->filePath("chosen.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    const TFileContent FromFifo = ReadChosenFile(Fifo, 1024);
    QVERIFY(FromFifo.NotRegular);
}

void TestProgramFiles::readStopsAtTheLimit() {
    const QString Path = FDir->filePath("big");
    // One byte over the first limit and exactly at the second: 1025 bytes fail with limit 1024 and
    // pass with 1025, so the limit itself is still allowed.
    Write(Path, QByteArray(1025, 'b'));
    const TFileContent Over = ReadProgramFile(Path, 1024);
    QVERIFY(!Over.Ok);
    QVERIFY(Over.TooLarge);
    const TFileContent AtLimit = ReadProgramFile(Path, 1025);
    QVERIFY(AtLimit.Ok);
    QCOMPARE(AtLimit.Data.size(), 1025);
}

void TestProgramFiles::folders_data() {
    QTest::addColumn<QString>("found"); // what lies at the folder's place before
    QTest::addColumn<bool>("isPrivate");
    QTest::addColumn<QString>("refusal"); // empty: the folder is made or taken

    QTest::newRow("new") << "missing" << false << "";
    QTest::newRow("new, private") << "missing" << true << "";
    QTest::newRow("existing") << "folder 0755" << false << "";
    QTest::newRow("existing owner-only, private") << "folder 0700" << true << "";
    QTest::newRow("writable by others, private") << "folder 0777" << true << "is writable by other users";
    // Write permission for the group alone is enough for a refusal, and the reason has the same
    // words as for 0777.
    QTest::newRow("writable by the group, private") << "folder 0770" << true << "is writable by other users";
    QTest::newRow("link to a folder") << "link" << false << "is a symbolic link";
    QTest::newRow("link to a folder, private") << "link" << true << "is a symbolic link";
    QTest::newRow("a file in its place") << "file" << false << "is a file, not a folder";
}

void TestProgramFiles::folders() {
    QFETCH(QString, found);
    QFETCH(bool, isPrivate);
    QFETCH(QString, refusal);
    const QString Folder = FDir->filePath("home/Vendrel");
    const QString Elsewhere = FDir->filePath("attacker");
    QVERIFY(QDir().mkpath(Elsewhere));
    QVERIFY(QDir().mkpath(FDir->filePath("home")));
    if (found.startsWith("folder")) {
        QVERIFY(QDir().mkdir(Folder));
        // The mode follows the seven characters of "folder " and is read as octal: "folder 0755"
        // gives 0755. chmod sets it exactly, whereas the mode from mkdir depends on the umask.
        QVERIFY(::chmod(QFile::encodeName(Folder).constData(), found.mid(7).toUInt(nullptr, 8)) == 0);
    } else if (found == "link") {
        QVERIFY(QFile::link(Elsewhere, Folder));
    } else if (found == "file") {
        Write(Folder, "x");
    }

    // Called before MakeProgramFolder on purpose: in the "missing" rows this call has to make
    // Folder itself on the way to the subfolder, and the next call then finds it there and must
    // accept it.
    const TCheckResult Made = MakeProgramSubfolder(Folder, "Durnic/ZadIr");
    const TCheckResult Own = MakeProgramFolder(Folder, isPrivate);
    QCOMPARE(Own.Ok, refusal.isEmpty());
    QVERIFY2(Own.Reason.contains(refusal), qPrintable(Own.Reason));
    if (!refusal.isEmpty())
        QVERIFY2(Own.Reason.startsWith(Folder), qPrintable(Own.Reason));
    // Nothing is ever made through the link.
    QVERIFY(QDir(Elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // The subfolder call is not told whether the folder is private, so it succeeds even in the
    // 0777 and 0770 rows where MakeProgramFolder refuses.
    QCOMPARE(Made.Ok, found != "link" && found != "file");
    if (found == "missing") {
        // Folders the program makes are its own.
        QCOMPARE(ModeOf(Folder) & 0777, mode_t(0700));
        QCOMPARE(ModeOf(Folder + "/Durnic/ZadIr") & 0777, mode_t(0700));
    }
}

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "test_files.moc"
