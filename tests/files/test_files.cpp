// The program's own files: links and special files are refused, never followed or blocked on, and a
// replacement reaches the disk whole or leaves the old file.
#include "files/ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <grp.h>
#include <pwd.h>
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
    void init();
    void whatLiesAtThePath_data();
    void whatLiesAtThePath();
    void replacementIsWholeOrNothing();
    void fullDiskKeepsTheOldFile();
    void chosenFileMayBeReachedThroughALink();
    void readStopsAtTheLimit();
    void folders_data();
    void folders();
    void foldersAbove_data();
    void foldersAbove();
    void foldersAndFilesBelow_data();
    void foldersAndFilesBelow();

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

// Whether the user's primary group is a group of the user's own, with no other member.
bool OwnGroupIsPrivate() {
    const struct passwd* User = getpwuid(geteuid());
    const struct group* Group = User ? getgrgid(User->pw_gid) : nullptr;
    if (!Group || std::strcmp(Group->gr_name, User->pw_name) != 0)
        return false;
    for (char** Member = Group->gr_mem; *Member; ++Member)
        if (std::strcmp(*Member, User->pw_name) != 0)
            return false;
    return true;
}

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534; // nogroup

void TestProgramFiles::folders_data() {
    QTest::addColumn<QString>("found");   // what lies at the folder's place before
    QTest::addColumn<QString>("owner");   // "", "other user", "other group": who owns what was found
    QTest::addColumn<QString>("refusal"); // empty: the folder is made or taken

    QTest::newRow("new") << "missing"
                         << ""
                         << "";
    QTest::newRow("existing") << "folder 0755"
                              << ""
                              << "";
    QTest::newRow("existing owner-only") << "folder 0700"
                                         << ""
                                         << "";
    QTest::newRow("writable by others") << "folder 0777"
                                        << ""
                                        << "is writable by other users";
    QTest::newRow("writable by the user's private group") << "folder 0770"
                                                          << ""
                                                          << "";
    QTest::newRow("writable by another group") << "folder 0770"
                                               << "other group"
                                               << "is writable by other users";
    QTest::newRow("another group may only read") << "folder 0750"
                                                 << "other group"
                                                 << "";
    QTest::newRow("made by another user") << "folder 0755"
                                          << "other user"
                                          << "belongs to another user";
    QTest::newRow("link to a folder") << "link"
                                      << ""
                                      << "is a symbolic link";
    QTest::newRow("a file in its place") << "file"
                                         << ""
                                         << "is a file, not a folder";
}

