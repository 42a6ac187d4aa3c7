// The local side of the update database: the model's folder, the local database file as a check
// finds it (missing, oversized, unreadable), files in the folder that must not be written through or
// lost, and the import of firmware files.
#include "DatabaseTestSupport.h"

#include "database/SizeLimits.h"
#include "log/KvoLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// Runs the update database against a temporary home folder and a local HTTPS server that the
// fixture owns, and checks what ends up on disk, in memory and in the server's request log. A
// typical test puts files in the server's folder and the database folder, makes one call such as a
// check, a sync, a fetch or an import, then compares folder contents, records and refusal texts.
// The tests share FHome, FServer and FDb, so each sets up its files before it calls FDb. Refusal
// tests also prove that old files survive byte for byte.
class TestLocalDatabase : public QObject, private TDatabaseFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before any _data function, so firstRunWithoutServer_data can
    // already ask the server for its address.
    void initTestCase() { StartServer(); }
    void cleanupTestCase() { StopServer(); }
    // Runs before each data row, but after the _data function that made the rows. That is why the
    // tables hold placeholders such as <path> and <source> instead of real paths: the test
    // function fills them in.
    void init() { StartTest(); }
    void cleanup() { EndTest(); }

    // The database folder
    void modelSelectsFolderAndServerFolder_data();
    void modelSelectsFolderAndServerFolder();
    void folderThatCannotBeCreatedRaises();
    void withoutDatabaseFolder();
    void saveLogToFile();

    // The local database in a check
    void firstRunWithoutServer_data();
    void firstRunWithoutServer();
    void oversizedLocalDatabaseCountsAsNone();
    void unreadableLocalDatabaseCountsAsNone_data();
    void unreadableLocalDatabaseCountsAsNone();
    void linksInTheFolderAreRefused_data();
    void linksInTheFolderAreRefused();
    void fullDiskKeepsOldFiles();

    // Import
    void import_data();
    void import();
    void importTwiceReplacesCopy();
    void importFromDatabaseFolder();
    void importedNameCannotAddKeys();
};

// --- The database folder ---

void TestLocalDatabase::modelSelectsFolderAndServerFolder_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("folder");
    // An unknown model adds no folder of its own, so its files lie directly below the base. The
    // same relative string is expected on disk and in the server's address.
    QTest::newRow("unknown") << int(mdUnknown) << "ZadIr/";
    QTest::newRow("Pelvar") << int(mdPelvar) << "Pelvar/ZadIr/";
    QTest::newRow("Durnic") << int(mdDurnic) << "Durnic/ZadIr/";
}

void TestLocalDatabase::modelSelectsFolderAndServerFolder() {
    QFETCH(int, model);
    QFETCH(QString, folder);
    const QString Base = FHome->filePath("Documents/Vendrel/");
    // The marker lies in the folder of the unknown model. In the other two rows it shows that
    // selecting a model neither moves nor clears the folder of another one.
    WriteFile(Base + "ZadIr/marker", "kept");

    FDb->SetVendrelDevice(static_cast<TVendrelDevice>(model));
    QCOMPARE(FDb->VendrelDatabasePath(), Base + folder);
    QCOMPARE(FDb->LocalDatabasePath(), Base + folder);
    QCOMPARE(FDb->LocalDbFilename(), Base + folder + "vendreldigin.vdl");
    QVERIFY(QFileInfo(Base + folder).isDir());
    QCOMPARE(FDb->VendrelUrl(), FServer.BaseUrl() + folder);
    QCOMPARE(ReadFile(Base + "ZadIr/marker"), QByteArray("kept"));
    // Selecting a model reads nothing.
    QVERIFY(!QFileInfo::exists(FDb->LocalDbFilename()));

    // Without the environment variable the built-in address is used.
    const QByteArray Saved = qgetenv("VENDREL_UPDATE_URL");
    // The variable is unset only while Plain is constructed and is back before SetVendrelDevice
    // runs. The comparison below therefore holds only if the constructor picks the base address
    // and selecting a model merely appends the folder to it.
    qunsetenv("VENDREL_UPDATE_URL");
    TUpdateFirwmareVersion Plain(nullptr, Base, OwnVersion);
    qputenv("VENDREL_UPDATE_URL", Saved);
    Plain.SetVendrelDevice(static_cast<TVendrelDevice>(model));
    QCOMPARE(Plain.VendrelUrl(), TUpdateFirwmareVersion::DefaultUpdateBaseUrl() + folder);
    // The top-level domain "example" is reserved and never belongs to a real host, so a program
    // run without the variable cannot reach somebody's server by accident.
    QVERIFY(QUrl(Plain.VendrelUrl()).host().endsWith(".example"));
}

void TestLocalDatabase::folderThatCannotBeCreatedRaises() {
    const QString Blocker = FHome->filePath("blocker");
    // A regular file cannot have folders below it, so creating the database folder fails and the
    // constructor has to throw rather than hand back an object without a usable folder.
    WriteFile(Blocker, "a file where the folder should be");
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, TUpdateFirwmareVersion(nullptr, Blocker, OwnVersion));
    // A link where a model's folder should be is not followed.
    const QString Elsewhere = FHome->filePath("elsewhere");
    QVERIFY(QDir().mkpath(Elsewhere));
    // The link's target exists and is an empty folder, so creating a subfolder through the link
    // would succeed. The exception can then only come from the refusal of the link, and the empty
    // target afterwards shows that nothing was created through it.
    QVERIFY(QFile::link(Elsewhere, FHome->filePath("Documents/Vendrel/Durnic")));
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, FDb->SetVendrelDevice(mdDurnic));
    QVERIFY(QDir(Elsewhere).isEmpty());
}

// Without a folder of its own the database reads, writes and fetches nothing, wherever the
// program was started.
void TestLocalDatabase::withoutDatabaseFolder() {
    // The server has a complete database to offer, so the empty request list at the end means that
    // nothing was asked for, not that nothing was there.
    ServeStandardDatabase();
    const QString Before = QDir::currentPath();
    // An empty folder name joined with a file name gives a relative path, which resolves against
    // the current directory. Moving that into the temporary home makes any such stray file show up
    // in the comparison of FilesBelow.
    QVERIFY(QDir::setCurrent(FHome->path()));
    const QStringList FilesBefore = FilesBelow(FHome->path());
    {
        TUpdateFirwmareVersion Db(nullptr, QString(), OwnVersion);
        QVERIFY(!Db.HasDatabaseFolder());
        Db.SetVendrelDevice(mdDurnic);
        QVERIFY(!Db.CheckLatestSoftwareVersion(false));
        QVERIFY(!Db.CheckLatestSoftwareVersion(true));
        QVERIFY(!Db.LocalDatabaseAvailable());
        QVERIFY(!Db.RemoteDatabaseAvailable());
        TVersionInfo Image;
        Image.SetVersion("C001.02.004");
        const TCheckResult Fetched = Db.GetUpdate(Image);
        QVERIFY(!Fetched);
        QCOMPARE(Fetched.Reason, QString("no database folder is in use"));
        const TCheckResult Help = Db.DownloadNewHelp();
        QVERIFY(!Help);
        QCOMPARE(Help.Reason, QString("no database folder is in use"));
        const QString Source = FHome->filePath("Firmware C001.02.004.hex");
        WriteFile(Source, ImportImage('C', "image"));
        // The import throws here, while GetUpdate and DownloadNewHelp above return a failed result
        // with a reason. Callers have to handle both forms.
        QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, Db.ImportFirmwareHexfile(Source));
        // The source was written after FilesBefore was taken, so it has to go before the two lists
        // are compared.
        QFile::remove(Source);
    }
    // The block above has ended, so Db is already destroyed and anything its destructor wrote
    // would be found as well.
    QVERIFY(QDir::setCurrent(Before));
    QCOMPARE(FilesBelow(FHome->path()), FilesBefore);
    QCOMPARE(FServer.Requests(), QStringList());
}

void TestLocalDatabase::saveLogToFile() {
    const QString Destination = FHome->filePath("saved log.txt");
    // With no log open there is nothing to save: the call reports failure and must not leave an
    // empty file at the destination. The same call succeeds further down once OpenLog has run.
    QVERIFY(!FDb->SaveLogToFile(Destination));
    QVERIFY(!QFileInfo::exists(Destination));

    TProgramLogScope Scope;
    QVERIFY(ProgramLog->OpenLog(FHome->path()));
    QVERIFY(FDb->SaveLogToFile(Destination));
    QVERIFY(ReadFile(Destination).contains("Log opened"));
}

// --- The local database in a check ---

void TestLocalDatabase::firstRunWithoutServer_data() {
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<double>("webVersion");

    // Listening without a port number lets the system pick a free one. Closing the socket again
    // leaves a port number on which nothing listens, so a connection to it is refused at once
    // instead of running into a timeout.
    QTcpServer Probe;
    QVERIFY(Probe.listen(QHostAddress::LocalHost));
    const quint16 ClosedPort = Probe.serverPort();
    Probe.close();
    // No connection: the version reads "none arrived". A base that is not https makes no
    // transfer at all, like a client that cannot be created.
    QTest::newRow("connection refused") << QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort) << -1.0;
    // Only the scheme differs from the running server's address. The host and port are reachable,
    // so the empty request list shows that the program declined to send anything.
    QTest::newRow("plain http base") << FServer.BaseUrl().replace("https:", "http:") << OwnVersion;
}