// The data folder and every folder below it are the user's own, and nobody else may change what
// lies in them; anything else is refused with the folder's name, and nothing is made through a link.
void TestProgramFiles::folders() {
    QFETCH(QString, found);
    QFETCH(QString, owner);
    QFETCH(QString, refusal);
    if (!owner.isEmpty() && geteuid() != 0)
        QSKIP("needs root, to give a folder to another user or group");
    if (QString(QTest::currentDataTag()).contains("private group") && !OwnGroupIsPrivate())
        QSKIP("this user's group is not a private one");
    const QString Folder = FDir->filePath("home/Vendrel");
    const QString Elsewhere = FDir->filePath("attacker");
    QVERIFY(QDir().mkpath(Elsewhere));
    QVERIFY(QDir().mkpath(FDir->filePath("home")));
    if (found.startsWith("folder")) {
        QVERIFY(QDir().mkdir(Folder));
        QVERIFY(::chmod(QFile::encodeName(Folder).constData(), found.mid(7).toUInt(nullptr, 8)) == 0);
    } else if (found == "link") {
        QVERIFY(QFile::link(Elsewhere, Folder));
    } else if (found == "file") {
        Write(Folder, "x");
    }
    if (!owner.isEmpty())
        QVERIFY(::chown(QFile::encodeName(Folder).constData(), owner == "other user" ? kOtherUser : uid_t(-1),
                        owner == "other group" ? kOtherGroup : gid_t(-1)) == 0);

    const TCheckResult Made = MakeProgramSubfolder(Folder, "Durnic/ZadIr");
    const TCheckResult Own = MakeProgramFolder(Folder);
    QCOMPARE(Own.Ok, refusal.isEmpty());
    QVERIFY2(Own.Reason.contains(refusal), qPrintable(Own.Reason));
    QCOMPARE(Made.Ok, Own.Ok);
    if (!refusal.isEmpty())
        QVERIFY2(Own.Reason.startsWith(Folder), qPrintable(Own.Reason));
    // Nothing is ever made through the link, nor in a folder that is refused.
    QVERIFY(QDir(Elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    if (!Own.Ok && found.startsWith("folder"))
        QVERIFY(!QFileInfo::exists(Folder + "/Durnic"));
    if (found == "missing") {
        // Folders the program makes are its own.
        QCOMPARE(ModeOf(Folder) & 0777, mode_t(0700));
        QCOMPARE(ModeOf(Folder + "/Durnic/ZadIr") & 0777, mode_t(0700));
    }
}

void TestProgramFiles::foldersAbove_data() {
    QTest::addColumn<QString>("above"); // the mode of the folder that holds the data folder
    QTest::addColumn<bool>("viaLink");  // the path reaches it through a link
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the user's own") << "0755" << false << "";
    QTest::newRow("others may write") << "0777" << false << "which other users may change";
    QTest::newRow("others may write, reached through a link")
        << "0777" << true << "which other users may change";
    QTest::newRow("others may write, with its sticky bit") << "1777" << false << "";
    QTest::newRow("another group may write") << "0775 other group" << false << "which other users may change";
}

// Whoever may rename what lies in a folder above the data folder can swap in a folder of her own
// between a check and a read: such a place is refused as a whole.
void TestProgramFiles::foldersAbove() {
    QFETCH(QString, above);
    QFETCH(bool, viaLink);
    QFETCH(QString, refusal);
    if (above.contains("other group") && geteuid() != 0)
        QSKIP("needs root, to give a folder to another group");
    const QString Shared = FDir->filePath("shared");
    QVERIFY(QDir().mkpath(Shared));
    QVERIFY(::chmod(QFile::encodeName(Shared).constData(), above.left(4).toUInt(nullptr, 8)) == 0);
    if (above.contains("other group"))
        QVERIFY(::chown(QFile::encodeName(Shared).constData(), uid_t(-1), kOtherGroup) == 0);
    QString Reached = Shared;
    if (viaLink) {
        Reached = FDir->filePath("documents");
        QVERIFY(QFile::link(Shared, Reached));
    }
    const TCheckResult Made = MakeProgramSubfolder(Reached + "/Vendrel", "Pelvar/ZadIr");
    QCOMPARE(Made.Ok, refusal.isEmpty());
    QVERIFY2(Made.Reason.contains(refusal), qPrintable(Made.Reason));
}

void TestProgramFiles::foldersAndFilesBelow_data() {
    QTest::addColumn<QString>("what"); // "model folder", "file"
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("model folder writable by others") << "model folder"
                                                     << "mode 0777"
                                                     << "is writable by other users";
    QTest::newRow("model folder of another user") << "model folder"
                                                  << "other user"
                                                  << "belongs to another user";
    QTest::newRow("file writable by others") << "file"
                                             << "mode 0666"
                                             << "is writable by other users";
    QTest::newRow("file writable by another group") << "file"
                                                    << "other group 0660"
                                                    << "is writable by other users";
    QTest::newRow("file of another user") << "file"
                                          << "other user"
                                          << "belongs to another user";
    QTest::newRow("file others may read") << "file"
                                          << "mode 0644"
                                          << "";
}

// A model folder swapped in, or an image, database or help document that another user controls, is
// never read, whatever it holds; the user's own file is.
void TestProgramFiles::foldersAndFilesBelow() {
    QFETCH(QString, what);
    QFETCH(QString, change);
    QFETCH(QString, refusal);
    if (change.startsWith("other") && geteuid() != 0)
        QSKIP("needs root, to give a file to another user or group");
    const QString Base = FDir->filePath("Vendrel");
    QVERIFY(MakeProgramSubfolder(Base, "Durnic/ZadIr"));
    const QString Model = Base + "/Durnic";
    const QString File = Model + "/ZadIr/vendreldigin.vdl";
    Write(File, "[PIC_FIRMWARE]\nVersion=C001.02.003\n");
    const QByteArray Target = QFile::encodeName(what == "file" ? File : Model);
    if (change.startsWith("mode") || change.startsWith("other group"))
        QVERIFY(::chmod(Target.constData(), change.right(4).toUInt(nullptr, 8)) == 0);
    if (change == "other user")
        QVERIFY(::chown(Target.constData(), kOtherUser, gid_t(-1)) == 0);
    if (change.startsWith("other group"))
        QVERIFY(::chown(Target.constData(), uid_t(-1), kOtherGroup) == 0);

    const TCheckResult Folder = MakeProgramSubfolder(Base, "Durnic/ZadIr");
    const TFileContent Read = ReadProgramFile(File, 1024);
    const TFileCheck Checked = CheckProgramFile(File, true);
    if (what == "model folder") {
        QVERIFY(!Folder.Ok);
        QVERIFY2(Folder.Reason.startsWith(Model) && Folder.Reason.contains(refusal),
                 qPrintable(Folder.Reason));
        return;
    }
    QVERIFY(Folder.Ok);
    QCOMPARE(Read.Ok, refusal.isEmpty());
    QCOMPARE(Read.NotOwn, !refusal.isEmpty());
    QCOMPARE(Checked.Ok, refusal.isEmpty());
    QVERIFY2(Read.Reason.contains(refusal) && Checked.Reason.contains(refusal), qPrintable(Read.Reason));
    if (refusal.isEmpty())
        QVERIFY(Read.Data.startsWith("[PIC_FIRMWARE]"));
    else
        QVERIFY(Read.Data.isEmpty());
    // A file the user chose may be anyone's: an image to import.
    QVERIFY(ReadChosenFile(File, 1024).Ok);
}

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "test_files.moc"