void TestLocalDatabase::firstRunWithoutServer() {
    QFETCH(QString, baseUrl);
    QFETCH(double, webVersion);
    ServeStandardDatabase();
    FDb->SetUpdateBaseUrl(baseUrl);

    // The check returns false because no remote database arrived, yet a local one is available
    // afterwards: with no file in the folder the check writes one with blank records. Its result
    // alone therefore does not tell which of the two sides is there.
    QVERIFY(!FDb->CheckLatestSoftwareVersion(false));
    QVERIFY(FDb->LocalDatabaseAvailable());
    QVERIFY(!FDb->RemoteDatabaseAvailable());
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), webVersion);
    QVERIFY(!QFileInfo::exists(DbFolder() + "remote.vdl"));
    QCOMPARE(FServer.Requests(), QStringList());

    for (const TVersionInfo* Info :
         {FDb->LocalZadirUpdateInfo(), FDb->LocalPicUpdateInfo(), FDb->LocalDspUpdateInfo(),
          FDb->LocalXmosUpdateInfo(), FDb->LocalPWMDACPicUpdateInfo(), FDb->LocalPWMDACDspUpdateInfo()}) {
        QVERIFY(!Info->ValidVersion());
        QCOMPARE(Info->VersionStr(), QStringLiteral("?000.00.000"));
    }
    const QByteArray Local = ReadFile(FDb->LocalDbFilename());
    // The leading line break ties each match to a whole line, so "ShortVersion=" is not counted as
    // a version. Six records have a version and RtfInfo: the bundle and five firmware targets.
    // Only five have a file name prefix, because the bundle's section carries ShortVersion in its
    // place.
    QCOMPARE(Local.count("\nVersion=?000.00.000\n"), 6);
    QCOMPARE(Local.count("\nFilenamePrefix=Firmware\n"), 5);
    QCOMPARE(Local.count("\nRtfInfo=\n"), 6);
    QVERIFY(Local.contains("[ZADIR_UPDATE]\nVersion=?000.00.000\nShortVersion=0\nRtfInfo=\n"));
    QVERIFY(Local.contains("[PROGRAMMER]\nCurrentHelpVersion=0\n"));
}

void TestLocalDatabase::oversizedLocalDatabaseCountsAsNone() {
    ServeStandardDatabase();
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    // The file is exactly one byte over the limit. With an old database of 100 bytes, for example,
    // it is 100 + 1 + (1048576 - 100) = 1048577 bytes. The padding is a single comment line after
    // ';', so the size is the only reason to refuse it.
    const QByteArray Local =
        OldLocalDatabase + ';' + QByteArray(MaxDatabaseSize - OldLocalDatabase.size(), '-');
    QCOMPARE(Local.size(), MaxDatabaseSize + 1);
    WriteFile(FDb->LocalDbFilename(), Local);

    QVERIFY(!FDb->CheckLatestSoftwareVersion(false));
    // A refused local file does not stop the check: the remote database and the help document are
    // still fetched. Only the overall result is false, since it needs both databases.
    QVERIFY(!FDb->LocalDatabaseAvailable());
    QVERIFY(FDb->RemoteDatabaseAvailable());
    QCOMPARE(FDb->LastRefusals(), QStringList{"Update database " + FDb->LocalDbFilename() +
                                              " refused: larger than the 1 MiB allowed"});
    // Not read in part, and not rewritten with the version of the help document just fetched.
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("?000.00.000"));
    QCOMPARE(ReadFile(DbFolder() + "help.pdf"), QByteArray("%PDF help"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), Local);

    // Once the file is sane again, the next check reads it and tells of no refusal.
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // The refusal list belongs to the latest check. If it were not emptied at the start of each
    // one, the old text would still be reported here.
    QVERIFY(FDb->CheckLatestSoftwareVersion(false));
    QVERIFY(FDb->LocalDatabaseAvailable());
    QCOMPARE(FDb->LastRefusals(), QStringList());
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.003"));
}

void TestLocalDatabase::unreadableLocalDatabaseCountsAsNone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // <path>: the local database file

    QTest::newRow("NUL byte") << "nul"
                              << "Update database <path> is unreadable: it holds a NUL byte";
    QTest::newRow("FIFO") << "fifo"
                          << "<path> is a FIFO, not a file of the updater: refused";
    QTest::newRow("link to a database") << "link"
                                        << "<path> is a symbolic link, not a file of the updater: refused";
    QTest::newRow("folder") << "folder"
                            << "<path> is a folder, not a file of the updater: refused";
}

// The records of the last readable database (here another model's) must not stand for a file that
// cannot be read; nothing is followed, blocked on or rewritten.
void TestLocalDatabase::unreadableLocalDatabaseCountsAsNone() {
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    ServeStandardDatabase();
    // The second model needs its own database on the server. Without it the check further down
    // would fail on the remote side too, and would not show that only the local file was refused.
    WriteFile(ServerFolder(mdDurnic) + "vendreldigin.vdl", RemoteDatabase());
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // This first check fills the records and the help version from a readable file. Without it the
    // blank values expected at the end would be there from the start and would prove nothing about
    // clearing them.
    QVERIFY(FDb->CheckLatestSoftwareVersion(false));
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.003"));
    QCOMPARE(FDb->CurrentHelpVersion(), 3.0);

    FDb->SetVendrelDevice(mdDurnic);
    const QString Path = FDb->LocalDbFilename();
    const QString Elsewhere = FHome->filePath("elsewhere.vdl");
    WriteFile(Elsewhere, OldLocalDatabase);
    // Each kind is built so that a wrong reading shows. The NUL byte sits at offset 40 with the
    // whole database around it, so a reader that stops there would take a part. A FIFO without a
    // writer blocks a plain open for reading, so the test would hang. The link points at a valid
    // database, so following it would give C001.02.003 instead of a blank version.
    if (kind == "nul")
        WriteFile(Path, OldLocalDatabase.left(40) + '\0' + OldLocalDatabase.mid(40));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(Path).constData(), 0600), 0);
    else if (kind == "link")
        QVERIFY(QFile::link(Elsewhere, Path));
    else
        QVERIFY(QDir().mkpath(Path));
    const QFileInfo Before(Path);

    QVERIFY(!FDb->CheckLatestSoftwareVersion(false));
    QVERIFY(!FDb->LocalDatabaseAvailable());
    QVERIFY(FDb->RemoteDatabaseAvailable());
    QCOMPARE(FDb->LastRefusals(), QStringList{QString(refusal).replace("<path>", Path)});
    for (TVersionInfo* Local :
         {FDb->LocalZadirUpdateInfo(), FDb->LocalPicUpdateInfo(), FDb->LocalDspUpdateInfo()})
        QCOMPARE(Local->VersionStr(), QStringLiteral("?000.00.000"));
    // The help version has to fall from 3 back to 0 together with the records. A leftover value
    // would describe another model's help document.
    QCOMPARE(FDb->CurrentHelpVersion(), 0.0);
    QCOMPARE(ReadFile(Elsewhere), OldLocalDatabase);
    QCOMPARE(QFileInfo(Path).isSymLink(), Before.isSymLink());
    QCOMPARE(QFileInfo(Path).isDir(), Before.isDir());
}

void TestLocalDatabase::linksInTheFolderAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("operation");

    // Each row pairs the name that is a link with the operation that would write to that name, so
    // between them the rows cover the database, help, image and import writes.
    QTest::newRow("remote database in a check") << "remote.vdl"
                                                << "check";
    QTest::newRow("help document in a check") << "help.pdf"
                                              << "check";
    QTest::newRow("image in a sync") << "Firmware D002.10.045.hex"
                                     << "sync";
    QTest::newRow("image fetched for a run") << "Firmware D002.10.045.hex"
                                             << "GetUpdate";
    QTest::newRow("image imported") << "Firmware D002.10.045.hex"
                                    << "import";
}

// Another user's link in the folder must not turn a download or an import into a write to the
// file it points at.
void TestLocalDatabase::linksInTheFolderAreRefused() {
    QFETCH(QString, name);
    QFETCH(QString, operation);
    ServeStandardDatabase("4");
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // The target exists with known contents, so writing through the link would change its bytes.
    // The test also asks that the link is still a link, which rules out replacing it by a new
    // file.
    const QString Victim = FHome->filePath(".bashrc");
    WriteFile(Victim, "the user's own file\n");
    const QString Path = DbFolder() + name;
    QVERIFY(QFile::link(Victim, Path));

    QString Error;
    // An import reports its refusal in the returned result, with '?' as the letter, while the
    // fetching calls go through DatabaseError, which gives the text of the error. Both end up in
    // Error so that one comparison covers every row.
    if (operation == "import") {
        const QString Source = FHome->filePath(name);
        WriteFile(Source, ImportImage('D', "image"));
        const TUpdateFirwmareVersion::TImportResult Import = FDb->ImportFirmwareHexfile(Source);
        QCOMPARE(Import.Letter, '?');
        Error = Import.Result.Reason;
    } else {
        Error = DatabaseError([&] {
            if (operation == "GetUpdate") {
                TVersionInfo Image;
                Image.SetVersion("D002.10.045");
                FDb->GetUpdate(Image);
            } else {
                FDb->CheckLatestSoftwareVersion(operation == "sync");
            }
        });
    }
    QCOMPARE(Error, Path + " is a symbolic link, not a file of the updater: refused");
    QCOMPARE(ReadFile(Victim), QByteArray("the user's own file\n"));
    QVERIFY(QFileInfo(Path).isSymLink());
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    // What the record holds depends on whether the operation read the old database first, so the
    // test only rules out the new version: a refused file must never be recorded as present.
    QVERIFY(FDb->LocalDspUpdateInfo()->VersionStr() != QStringLiteral("D002.10.045"));
}

// A write that does not reach the disk whole keeps the file it would have replaced, and says so.
void TestLocalDatabase::fullDiskKeepsOldFiles() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + "remote.vdl", "[PROGRAMMER]\nVersion=2.0\n");
    const QString ImageName = "Firmware D002.10.045.hex";
    const QByteArray OldImage = ImportImage('D', "the image that works");
    WriteFile(DbFolder() + ImageName, OldImage);
    const QString Source = FHome->filePath(ImageName);
    // The payload of 4096 bytes makes the new image far larger than the write limit below, so the
    // copy breaks off partway.
    WriteFile(Source, ImportImage('D', QByteArray(4096, 'n')));
    // Taken once all old files are in place. Comparing it at the end finds temporary files that a
    // failed write did not clean up.
    const QStringList FolderBefore = FileNamesIn(DbFolder());

    // Writes beyond 256 bytes per file fail with EFBIG, as they would on a full disk.
    rlimit Old{};
    ::getrlimit(RLIMIT_FSIZE, &Old);
    // By default SIGXFSZ ends the process. Ignoring it lets the write return the error instead,
    // which is the path under test.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard limit stays as it was. An unprivileged process
    // may raise its soft limit again up to the hard one, but could not undo a lowered hard limit.
    rlimit Small = Old;
    Small.rlim_cur = 256;
    ::setrlimit(RLIMIT_FSIZE, &Small);
    // Results are only stored while the limit is in force and compared after it is lifted. A
    // failing QCOMPARE returns from the function at once, which would leave the limit and the
    // ignored signal in place for all later tests.
    const TUpdateFirwmareVersion::TImportResult Import = FDb->ImportFirmwareHexfile(Source);
    const char Imported = Import.Letter;
    const QString ImportRefusal = Import.Result.Reason;
    const QString SyncError = DatabaseError([this] { FDb->CheckLatestSoftwareVersion(true); });
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);

    QCOMPARE(Imported, '?');
    // The middle of the message is the system's own error text, so only its beginning and end are
    // compared.
    QVERIFY2(ImportRefusal.startsWith("Cannot write " + DbFolder() + ImageName + ": "),
             qPrintable(ImportRefusal));
    QVERIFY2(ImportRefusal.endsWith("; the old file is kept"), qPrintable(ImportRefusal));
    QVERIFY2(SyncError.startsWith("Cannot write " + DbFolder() + "remote.vdl: "), qPrintable(SyncError));
    QVERIFY(!FDb->RemoteDatabaseAvailable());
    QCOMPARE(ReadFile(DbFolder() + ImageName), OldImage);
    QCOMPARE(ReadFile(DbFolder() + "remote.vdl"), QByteArray("[PROGRAMMER]\nVersion=2.0\n"));
    // The image was not replaced, so the database must go on naming D002.10.044. An entry for a
    // version whose file never arrived would point at the wrong content.
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    QCOMPARE(FDb->LocalDspUpdateInfo()->VersionStr(), QStringLiteral("D002.10.044"));
    QCOMPARE(FileNamesIn(DbFolder()), FolderBefore);
}

// --- Import ---

void TestLocalDatabase::import_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // <missing>: no file
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("entry"); // version|prefix of the local record and the file entry
    QTest::addColumn<QString>("refusal");

    // Stands for "write no source file". The test compares the content with this text, so no real
    // row may use it as its content.
    const QByteArray Missing = "<missing>";
    const QByteArray Build = "a build of forty bytes, in three records";
    QTest::newRow("DSP") << "Firmware D002.10.045.hex" << ImportImage('D', Build) << QChar('D')
                         << "DSP_FIRMWARE"
                         << "D002.10.045|Firmware"
                         << "";
    // The version starts after the last blank, so the prefix may hold blanks itself: "My Build
    // X001.00.007b.hex" splits into "My Build" and "X001.00.007b".
    QTest::newRow("XMOS with suffix")
        << "My Build X001.00.007b.hex" << ImportImage('X', Build) << QChar('X') << "XMOS_FIRMWARE"
        << "X001.00.007b|My Build"
        << "";
    QTest::newRow("controller") << "Firmware C001.02.003.hex" << ImportImage('C', Build) << QChar('C')
                                << "PIC_FIRMWARE"
                                << "C001.02.003|Firmware"
                                << "";
    QTest::newRow("PWM DAC controller")
        << "Pw P001.00.001.hex" << ImportImage('P', Build) << QChar('P') << "PWMDAC_PIC_FIRMWARE"
        << "P001.00.001|Pw"
        << "";
    QTest::newRow("PWM DAC DSP") << "Pw W001.00.002.hex" << ImportImage('W', Build) << QChar('W')
                                 << "PWMDAC_DSP_FIRMWARE"
                                 << "W001.00.002|Pw"
                                 << "";
    // A bundle is copied without being checked as a hex image, as its content here shows. It has
    // no firmware entry, so the section is empty and the local database has to stay as it is,
    // including its older bundle version B001.00.000.
    QTest::newRow("bundle") << "Firmware B001.00.001.hex" << QByteArray("bundle") << QChar('B') << ""
                            << ""
                            << "";
    // An entry names its image by the canonical name only; any other name would leave the entry
    // pointing at a file that is not in the folder.
    const QByteArray Controller = ImportImage('C', Build);
    // The version in this name is read as C000.00.003, whose canonical file name differs from the
    // name given. The import refuses it and tells the name that would match, instead of recording
    // an entry for a file of another name.
    QTest::newRow("positional layout")
        << "Firmware C1.02.003.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"Firmware C1.02.003.hex\" is not in the form the database uses; rename the file to "
           "\"Firmware C000.00.003.hex\"";
    QTest::newRow("upper-case extension") << "Firmware C001.02.003.HEX" << Controller << QChar('?') << ""
                                          << ""
                                          << "the name \"Firmware C001.02.003.HEX\" does not end in \".hex\"";
    QTest::newRow("backup extension") << "Firmware C001.02.003.hex.bak" << Controller << QChar('?') << ""
                                      << ""
                                      << "the name \"Firmware C001.02.003.hex.bak\" does not end in \".hex\"";
    QTest::newRow("no extension") << "Firmware C001.02.003" << Controller << QChar('?') << ""
                                  << ""
                                  << "the name \"Firmware C001.02.003\" does not end in \".hex\"";
    QTest::newRow("other extension") << "Firmware C001.02.003.txt" << Controller << QChar('?') << ""
                                     << ""
                                     << "the name \"Firmware C001.02.003.txt\" does not end in \".hex\"";
    // The longest name accepted has 31 characters. Here "Firmware builds" (15), a blank, the
    // version with its suffix (12) and ".hex" (4) make 32. The row "name of 31 characters" drops
    // one letter of the prefix and is taken.
    QTest::newRow("name of 32 characters")
        << "Firmware builds C001.02.003b.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"Firmware builds C001.02.003b.hex\" gives no usable file name (too long, a prefix "
           "with a blank or a dot at an end, or characters a file name must not hold)";
    QTest::newRow("prefix of a dot")
        << ". C001.02.003.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \". C001.02.003.hex\" gives no usable file name (too long, a prefix with a blank or a "
           "dot at an end, or characters a file name must not hold)";
    QTest::newRow("prefix ending in a dot")
        << "Fw. C001.02.003.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"Fw. C001.02.003.hex\" gives no usable file name (too long, a prefix with a blank or a "
           "dot at an end, or characters a file name must not hold)";
    // "-01" fills the three places of the major number and would convert to -1 as an integer, so a
    // successful conversion alone is not enough to accept a version.
    QTest::newRow("negative major")
        << "Firmware C-01.02.003.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"Firmware C-01.02.003.hex\" does not give a version: it must be a prefix, a blank, a "
           "version such as C001.02.003 and \".hex\"";
    QTest::newRow("name of 31 characters")
        << "Firmware build C001.02.003b.hex" << Controller << QChar('C') << "PIC_FIRMWARE"
        << "C001.02.003b|Firmware build"
        << "";
    QTest::newRow("no version")
        << "firmware.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"firmware.hex\" does not give a version: it must be a prefix, a "
           "blank, a version such as C001.02.003 and \".hex\"";
    QTest::newRow("lower-case letter")
        << "Firmware c001.02.003.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"Firmware c001.02.003.hex\" does not give a version: it must be a prefix, a blank, a "
           "version such as C001.02.003 and \".hex\"";
    // U+202E makes the text after it display from right to left, so the name would look different
    // from what it is. The refusal does not quote the name, unlike the others, and so keeps the
    // character out of the message.
    QTest::newRow("right-to-left override")
        << QStringLiteral("Firmware ") + QChar(0x202E) + "C001.02.003.hex" << Controller << QChar('?') << ""
        << ""
        << "the file name holds characters a file name must not hold";
    QTest::newRow("missing file") << "Firmware D002.10.045.hex" << Missing << QChar('?') << ""
                                  << ""
                                  << "<source> does not exist";

    // The image is checked for the target its name gives; a refused one imports nothing.
    const QByteArray Dsp = ImportImage('D', Build);
    QTest::newRow("DSP image cut after a complete line")
        << "Firmware D002.10.045.hex" << Dsp.left(Dsp.lastIndexOf(':')) << QChar('?') << ""
        << ""
        << "file ends at line 4 without an end-of-file record";
    // The images for 'X' and 'P' start at 0x0000 and the one for 'D' at 0x10000. Using one under
    // another target's name gives a well-formed file whose first data record lies outside the area
    // allowed, in this row and the next two.
    QTest::newRow("DSP file holding an XMOS image")
        << "Firmware D002.10.045.hex" << ImportImage('X', Build) << QChar('?') << ""
        << ""
        << "line 2: data at 0x0000-0x000F outside the DSP area 0x10000-0x7FFFF";
    QTest::newRow("controller file with data in the bootloader")
        << "Firmware C001.02.003.hex" << ImportImage('P', Build) << QChar('?') << ""
        << ""
        << "line 2: data at 0x0000-0x000F outside the controller application area 0x1000-0x7FFF";
    QTest::newRow("XMOS file with data above its block")
        << "My Build X001.00.007b.hex" << ImportImage('D', Build) << QChar('?') << ""
        << ""
        << "line 2: data at 0x10000-0x1000F outside the XMOS area 0x0000-0xFFFF";
    QByteArray BadSum = ImportImage('W', Build);
    // Finds the line break that ends the second line: the inner search gives the end of the first
    // line, and the outer one starts right after it. The character before it is the last digit of
    // that record's checksum.
    const qsizetype SecondLineEnd = BadSum.indexOf('\n', BadSum.indexOf('\n') + 1);
    // The digit becomes '0', or '1' if it was '0' already. It therefore always changes and stays a
    // hex digit, so the refusal is about the checksum and not about a malformed line.
    BadSum[SecondLineEnd - 1] = BadSum[SecondLineEnd - 1] == '0' ? '1' : '0';
    QTest::newRow("PWM DAC file with a bad checksum") << "Pw W001.00.002.hex" << BadSum << QChar('?') << ""
                                                      << ""
                                                      << "line 2: checksum error";
}

void TestLocalDatabase::import() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QChar, letter);
    QFETCH(QString, section);
    QFETCH(QString, entry);
    QFETCH(QString, refusal);
    const bool Exists = content != "<missing>";

    // The added section has a key but no version. It shows that an import of another target leaves
    // the section alone, and that an import for XMOS sets version and prefix without dropping the
    // title.
    const QByteArray Local = OldLocalDatabase + "[XMOS_FIRMWARE]\nInfoTitle=Kept\n";
    WriteFile(FDb->LocalDbFilename(), Local);
    // The local records hold the file, as after a check.
    TVersionRecords Read;
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), Read, true));
    for (const TTargetInfo& Info : Targets)
        *FDb->LocalRecord(Info.Target) = Read[Info.Target];
    // A refusal of an earlier import does not linger.
    const QString Earlier = FHome->filePath("earlier/Firmware X009.00.000.hex");
    WriteFile(Earlier, "not an image");
    const TUpdateFirwmareVersion::TImportResult Refused = FDb->ImportFirmwareHexfile(Earlier);
    QCOMPARE(Refused.Letter, '?');
    QCOMPARE(Refused.Result.Reason, QStringLiteral("line 1: character 1 is not a hex digit"));
    const QStringList FolderBefore = FileNamesIn(DbFolder());

    // The source lies outside the database folder, so the copy and the original can be checked
    // separately: the original must keep its content whether the import succeeds or not.
    const QString Source = FHome->filePath("download/" + fileName);
    if (Exists)
        WriteFile(Source, content);

    const TUpdateFirwmareVersion::TImportResult Import = FDb->ImportFirmwareHexfile(Source);
    QCOMPARE(Import.Letter, letter.toLatin1());
    QCOMPARE(Import.Result.Reason, QString(refusal).replace("<source>", Source));
    const bool Copied = letter != '?';
    // A refused file must not be in the database folder, and ReadFile is expected to give an empty
    // array for a file that is not there, so one comparison serves both outcomes.
    QCOMPARE(ReadFile(DbFolder() + fileName), Copied ? content : QByteArray());
    QCOMPARE(ReadFile(Source), Exists ? content : QByteArray());
    if (!Copied)
        QCOMPARE(FileNamesIn(DbFolder()), FolderBefore);

    TVersionRecords R;
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R, false));
    // The entries before the import; only the one of the row's section changes, in memory and in the file.
    const struct {
        TTarget Target;
        QString Section;
        QString OldEntry;
    } Entries[] = {{tgController, "PIC_FIRMWARE", "C001.02.003|Firmware"},
                   {tgDsp, "DSP_FIRMWARE", "D002.10.044|Firmware"},
                   {tgXmos, "XMOS_FIRMWARE", "?000.00.000|Firmware"},
                   {tgPwmDacController, "PWMDAC_PIC_FIRMWARE", "?000.00.000|Firmware"},
                   {tgPwmDacDsp, "PWMDAC_DSP_FIRMWARE", "?000.00.000|Firmware"}};
    for (const auto& Entry : Entries) {
        // In the DSP row only the DSP entry is expected to change, from "D002.10.044|Firmware" to
        // "D002.10.045|Firmware". Refused files and the bundle have an empty section, which
        // matches no entry, so all five must keep their old values.
        const QString Expected = Entry.Section == section ? entry : Entry.OldEntry;
        QCOMPARE(Describe(*FDb->LocalRecord(Entry.Target)), Expected);
        QCOMPARE(Describe(R[Entry.Target]), Expected);
    }
    QCOMPARE(R[tgXmos].InfoTitle(), QStringLiteral("Kept"));
    QCOMPARE(R[tgBundle].VersionStr(), QStringLiteral("B001.00.000"));
    if (section.isEmpty())
        QCOMPARE(ReadFile(FDb->LocalDbFilename()), Local);
}

void TestLocalDatabase::importTwiceReplacesCopy() {
    const QString Source = FHome->filePath("Firmware D002.10.045.hex");
    WriteFile(Source, ImportImage('D', "first build"));
    QCOMPARE(FDb->ImportFirmwareHexfile(Source).Letter, 'D');
    const QByteArray AfterFirst = ReadFile(FDb->LocalDbFilename());
    // Same name and version, other content. The second import has to replace the copy, while the
    // database file stays identical to the first result, without a second section or key for the
    // same target.
    WriteFile(Source, ImportImage('D', "second build"));
    QCOMPARE(FDb->ImportFirmwareHexfile(Source).Letter, 'D');

    QCOMPARE(ReadFile(DbFolder() + "Firmware D002.10.045.hex"), ImportImage('D', "second build"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), AfterFirst);
    QVERIFY(AfterFirst.contains("[DSP_FIRMWARE]\nVersion=D002.10.045\nFilenamePrefix=Firmware\n"));
    // No database file existed at the start, so the first import created it. The exact list also
    // rules out leftover temporary or backup files.
    QCOMPARE(FileNamesIn(DbFolder()), Sorted({"Firmware D002.10.045.hex", "vendreldigin.vdl"}));
}

void TestLocalDatabase::importFromDatabaseFolder() {
    const QString InFolder = DbFolder() + "Firmware X001.00.007.hex";
    const QByteArray Image = ImportImage('X', "already here");
    // The source is already the file the import would write. Removing or truncating the
    // destination before reading the source would destroy the only copy.
    WriteFile(InFolder, Image);

    // Once through the folder path itself and once through a link from elsewhere.
    const QString Link = FHome->filePath("link/Firmware X001.00.007.hex");
    QVERIFY(QDir().mkpath(FHome->filePath("link")));
    QVERIFY(QFile::link(InFolder, Link));
    // The link has another path but leads to the same file, so comparing the two path strings
    // would not notice it. Afterwards the name in the folder must still be a regular file, not a
    // link back to itself.
    for (const QString& Chosen : {InFolder, Link}) {
        QCOMPARE(FDb->ImportFirmwareHexfile(Chosen).Letter, 'X');
        QCOMPARE(ReadFile(InFolder), Image);
        QVERIFY(QFileInfo(InFolder).isFile() && !QFileInfo(InFolder).isSymLink());
        QVERIFY(ReadFile(FDb->LocalDbFilename()).contains("[XMOS_FIRMWARE]\nVersion=X001.00.007\n"));
        QCOMPARE(FDb->LocalXmosUpdateInfo()->VersionStr(), QStringLiteral("X001.00.007"));
    }
}

void TestLocalDatabase::importedNameCannotAddKeys() {
    // A file name may hold line breaks; written as they are they would add sections and keys.
    const QString Source = FHome->filePath("Evil\n[DSP_FIRMWARE]\nVersion=D009.09.009 C001.02.003.hex");
    WriteFile(Source, ImportImage('C', "image"));
    const QByteArray Before = ReadFile(FDb->LocalDbFilename());
    const QStringList FolderBefore = FileNamesIn(DbFolder());
    const TUpdateFirwmareVersion::TImportResult Import = FDb->ImportFirmwareHexfile(Source);
    QCOMPARE(Import.Letter, '?');
    QCOMPARE(Import.Result.Reason,
             QStringLiteral("the file name holds characters a file name must not hold"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), Before);
    QCOMPARE(FileNamesIn(DbFolder()), FolderBefore);
    // The record in memory is checked as well as the file, since a later save would otherwise
    // write the smuggled version out.
    QCOMPARE(FDb->LocalDspUpdateInfo()->VersionStr(), QStringLiteral("?000.00.000"));
}

// The guiless form creates a QCoreApplication, which gives the transfers an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestLocalDatabase)
#include "test_localdatabase.moc"
