// The update server side of the update database: the check and the sync, the downloads of images
// and of the help document, and what the server may send that must not be taken: oversized,
// broken, misdirected or untrusted answers, and hostile names.
#include "DatabaseTestSupport.h"

#include "database/SizeLimits.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <utility>

namespace {

// A database of exactly Size bytes whose controller entry is C001.02.004.
QByteArray DatabaseOfSize(int Size) {
    // The fixed lines take 35 bytes (15 and 20), and the filler line adds its semicolon and line
    // feed. A Size of 99 thus gets 62 fill characters: 35 + 1 + 62 + 1 = 99. Size must be at least
    // 37 for the length to come out exact.
    QByteArray Data = "[PIC_FIRMWARE]\nVersion=C001.02.004\n";
    Data += ";" + QByteArray(Size - Data.size() - 2, 'x') + "\n";
    return Data;
}

// The controller image that RemoteDatabase lists.
TVersionInfo ListedImage() {
    // No filename prefix is set, so FullFilename gives the default form, "Firmware
    // C001.02.004.hex", which is also ImageNames[0].
    TVersionInfo Image;
    Image.SetVersion("C001.02.004");
    return Image;
}

// The file on the server for each kind of download: the "database" of a check, the listed "image" and
// the "help" document.
QString ServerNameOf(const QString& Target) {
    // Any target other than "database" and "help" is taken as the image, so a misspelt target in a
    // data row would quietly test the image download.
    return Target == "database" ? "vendreldigin.vdl"
           : Target == "help"   ? "help.pdf"
                                : ListedImage().FullFilename();
}

// The file in the database folder that the download replaces.
QString LocalNameOf(const QString& Target) {
    // The fetched database is kept as remote.vdl because vendreldigin.vdl in the same folder is
    // the local database. Images and the help document keep their server names.
    return Target == "database" ? "remote.vdl" : ServerNameOf(Target);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each test from the slot
// of the same name ending in _data. The fixture base supplies the database object FDb, the server
// FServer and the folder helpers. Tests set up the server folder and the local folder, run a check
// or download, then compare the result, the files left behind and the requests the server saw.
class TestDatabaseServer : public QObject, private TDatabaseFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before each data row, not just once per test function, so a row does not build on the
    // files or server settings of the row before.
    void init() { StartTest(); }
    void cleanup() { EndTest(); }
    void databaseSizeLimit_data();
    void databaseSizeLimit();
    void oversizedDownloadsAreRefused_data();
    void oversizedDownloadsAreRefused();
    void remoteDatabaseWithNulReplacesNothing();
    void checkWithoutDownload();
    void recordsStayWhereCallersBorrowThem();
    void syncReplacesLocalDatabase();
    void syncWithOnlyUnknownEntries();
    void brokenConnectionDuringXmosImage();
    void transferProgress_data();
    void transferProgress();
    void helpDocumentRules_data();
    void helpDocumentRules();
    void imagesThatAreNoImagesAreRefused_data();
    void imagesThatAreNoImagesAreRefused();
    void requestedNamesArePercentEncoded_data();
    void requestedNamesArePercentEncoded();
    void errorPagesReplaceNothing_data();
    void errorPagesReplaceNothing();
    void failedCheckSaysWhy_data();
    void failedCheckSaysWhy();
    void certificatesAreChecked_data();
    void certificatesAreChecked();
    void extraCaFileWithoutCertificates();
    void hostileNamesStayInFolder_data();
    void hostileNamesStayInFolder();
    void redirects_data();
    void redirects();
    void stalledTransferTimesOut_data();
    void stalledTransferTimesOut();
    void nestedCheck_data();
    void nestedCheck();
    void destroyedDuringCheck();
    void nestedFailureLeavesTheOuterReason();
    void refusedFetchAfterOwnerGone_data();
    void refusedFetchAfterOwnerGone();
    void caProblemToldDespiteNestedCheck();

    // Last: once the application has been told to quit, no later event loop runs.
    void quitEndsRunningTransfer();

private:
    // Makes the download of ServerNameOf(Target); for the database, a check or with Sync a sync.
    bool Download(const QString& Target, bool Sync = false);
    // What the last image or help download of Download gave.
    TCheckResult FLastFetch = TCheckResult::Success();

    // Both are started on the same root folder as the main server, so a refusal by the client
    // comes from their certificates and not from different content.
    THttpsTestServer FOtherHostServer;
    THttpsTestServer FRogueServer;
};

void TestDatabaseServer::initTestCase() {
    StartServer();
    // A failed check inside a helper leaves just that helper, so the failure has to be asked for
    // here. Otherwise the two other servers would be started on a setup that is not there.
    if (QTest::currentTestFailed())
        return;
    // Servers with a certificate for another host and with one of a CA the program does not trust.
    const TTestPki& Pki = FUpdateServer.Pki();
    // Start gives an empty text on success and otherwise the reason, which the check below prints.
    QString Error = FOtherHostServer.Start(FServerRoot, Pki.CertFile("otherhost"), Pki.KeyFile("otherhost"),
                                           FWork.path());
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    Error = FRogueServer.Start(FServerRoot, Pki.CertFile("rogue"), Pki.KeyFile("rogue"), FWork.path());
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

void TestDatabaseServer::cleanupTestCase() {
    FOtherHostServer.Stop();
    FRogueServer.Stop();
    StopServer();
}

bool TestDatabaseServer::Download(const QString& Target, bool Sync) {
    // The test object lives on across data rows, so a reason from an earlier download would still
    // be here. It also stays a success when the database is the target or when the download raises
    // an error.
    FLastFetch = TCheckResult::Success();
    if (Target == "database")
        return FDb->CheckLatestSoftwareVersion(Sync).Ok;
    // Exceptions pass through to the caller: a refused or broken image or help download raises,
    // while an HTTP error comes back as a result with a reason.
    FLastFetch = Target == "help" ? FDb->DownloadNewHelp() : FDb->GetUpdate(ListedImage());
    return FLastFetch.Ok;
}

// The two rows sit on either side of the smallest accepted length, 100 bytes.
void TestDatabaseServer::databaseSizeLimit_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("99 bytes") << 99 << false;
    QTest::newRow("100 bytes") << 100 << true;
}

void TestDatabaseServer::databaseSizeLimit() {
    QFETCH(int, size);
    QFETCH(bool, accepted);
    const QByteArray Body = DatabaseOfSize(size);
    // Checks the helper itself: a body one byte off would move the boundary and make both rows
    // meaningless.
    QCOMPARE(Body.size(), size);
    WriteFile(ServerFolder() + "vendreldigin.vdl", Body);

    // A refused database must leave no trace at all: no file, no controller version and no program
    // version.
    QCOMPARE(FDb->CheckLatestSoftwareVersion(false).Ok, accepted);
    QCOMPARE(FDb->RemoteDatabaseAvailable(), accepted);
    QCOMPARE(QFileInfo::exists(DbFolder() + "remote.vdl"), accepted);
    QCOMPARE(FDb->WebPicUpdateInfo()->VersionStr(), accepted ? "C001.02.004" : "?000.00.000");
    // The two numbers differ in meaning. An accepted database without a [PROGRAMMER] section reads
    // as 0.0, while -1.0 stands for no usable remote database.
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), accepted ? 0.0 : -1.0);
    if (accepted)
        QCOMPARE(ReadFile(DbFolder() + "remote.vdl"), Body);
}

// Each kind of download is tried exactly at its limit, one byte over with the length announced,
// and one byte over without it. An announced length is refused from the headers and named in the
// message; an unannounced one can only be noticed while counting, so that message has no byte
// count.
void TestDatabaseServer::oversizedDownloadsAreRefused_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("announce");   // whether the headers give the length
    QTest::addColumn<QString>("refusal"); // the end of the error text; empty when accepted

    // 256 shifted left by 20 bits is 268435456 bytes, the number the refusal text below must show.
    const qint64 Huge = qint64(256) << 20;
    QTest::newRow("database at the limit") << "database" << MaxDatabaseSize << true << "";
    // The limit is 1 MiB or 1048576 bytes and is itself still accepted; the next row, with
    // 1048577, is the first refused size.
    QTest::newRow("database one byte over")
        << "database" << MaxDatabaseSize + 1 << true
        << "refused: 1048577 bytes announced, more than the 1 MiB allowed";
    QTest::newRow("database one byte over, chunked")
        << "database" << MaxDatabaseSize + 1 << false << "refused: larger than the 1 MiB allowed";
    QTest::newRow("database of 256 MiB")
        << "database" << Huge << true << "refused: 268435456 bytes announced, more than the 1 MiB allowed";
    QTest::newRow("image at the limit") << "image" << MaxFirmwareImageSize << true << "";
    QTest::newRow("image one byte over") << "image" << MaxFirmwareImageSize + 1 << true
                                         << "refused: 8388609 bytes announced, more than the 8 MiB allowed";
    QTest::newRow("image one byte over, chunked")
        << "image" << MaxFirmwareImageSize + 1 << false << "refused: larger than the 8 MiB allowed";
    // Without an announced length the client has to stop in the middle of the answer. The count of
    // sent bytes at the end of the test shows whether it did.
    QTest::newRow("image of 256 MiB, chunked")
        << "image" << Huge << false << "refused: larger than the 8 MiB allowed";
    QTest::newRow("help at the limit") << "help" << MaxHelpDocumentSize << true << "";
    QTest::newRow("help one byte over") << "help" << MaxHelpDocumentSize + 1 << true
                                        << "refused: 33554433 bytes announced, more than the 32 MiB allowed";
    QTest::newRow("help one byte over, chunked")
        << "help" << MaxHelpDocumentSize + 1 << false << "refused: larger than the 32 MiB allowed";
}

void TestDatabaseServer::oversizedDownloadsAreRefused() {
    QFETCH(QString, target);
    QFETCH(qint64, size);
    QFETCH(bool, announce);
    QFETCH(QString, refusal);
    const bool Accepted = refusal.isEmpty();

    const QString ServerName = ServerNameOf(target);
    const QString LocalName = LocalNameOf(target);
    // Used only for the bound on sent bytes at the end; the sizes themselves come from the data
    // rows.
    const qint64 Limit = target == "database" ? MaxDatabaseSize
                         : target == "help"   ? MaxHelpDocumentSize
                                              : MaxFirmwareImageSize;
    // The answer starts with real content, so that a row at the limit also passes the content
    // checks and is accepted for its size alone.
    const QByteArray Head = target == "database" ? RemoteDatabase()
                            : target == "help"   ? QByteArray("%PDF help\n")
                                                 : ImageContent(ServerName);
    // The file holds just the head; the "huge" setting below makes the server stretch it to the
    // wanted size with the fill character.
    WriteFile(ServerFolder() + ServerName, Head);
    // An image is filled with blank lines, which its check takes.
    FServer.SetControl({{"huge", QJsonObject{{"/ZadIr/" + ServerName,
                                              QJsonObject{{"size", size},
                                                          {"announce", announce},
                                                          {"fill", target == "image" ? "\n" : ";"}}}}}});
    // Both old files are there beforehand, so a refusal can be told from a download that replaced
    // or removed them.
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + LocalName, "old file");
    // The exact set of names expected in the folder afterwards, whether the download was accepted
    // or refused.
    QStringList Files{LocalName, "vendreldigin.vdl"};
    if (target == "database") {
        // So that the check fetches nothing but the database.
        WriteFile(DbFolder() + "help.pdf", "%PDF old");
        Files << "help.pdf";
    }

    // Result stays false when the download raises, so one comparison with Accepted covers both
    // ways of refusing.
    bool Result = false;
    QString Error;
    try {
        Result = Download(target);
    } catch (const ETransferTooLargeError& Raised) {
        Error = QString::fromUtf8(Raised.what());
    }
    if (target == "database") {
        // A database that did not arrive is no raised error; the reason is kept for the log.
        QCOMPARE(Error, QString());
        // The database's refusal is moved from the list into Error, so the text comparison below
        // serves all three targets.
        QCOMPARE(FDb->LastRefusals().size(), Accepted ? 0 : 1);
        Error = FDb->LastRefusals().join(QLatin1Char('\n'));
        QCOMPARE(FDb->RemoteDatabaseAvailable(), Accepted);
        QCOMPARE(FDb->WebProgrammerSoftwareVersion(), Accepted ? 2.1 : -1.0);
    }
    QCOMPARE(Result, Accepted);
    if (Accepted)
        QCOMPARE(Error, QString());
    else
        QVERIFY2(Error.startsWith(FServer.BaseUrl() + "ZadIr/") && Error.endsWith(" " + refusal),
                 qPrintable(Error));

    // When accepted, the file must equal the head plus the fill up to size, byte for byte. When
    // refused, the old file must still be there untouched.
    QCOMPARE(ReadFile(DbFolder() + LocalName),
             Accepted ? Head + QByteArray(size - Head.size(), target == "image" ? '\n' : ';')
                      : QByteArray("old file"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    // No temporary file is left behind.
    QCOMPARE(FileNamesIn(DbFolder()), Sorted(Files));
    if (!Accepted) {
        // Refused soon after the limit was passed, not after the whole answer had come in.
        qint64 Sent = -1;
        // Polled for up to 20 seconds, because the server's count can turn up later than the
        // client's refusal; a negative value means there is none yet.
        QTRY_VERIFY_WITH_TIMEOUT((Sent = SentBytes()) >= 0, 20000);

        // The 48 MiB on top allow for data already under way in buffers when the client stops. For
        // the database that makes 49 MiB, far below the 256 MiB on offer; the rows one byte over
        // pass this bound in any case.
        QVERIFY2(Sent < Limit + (qint64(48) << 20), qPrintable(QString::number(Sent)));
    }
}

// A NUL byte in an otherwise good database must make the whole file unusable, for a plain check
// and for a sync, and leave both database files as they were.
void TestDatabaseServer::remoteDatabaseWithNulReplacesNothing() {
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + "remote.vdl", "[PROGRAMMER]\nVersion=2.0\n");
    const QByteArray Body = RemoteDatabase();
    // The NUL is inserted after the first 60 bytes and nothing is overwritten, so the rest of the
    // text stays complete and the length is not what gets it refused.
    WriteFile(ServerFolder() + "vendreldigin.vdl", Body.left(60) + '\0' + Body.mid(60));
    // The images are ready on the server, so a sync that went on in spite of the bad database
    // would succeed in fetching them and be caught by the request count below.
    for (const QString& Name : ImageNames)
        WriteFile(ServerFolder() + Name, ImageContent(Name));

    // First a check, then a sync on the same object. The single refusal expected in both passes
    // also shows that the list starts afresh with each check.
    for (const bool Download : {false, true}) {
        QVERIFY(!FDb->CheckLatestSoftwareVersion(Download));
        QVERIFY(!FDb->RemoteDatabaseAvailable());
        QCOMPARE(FDb->WebProgrammerSoftwareVersion(), -1.0);
        QCOMPARE(FDb->LastRefusals().size(), 1);
        QVERIFY2(FDb->LastRefusals().first().endsWith("is unreadable: it holds a NUL byte"),
                 qPrintable(FDb->LastRefusals().first()));
        // The remote.vdl of an earlier check survives, although RemoteDatabaseAvailable reports
        // that this check brought none.
        QCOMPARE(ReadFile(DbFolder() + "remote.vdl"), QByteArray("[PROGRAMMER]\nVersion=2.0\n"));
        QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    }
    // Counted over both passes: the sync stopped before it asked for the first image.
    QCOMPARE(CountRequests(ImageNames.first()), 0);
}

// A plain check reads both databases into the records but changes neither the local database nor
// any image.
void TestDatabaseServer::checkWithoutDownload() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    QVERIFY(FDb->CheckLatestSoftwareVersion(false));
    QVERIFY(FDb->LocalDatabaseAvailable());
    QVERIFY(FDb->RemoteDatabaseAvailable());
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), 2.1);
    QCOMPARE(FDb->WebHelpVersion(), 3.0);
    QCOMPARE(FDb->WebZadirUpdateInfo()->VersionStr(), QStringLiteral("B002.00.000"));
    // The short version is the first number group alone: B002.00.000 gives 2.
    QCOMPARE(int(FDb->WebZadirUpdateInfo()->ShortVersion()), 2);
    // The info lines of the section are joined with a carriage return, not a line feed.
    QCOMPARE(FDb->WebZadirUpdateInfo()->Info(), QStringLiteral("First line\rSecond line"));
    QCOMPARE(Describe(*FDb->WebXmosUpdateInfo()), QStringLiteral("X001.00.007b|My Build"));
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.003"));
    // With the next line this is what sets a check apart from a sync: the local database is
    // untouched and no image is requested.
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    QCOMPARE(CountRequests(".hex"), 0);
    // The server sees one HEAD and one GET for the database; a second GET would mean the file is
    // loaded twice.
    QCOMPARE(CountRequests("HEAD /ZadIr/vendreldigin.vdl"), 1);
    QCOMPARE(CountRequests("GET /ZadIr/vendreldigin.vdl"), 1);
}

// Callers hold the records they borrow across checks; each given name lends the record of its target,
// filled from that target's section.
void TestDatabaseServer::recordsStayWhereCallersBorrowThem() {
    // In the order of TTarget: web, then local.
    const std::pair<const TVersionInfo*, const TVersionInfo*> Named[] = {
        {FDb->WebZadirUpdateInfo(), FDb->LocalZadirUpdateInfo()},
        {FDb->WebPicUpdateInfo(), FDb->LocalPicUpdateInfo()},
        {FDb->WebDspUpdateInfo(), FDb->LocalDspUpdateInfo()},
        {FDb->WebXmosUpdateInfo(), FDb->LocalXmosUpdateInfo()},
        {FDb->WebPWMDACPicUpdateInfo(), FDb->LocalPWMDACPicUpdateInfo()},
        {FDb->WebPWMDACDspUpdateInfo(), FDb->LocalPWMDACDspUpdateInfo()}};
    // Two targets that shared a record would make this set smaller than two records per target,
    // and a later check would then fill one target's record with another's data.
    QSet<const TVersionInfo*> Distinct;
    for (const TTargetInfo& Info : Targets) {
        // Both ways to a record, by target and by name, must lend the same address, or callers
        // would see different states.
        QCOMPARE(FDb->WebRecord(Info.Target), Named[Info.Target].first);
        QCOMPARE(FDb->LocalRecord(Info.Target), Named[Info.Target].second);
        Distinct << Named[Info.Target].first << Named[Info.Target].second;
    }
    QCOMPARE(Distinct.size(), 2 * TargetCount);

    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // The pointers in Named were taken before this check and are read again after it without being
    // fetched anew. A check that replaced the records, instead of filling them in place, would
    // leave callers with dangling pointers.
    QVERIFY(FDb->CheckLatestSoftwareVersion(false));
    const struct {
        TTarget Target;
        QString Web;
        QString Local;
    } Expected[] = {{tgBundle, "B002.00.000", "B001.00.000"},
                    {tgController, "C001.02.004", "C001.02.003"},
                    {tgDsp, "D002.10.045", "D002.10.044"},
                    {tgXmos, "X001.00.007b", "?000.00.000"},
                    {tgPwmDacController, "P001.00.001", "?000.00.000"},
                    {tgPwmDacDsp, "W001.00.002", "?000.00.000"}};
    // The versions differ from target to target, so a record filled from the wrong section shows
    // up. "?000.00.000" is what a record holds when the old local database has no version for it.
    for (const auto& Record : Expected) {
        QCOMPARE(Named[Record.Target].first->VersionStr(), Record.Web);
        QCOMPARE(Named[Record.Target].second->VersionStr(), Record.Local);
    }
}

// A successful sync brings all images and the help document and makes the local database match the
// remote one, in the file as well as in the records.
void TestDatabaseServer::syncReplacesLocalDatabase() {
    ServeStandardDatabase();
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    QVERIFY(FDb->CheckLatestSoftwareVersion(true));
    for (const QString& Name : ImageNames)
        QCOMPARE(ReadFile(DbFolder() + Name), ImageContent(Name));
    QCOMPARE(ReadFile(DbFolder() + "help.pdf"), QByteArray("%PDF help"));
    // The local file is now the remote one, plus the help version of the document just fetched.
    TVersionRecords R;
    // Read back from disk into fresh records, so this tests the file itself and not what the
    // object remembers.
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R, false));
    QCOMPARE(R[tgController].VersionStr(), QStringLiteral("C001.02.004"));
    QCOMPARE(R[tgBundle].InfoLines(), (QStringList{"First line", "Second line"}));
    // No temporary file is left behind.
    QStringList Expected = ImageNames;
    Expected << "help.pdf"
             << "remote.vdl"
             << "vendreldigin.vdl";
    // FileNamesIn gives sorted names, so the expected list has to be sorted for the comparison.
    Expected.sort();
    QCOMPARE(FileNamesIn(DbFolder()), Expected);

    // The local records hold what the sync wrote, at once.
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.004"));
    QVERIFY(FDb->LocalDatabaseAvailable());
}

// Entries without a usable version are nothing to fetch and no failure either: the sync succeeds,
// requests no image and still takes over the database.
void TestDatabaseServer::syncWithOnlyUnknownEntries() {
    // Covers several kinds of unusable entry: the unknown version itself, a question mark in front
    // of real numbers, a lower-case letter, and sections with no version line.
    QByteArray Remote = "[ZADIR_UPDATE]\nVersion=?000.00.000\n[PIC_FIRMWARE]\nVersion=?001.02.003\n"
                        "[DSP_FIRMWARE]\nVersion=d001.00.000\n[XMOS_FIRMWARE]\n"
                        "[PWMDAC_PIC_FIRMWARE]\n[PWMDAC_DSP_FIRMWARE]\n";
    Remote += ";" + QByteArray(60, '-') + "\n";
    // A database of fewer than 100 bytes would be refused for its length, and the test would then
    // say nothing about the entries.
    QVERIFY(Remote.size() >= 100);
    WriteFile(ServerFolder() + "vendreldigin.vdl", Remote);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    QVERIFY(FDb->CheckLatestSoftwareVersion(true));
    QCOMPARE(CountRequests(".hex"), 0);
    // Only the start is compared, since a sync may add a help version after the remote text.
    QCOMPARE(ReadFile(FDb->LocalDbFilename()).left(Remote.size()), Remote);
}

// When the third image breaks off, the two before it stay, the ones after it are not requested and
// the local database keeps its old content.
void TestDatabaseServer::brokenConnectionDuringXmosImage() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // The name is ImageNames[2], the XMOS image, so two complete downloads come before the break.
    FServer.SetControl({{"break", QJsonObject{{"/ZadIr/My Build X001.00.007b.hex", 10}}}});

    QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->CheckLatestSoftwareVersion(true));
    QCOMPARE(ReadFile(DbFolder() + ImageNames[0]), ImageContent(ImageNames[0]));
    QCOMPARE(ReadFile(DbFolder() + ImageNames[1]), ImageContent(ImageNames[1]));
    // Neither a partial XMOS image nor a temporary file may remain. The remote.vdl is there
    // because the database arrived before the images.
    QCOMPARE(FileNamesIn(DbFolder()),
             Sorted({ImageNames[0], ImageNames[1], "remote.vdl", "vendreldigin.vdl"}));
    // The local database is replaced after the images, so after a failure it does not claim
    // versions whose files are missing.
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    QCOMPARE(CountRequests("GET /ZadIr/Firmware%20P001"), 0);
}

void TestDatabaseServer::transferProgress_data() {
    QTest::addColumn<QString>("broken");    // image whose connection breaks, or none
    QTest::addColumn<QStringList>("files"); // every download told of, in order
    QTest::newRow("sync") << QString()
                          << (QStringList{"vendreldigin.vdl"} + ImageNames + QStringList{"help.pdf"});
    QTest::newRow("connection breaks")
        << ImageNames[2] << QStringList{"vendreldigin.vdl", ImageNames[0], ImageNames[1], ImageNames[2]};
}

void TestDatabaseServer::transferProgress() {
    QFETCH(QString, broken);
    QFETCH(QStringList, files);
    ServeStandardDatabase();
    // Adds 262144 bytes of blank lines, which the image check takes, so this download is big
    // enough to be reported in more than one step.
    WriteFile(ServerFolder() + ImageNames[0], ImageContent(ImageNames[0]) + QByteArray(256 << 10, '\n'));
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    if (!broken.isEmpty())
        FServer.SetControl({{"break", QJsonObject{{"/ZadIr/" + broken, 10}}}});

    struct TCall {
        QString Name;
        qint64 Received, Total;
    };
    // Recorded first and judged after the transfer, so the checks do not run inside the callback
    // in the middle of a download.
    QList<TCall> Calls;
    FDb->SetTransferProgress([&Calls](const QString& Name, qint64 Received, qint64 Total) {
        Calls.append({Name, Received, Total});
    });
    if (broken.isEmpty())
        QVERIFY(FDb->CheckLatestSoftwareVersion(true));
    else
        QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->CheckLatestSoftwareVersion(true));

    // Each download: told at its start, then growing counts, then its end; never two at once.
    QStringList Told;
    qsizetype At = 0;
    // Takes one download per round. For the 9-byte help document the calls could be (0, -1) for
    // the start, (9, 9) for the count and a negative count with total -1 for the end.
    while (At < Calls.size()) {
        const TCall Start = Calls[At++];
        QCOMPARE(Start.Received, qint64(0));
        QCOMPARE(Start.Total, qint64(-1));
        Told << Start.Name;
        qint64 Last = 0, Total = -1;
        // Counts are zero or more and the end is negative, so the sign of Received is what closes
        // a download. Another name before the end would mean that two downloads overlap.
        while (At < Calls.size() && Calls[At].Received >= 0) {
            QCOMPARE(Calls[At].Name, Start.Name);
            // Equal counts are allowed, smaller ones are not.
            QVERIFY(Calls[At].Received >= Last);
            Last = Calls[At].Received;
            Total = Calls[At].Total;
            ++At;
        }
        // Reached with no calls left when the end was not told. The check also keeps the next line
        // from reading past the list.
        QVERIFY2(At < Calls.size(), qPrintable("no end told for " + Start.Name));
        QCOMPARE(Calls[At].Name, Start.Name);
        QCOMPARE(Calls[At].Total, qint64(-1));
        ++At;
        // The broken download must have its start and end told like the others, but its last count
        // stays below the announced total.
        if (Start.Name == broken) {
            QVERIFY(Last < Total);
            continue;
        }
        const QByteArray Served = ReadFile(ServerFolder() + Start.Name);
        // A completed download must end on the full size, so a progress bar fed from these calls
        // reaches its end.
        QCOMPARE(Last, qint64(Served.size()));
        QCOMPARE(Total, qint64(Served.size()));
    }
    // Checks the order too: database, images, then help. In the broken row the list stops at the
    // image that failed.
    QCOMPARE(Told, files);
}

// The help document is fetched when the server's version is newer, when the local file is missing,
// or when a sync is asked for, even with equal versions.
void TestDatabaseServer::helpDocumentRules_data() {
    QTest::addColumn<QByteArray>("webHelp");
    QTest::addColumn<QByteArray>("localHelp");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<bool>("deferred"); // the check leaves the document to FetchDeferredHelp

    // Runs the same four cases twice, making eight rows, because deferring may change when the
    // document is fetched but not whether.
    for (const bool Deferred : {false, true}) {
        const char* Way = Deferred ? ", deferred" : "";
        QTest::addRow("newer on the server%s", Way)
            << QByteArray("3") << QByteArray("2") << true << false << true << Deferred;
        QTest::addRow("equal, check%s", Way)
            << QByteArray("2") << QByteArray("2") << true << false << false << Deferred;
        QTest::addRow("equal, sync%s", Way)
            << QByteArray("2") << QByteArray("2") << true << true << true << Deferred;
        // The server's version 1 is lower than the local 2, yet the document is fetched because
        // the file is missing, and the recorded version then goes down to 1.
        QTest::addRow("missing document%s", Way)
            << QByteArray("1") << QByteArray("2") << false << false << true << Deferred;
    }
}

void TestDatabaseServer::helpDocumentRules() {
    QFETCH(QByteArray, webHelp);
    QFETCH(QByteArray, localHelp);
    QFETCH(bool, present);
    QFETCH(bool, download);
    QFETCH(bool, fetched);
    QFETCH(bool, deferred);

    ServeStandardDatabase(webHelp);
    WriteFile(ServerFolder() + "help.pdf", "%PDF new");
    QByteArray Local = OldLocalDatabase;
    // The replacement must find the text "CurrentHelpVersion=3" in OldLocalDatabase; if that
    // constant changes, the rows would silently run with its version.
    Local.replace("CurrentHelpVersion=3", "CurrentHelpVersion=" + localHelp);
    WriteFile(FDb->LocalDbFilename(), Local);
    if (present)
        WriteFile(DbFolder() + "help.pdf", "%PDF old");

    if (deferred) {
        // After the check itself the old document, or none at all, must still be in place;
        // ReadFile gives an empty array for a missing file.
        QVERIFY(FDb->CheckLatestSoftwareVersion(download, THelpFetch::Deferred));
        QCOMPARE(CountRequests("GET /ZadIr/help.pdf"), 0);
        QCOMPARE(ReadFile(DbFolder() + "help.pdf"), QByteArray(present ? "%PDF old" : ""));
        FDb->FetchDeferredHelp();
        // Once only: the check's wish is used up.
        FDb->FetchDeferredHelp();
    } else {
        QVERIFY(FDb->CheckLatestSoftwareVersion(download));
    }
    // The recorded version follows the document on disk: the server's number if it was fetched,
    // otherwise the local one.
    const double Expected = (fetched ? webHelp : localHelp).toDouble();
    QCOMPARE(ReadFile(DbFolder() + "help.pdf"), QByteArray(fetched ? "%PDF new" : "%PDF old"));
    QCOMPARE(FDb->CurrentHelpVersion(), Expected);
    // In the deferred rows this also covers the second FetchDeferredHelp, which must not send
    // another request.
    QCOMPARE(CountRequests("GET /ZadIr/help.pdf"), fetched ? 1 : 0);
    TVersionRecords R;
    // Reads the local database again, so the version is shown to be stored in the file and not
    // just held in memory.
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R, true));
    QCOMPARE(FDb->CurrentHelpVersion(), Expected);
}

// These answers arrive complete and with a success status, so only a look at the content can
// refuse them. The direct download and the sync must give the same kind of reason.
void TestDatabaseServer::imagesThatAreNoImagesAreRefused_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("served"); // <error page>: the server's error page with a 200
    QTest::addColumn<QString>("reason");

    QTest::newRow("error page sent as the image")
        << "GetUpdate" << QByteArray("<error page>") << "line 1: character 1 is not a hex digit";
    QTest::newRow("error page sent as the image, sync")
        << "sync" << QByteArray("<error page>") << "line 1: character 1 is not a hex digit";
    // A well-formed image, but made for the DSP: it has no data in the address range the
    // controller's application needs.
    QTest::newRow("DSP image sent for the controller")
        << "GetUpdate" << ImportImage('D', "a DSP build")
        << "no data for the controller application area 0x1000-0x7FFF";
    // Cutting at the last colon drops exactly the final record, so what remains ends at a whole
    // line and the missing end-of-file record is the only thing wrong.
    QTest::newRow("image cut at a line end, sync")
        << "sync" << ImageContent(ImageNames[0]).left(ImageContent(ImageNames[0]).lastIndexOf(':'))
        << "file ends at line 3 without an end-of-file record";
}

// A whole answer is still no image when its target could not take it: a sync that kept it would
// report success for a folder that cannot update the module.
void TestDatabaseServer::imagesThatAreNoImagesAreRefused() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, served);
    QFETCH(QString, reason);
    ServeStandardDatabase();
    const QString Name = ImageNames[0];
    // With this setting the server sends its error page for the path but calls it a success; the
    // other rows put their content in the server folder instead.
    if (served == "<error page>")
        FServer.SetControl({{"status", QJsonObject{{"/ZadIr/" + Name, 200}}}});
    else
        WriteFile(ServerFolder() + Name, served);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + Name, "old image");
    // Taken before the download, so the comparison at the end shows any file that was added or
    // removed.
    const QStringList FolderBefore = FileNamesIn(DbFolder());

    const QString Error = DatabaseError([&] {
        if (operation == "sync") {
            FDb->CheckLatestSoftwareVersion(true);
        } else {
            FDb->GetUpdate(ListedImage());
        }
    });
    // Both operations must name the full address and the reason in the same words.
    QCOMPARE(Error, FServer.BaseUrl() + "ZadIr/Firmware C001.02.004.hex refused: " + reason);
    QCOMPARE(ReadFile(DbFolder() + Name), QByteArray("old image"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    // The images after it are not fetched.
    QCOMPARE(CountRequests("GET /ZadIr/" + QString(ImageNames[1]).replace(' ', "%20")), 0);
    // A sync has already accepted and stored the database when the image is refused, so remote.vdl
    // is the one new file; GetUpdate adds none.
    QStringList Expected = FolderBefore;
    if (operation == "sync")
        Expected << "remote.vdl";
    QCOMPARE(FileNamesIn(DbFolder()), Sorted(Expected));
}

// A raw hash sign would begin the fragment of the address and cut the requested name off at "Rev",
// and a raw percent sign would be read as the start of an escape. They must go out as %23 and %25,
// and spaces as %20.
void TestDatabaseServer::requestedNamesArePercentEncoded_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("request");
    QTest::newRow("spaces") << "My Build"
                            << "GET /ZadIr/My%20Build%20X001.00.007b.hex";
    QTest::newRow("hash and percent") << "Rev#2 50%"
                                      << "GET /ZadIr/Rev%232%2050%25%20X001.00.007b.hex";
}

void TestDatabaseServer::requestedNamesArePercentEncoded() {
    QFETCH(QString, prefix);
    QFETCH(QString, request);
    TVersionInfo Info;
    Info.SetVersion("X001.00.007b");
    Info.SetFilenamePrefix(prefix);
    const QString Name = Info.FullFilename();
    // Makes sure the file name really carries the special characters, so that encoding is left to
    // the request.
    QCOMPARE(Name, prefix + " X001.00.007b.hex");
    WriteFile(ServerFolder() + Name, ImageContent(Name));

    QVERIFY(FDb->GetUpdate(Info));
    // Compares with a whole entry of the request list, so extra text before or after the address
    // would not match.
    QVERIFY2(FServer.Requests().contains(request), qPrintable(FServer.Requests().join('\n')));
    // The file on disk has the plain name; the encoding belongs to the address alone.
    QCOMPARE(ReadFile(DbFolder() + Name), ImageContent(Name));
}

void TestDatabaseServer::errorPagesReplaceNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sync");
    // Gives six rows: both error statuses for each of the three targets.
    for (const char* Target : {"database", "image", "help"}) {
        QTest::addRow("%s 404", Target) << Target << 404 << false;
        QTest::addRow("%s 500", Target) << Target << 500 << false;
    }
    // A server that sends its error page as a success: whole, long enough, but no database.
    QTest::newRow("database 200 error page, check") << "database" << 200 << false;
    QTest::newRow("database 200 error page, sync") << "database" << 200 << true;
}

void TestDatabaseServer::errorPagesReplaceNothing() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(bool, sync);
    const QString ServerName = ServerNameOf(target);
    const QString LocalName = LocalNameOf(target);
    // For 404 the file is simply left off the server. For the other statuses it exists and the
    // server is told to answer with the given status all the same.
    if (status != 404) {
        WriteFile(ServerFolder() + ServerName, RemoteDatabase());
        FServer.SetControl({{"status", QJsonObject{{"/ZadIr/" + ServerName, status}}}});
    }
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + LocalName, "old file");

    QVERIFY(!Download(target, sync));
    // A file the server would not send says why.
    if (target != "database")
        QCOMPARE(FLastFetch.Reason, QString("the server answered HTTP %1").arg(status));
    // One request in all: after a failed database nothing else is fetched, not even in the sync
    // row.
    QCOMPARE(CountRequests("GET /ZadIr/"), 1);
    QCOMPARE(ReadFile(DbFolder() + LocalName), QByteArray("old file"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    QVERIFY(!FDb->RemoteDatabaseAvailable());
    // No remote.vdl appears for the image and help targets, and no temporary file for any of them.
    QCOMPARE(FileNamesIn(DbFolder()), Sorted({LocalName, "vendreldigin.vdl"}));
}

// An empty expected text stands for a check that succeeds, so the same column decides the result
// and the reason.
void TestDatabaseServer::failedCheckSaysWhy_data() {
    QTest::addColumn<QString>("server"); // what the server folder holds
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QString>("expected"); // <url> stands for the database's address
    QTest::addColumn<bool>("prefixOnly");  // the transfer's own words follow

    QTest::newRow("synced") << "standard" << true << "" << false;
    QTest::newRow("checked") << "standard" << false << "" << false;
    QTest::newRow("no database") << "nothing" << false << "<url>: the server answered HTTP 404" << false;
    // 99 bytes is one short of the minimum, so the database is complete but refused, and the
    // reason gives the count.
    QTest::newRow("database too short")
        << "99 bytes" << false << "<url>: 99 bytes are too few for an update database" << false;
    QTest::newRow("error page as the database")
        << "error page" << false << "the server's database was refused" << false;
    QTest::newRow("image missing")
        << "no controller image" << true
        << "Controller image Firmware C001.02.004.hex: the server answered HTTP 404" << false;
    // The remote database is good here, yet the check still fails: without a readable local
    // database there is nothing to compare with.
    QTest::newRow("local database unreadable")
        << "standard, local with NUL" << false << "no local database could be read" << false;
    QTest::newRow("untrusted server") << "rogue" << false << "<url>: " << true;
    QTest::newRow("plain http address")
        << "http" << false << "the update server's address is not a usable https address" << false;
}

// A check that gives false keeps the first thing that failed, in words the log can show.
void TestDatabaseServer::failedCheckSaysWhy() {
    QFETCH(QString, server);
    QFETCH(bool, sync);
    QFETCH(QString, expected);
    QFETCH(bool, prefixOnly);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // The rogue server shares the root folder, so a good database lies behind it too and the
    // certificate is the only obstacle.
    if (server.startsWith("standard") || server == "no controller image" || server == "rogue")
        ServeStandardDatabase();
    if (server == "no controller image")
        QVERIFY(QFile::remove(ServerFolder() + ImageNames[0]));
    // Puts a NUL after each line feed. The length of 2 is needed because a plain string literal
    // would end at its NUL.
    if (server.endsWith("local with NUL"))
        WriteFile(FDb->LocalDbFilename(), QByteArray(OldLocalDatabase).replace('\n', QByteArray("\n\0", 2)));
    if (server == "99 bytes")
        WriteFile(ServerFolder() + "vendreldigin.vdl", DatabaseOfSize(99));
    if (server == "error page") {
        WriteFile(ServerFolder() + "vendreldigin.vdl", RemoteDatabase());
        FServer.SetControl({{"status", QJsonObject{{"/ZadIr/vendreldigin.vdl", 200}}}});
    }
    if (server == "rogue")
        FDb->SetUpdateBaseUrl(FRogueServer.BaseUrl());
    if (server == "http")
        FDb->SetUpdateBaseUrl("http://localhost/");
    // Built after the base address may have been changed, so the expected text names the server
    // the check really uses.
    const QString Url = FDb->VendrelUrl() + "vendreldigin.vdl";
    expected.replace("<url>", Url);

    QCOMPARE(FDb->CheckLatestSoftwareVersion(sync).Ok, expected.isEmpty());
    // For the untrusted server the words after the address come from the transfer itself, so the
    // test asks only that some follow.
    if (prefixOnly)
        QVERIFY2(FDb->LastCheckFailure().startsWith(expected) &&
                     FDb->LastCheckFailure().size() > expected.size(),
                 qPrintable(FDb->LastCheckFailure()));
    else
        QCOMPARE(FDb->LastCheckFailure(), expected);
}

// Trust needs both parts: a certificate issued for the host that was asked for, and an issuer that
// is known. Each refused row takes away one of them.
void TestDatabaseServer::certificatesAreChecked_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("extraCa");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted") << "localhost" << true << true;
    QTest::newRow("certificate for another host") << "otherhost" << true << false;
    QTest::newRow("untrusted CA") << "rogue" << true << false;
    // The same server as in the trusted row, but without the extra CA file its issuer is unknown
    // and the connection must fail.
    QTest::newRow("extra CA not given") << "localhost" << false << false;
}

void TestDatabaseServer::certificatesAreChecked() {
    QFETCH(QString, server);
    QFETCH(bool, extraCa);
    QFETCH(bool, trusted);
    ServeStandardDatabase();
    const THttpsTestServer& Server = server == "otherhost" ? FOtherHostServer
                                     : server == "rogue"   ? FRogueServer
                                                           : FServer;
    // Only the address changes; the content is the same on all three servers.
    FDb->SetUpdateBaseUrl(Server.BaseUrl());
    if (!extraCa)
        FDb->SetExtraCaCertificatesFile(QString());

    QCOMPARE(FDb->CheckLatestSoftwareVersion(false).Ok, trusted);
    QCOMPARE(FDb->RemoteDatabaseAvailable(), trusted);
    QCOMPARE(QFileInfo::exists(DbFolder() + "remote.vdl"), trusted);
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), trusted ? 2.1 : -1.0);

    const TVersionInfo Image = ListedImage();
    // The image download is tried separately, since certificates must be checked for direct
    // downloads as well as for the database.
    if (trusted) {
        QVERIFY(FDb->GetUpdate(Image));
    } else {
        // A failed connection raises an error for images and help, whereas the check above reports
        // it by giving false.
        QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->GetUpdate(Image));
        QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->DownloadNewHelp());
    }
    QCOMPARE(QFileInfo::exists(DbFolder() + Image.FullFilename()), trusted);
    QCOMPARE(QFileInfo::exists(DbFolder() + "help.pdf"), false);
}

// A file that adds no certificate is said in the log, and only the system's certificates count.
void TestDatabaseServer::extraCaFileWithoutCertificates() {
    ServeStandardDatabase();
    const QString Empty = FHome->filePath("empty.pem");
    // If the file could not be written, the test would be about a missing file instead of one
    // without certificates.
    QVERIFY(WriteFile(Empty, "not a certificate\n"));
    FDb->SetExtraCaCertificatesFile(Empty);
    // Fails because the test server's CA is not among the system's certificates, which shows that
    // the useless file does not switch the checking off.
    QVERIFY(!FDb->CheckLatestSoftwareVersion(false));
    QCOMPARE(FDb->LastRefusals(), QStringList{"No certificate found in the extra CA file " + Empty +
                                              ": only the system's certificates are trusted"});
}

// A path in the prefix is cut down to its last part, so "../../../../../escape" gives "escape
// C001.02.004.hex" and the sync succeeds. Separators in the version are not repaired: such an
// entry makes the sync fail.
void TestDatabaseServer::hostileNamesStayInFolder_data() {
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("synced");

    QTest::newRow("prefix climbing up")
        << QByteArray("../../../../../escape") << QByteArray("C001.02.004") << true;
    QTest::newRow("prefix climbing up, backslashes")
        << QByteArray("..\\..\\..\\..\\..\\escape") << QByteArray("C001.02.004") << true;
    QTest::newRow("absolute prefix") << QByteArray("/tmp/escape") << QByteArray("C001.02.004") << true;
    QTest::newRow("version suffix with a slash")
        << QByteArray("Firmware") << QByteArray("C001.02.004/../") << false;
    QTest::newRow("version suffix with backslashes")
        << QByteArray("Firmware") << QByteArray("C001.02.004\\..\\") << false;
    QTest::newRow("version dot-dot") << QByteArray("..") << QByteArray("C001.02.004/..") << false;
}

void TestDatabaseServer::hostileNamesStayInFolder() {
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, version);
    QFETCH(bool, synced);
    // Deep enough that five steps up still end inside the temporary home.
    NewDatabase(FHome->filePath("a/b/c/Vendrel"));
    const QByteArray Remote = "[PIC_FIRMWARE]\nVersion=" + version + "\nFilenamePrefix=" + prefix + "\n;" +
                              QByteArray(100, '-') + "\n";
    WriteFile(ServerFolder() + "vendreldigin.vdl", Remote);
    const QByteArray Image = ImageContent("escape C001.02.004.hex");
    // The image is served under the cleaned name, so the rows that may succeed can do so.
    WriteFile(ServerFolder() + "escape C001.02.004.hex", Image);
    // A second copy one folder higher, so a request that climbed out of the update folder would
    // find a file and not be hidden by a 404.
    WriteFile(FServerRoot + "/escape C001.02.004.hex", Image);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    const QString Tmp = QDir::tempPath() + "/escape C001.02.004.hex";
    // The file may already lie there from something else, so the test compares with the state
    // before instead of demanding that it is absent.
    const bool TmpExisted = QFileInfo::exists(Tmp);

    QCOMPARE(FDb->CheckLatestSoftwareVersion(true).Ok, synced);
    const QString Inside = QDir(FHome->path()).relativeFilePath(DbFolder());
    // Looks at all files below the home, so an escape to an unforeseen place is found as well.
    for (const QString& File : FilesBelow(FHome->path()))
        QVERIFY2(File.startsWith(Inside), qPrintable(File));
    QCOMPARE(QFileInfo::exists(Tmp), TmpExisted);
    if (synced)
        QCOMPARE(ReadFile(DbFolder() + "escape C001.02.004.hex"), Image);
    else
        QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
}

// A redirect is followed as long as it stays on https; one that leads to plain http would give up
// the encryption and must end the check.
void TestDatabaseServer::redirects_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("followed");
    QTest::newRow("https to https") << "https" << true;
    QTest::newRow("https to http") << "http" << false;
}

void TestDatabaseServer::redirects() {
    QFETCH(QString, scheme);
    QFETCH(bool, followed);
    // The database lies outside the usual update folder, so it can be reached only by way of the
    // redirect.
    WriteFile(FServerRoot + "/moved/vendreldigin.vdl", RemoteDatabase());
    const QString Target =
        QStringLiteral("%1://127.0.0.1:%2/moved/vendreldigin.vdl").arg(scheme).arg(FServer.Port());
    FServer.SetControl({{"redirect", QJsonObject{{"/ZadIr/vendreldigin.vdl", Target}}}});

    // When the redirect is refused, the check fails like any other failed transfer: no file and no
    // versions.
    QCOMPARE(FDb->CheckLatestSoftwareVersion(false).Ok, followed);
    QCOMPARE(QFileInfo::exists(DbFolder() + "remote.vdl"), followed);
    QCOMPARE(FDb->WebPicUpdateInfo()->VersionStr(), followed ? "C001.02.004" : "?000.00.000");
}

void TestDatabaseServer::stalledTransferTimesOut_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("database") << "database";
    QTest::newRow("image") << "image";
}

void TestDatabaseServer::stalledTransferTimesOut() {
    QFETCH(QString, target);
    ServeStandardDatabase();
    // Sets the limit to 1.5 seconds, so the test ends soon after the server stops sending.
    FDb->SetTransferTimeoutMs(1500);
    const QString Path = target == "database" ? "/ZadIr/vendreldigin.vdl" : "/ZadIr/" + ImageNames[0];
    FServer.SetControl({{"stall", QJsonArray{Path}}});

    const TVersionInfo Image = ListedImage();
    // The same stall shows in two ways: the check gives false, while the direct image download
    // raises an error.
    if (target == "database")
        QVERIFY(!FDb->CheckLatestSoftwareVersion(false));
    else
        QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->GetUpdate(Image));
    QVERIFY(!QFileInfo::exists(DbFolder() + "remote.vdl"));
    QVERIFY(!QFileInfo::exists(DbFolder() + ImageNames[0]));
}

void TestDatabaseServer::nestedCheck_data() {
    QTest::addColumn<bool>("outerDownload");
    QTest::addColumn<bool>("innerSwitchesModel");
    QTest::newRow("check inside check") << false << false;
    QTest::newRow("check inside sync") << true << false;
    QTest::newRow("other model inside check") << false << true;
}

// A check may be started while another one waits for the network. With the same model both
// succeed; if the inner one switches the model, the outer one is superseded and gives false.
void TestDatabaseServer::nestedCheck() {
    QFETCH(bool, outerDownload);
    QFETCH(bool, innerSwitchesModel);
    ServeStandardDatabase();
    // A different controller version marks the other model's database, so the records show which
    // of the two was read last.
    QByteArray Durnic = RemoteDatabase();
    Durnic.replace("C001.02.004", "C009.00.000");
    WriteFile(ServerFolder(mdDurnic) + "vendreldigin.vdl", Durnic);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    // The timer fires in the first wait of the outer check, as a handler of the window would.
    bool OuterRunning = false;
    bool InnerRanDuringOuter = false;
    bool InnerResult = false;
    QTimer::singleShot(0, [&] {
        // Notes whether the outer check was still running. Without this the inner check could run
        // at another time and the test would pass without any nesting.
        InnerRanDuringOuter = OuterRunning;
        if (innerSwitchesModel)
            FDb->SetVendrelDevice(mdDurnic);
        InnerResult = FDb->CheckLatestSoftwareVersion(false).Ok;
    });
    OuterRunning = true;
    const bool OuterResult = FDb->CheckLatestSoftwareVersion(outerDownload).Ok;
    OuterRunning = false;

    QVERIFY(InnerRanDuringOuter);
    QVERIFY(InnerResult);
    QCOMPARE(OuterResult, !innerSwitchesModel);
    // The records hold the inner check's result; the superseded outer check must not clear or
    // overwrite them.
    QVERIFY(FDb->RemoteDatabaseAvailable());
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), 2.1);
    QCOMPARE(FDb->WebPicUpdateInfo()->VersionStr(), innerSwitchesModel ? "C009.00.000" : "C001.02.004");
    // The sync must carry on after the interruption and still bring all images and the new local
    // database.
    if (outerDownload) {
        for (const QString& Name : ImageNames)
            QCOMPARE(ReadFile(DbFolder() + Name), ImageContent(Name));
        QVERIFY(ReadFile(FDb->LocalDbFilename()).startsWith(RemoteDatabase()));
    }
    if (innerSwitchesModel) {
        // The superseded check wrote nothing for the model it started with.
        const QString UnknownFolder = FHome->filePath("Documents/Vendrel/ZadIr/");
        QCOMPARE(FileNamesIn(UnknownFolder), QStringList{"vendreldigin.vdl"});
        QCOMPARE(ReadFile(UnknownFolder + "vendreldigin.vdl"), OldLocalDatabase);
    }
}

void TestDatabaseServer::destroyedDuringCheck() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // Taken beforehand, because FDb is empty once the timer has run while the call on the object
    // is still in progress.
    TUpdateFirwmareVersion* Db = FDb.get();
    // The owner may go away inside a wait; the check must not touch the freed object.
    QTimer::singleShot(0, [this] { FDb.reset(); });
    // A sync is used because it has the most left to do after its first wait. It must notice that
    // the object is gone and give false.
    QVERIFY(!Db->CheckLatestSoftwareVersion(true));
    // The timer can fire only inside the check's wait, so an empty pointer proves that the object
    // went away during the call.
    QVERIFY(!FDb);
}

// A check of the same model that fails inside a sync's image wait has its own reason; the sync keeps
// the reason it failed for.
void TestDatabaseServer::nestedFailureLeavesTheOuterReason() {
    ServeStandardDatabase();
    // The second image is missing, so the sync has a failure of its own, which comes after the
    // nested check.
    QVERIFY(QFile::remove(ServerFolder() + ImageNames[1]));
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // Slows the first image down, so that its transfer is still running when the nested check
    // starts.
    FServer.SetControl({{"drip", QJsonObject{{"/ZadIr/" + ImageNames[0], 2}}}});
    bool Nested = false;
    bool InnerResult = true;
    QString InnerReason;
    FDb->SetTransferProgress([&](const QString& Name, qint64, qint64) {
        // The callback comes many times per download, and during the nested check too. The flag
        // lets the first controller image report start the check once.
        if (Nested || !Name.contains("C001"))
            return;
        Nested = true;
        // Started from the event loop and not from within the callback, so the check runs inside
        // the image's wait as another event handler would.
        QTimer::singleShot(0, [&] {
            // The drip is given again next to the 503, so the setting for the image under way
            // stays in force while the database starts to fail.
            FServer.SetControl({{"status", QJsonObject{{"/ZadIr/vendreldigin.vdl", 503}}},
                                {"drip", QJsonObject{{"/ZadIr/" + ImageNames[0], 2}}}});
            InnerResult = FDb->CheckLatestSoftwareVersion(false).Ok;
            // Read at once, before the outer sync goes on and its own reason takes the place of
            // this one.
            InnerReason = FDb->LastCheckFailure();
            // Clears the settings, so the rest of the sync meets a normal server and fails only
            // over the missing image.
            FServer.SetControl(QJsonObject());
        });
    });
    QVERIFY(!FDb->CheckLatestSoftwareVersion(true));
    QVERIFY(Nested);
    QVERIFY(!InnerResult);
    QVERIFY2(InnerReason.endsWith("vendreldigin.vdl: the server answered HTTP 503"), qPrintable(InnerReason));
    // The missing second image must be named, not the 503 that the nested check met in between.
    QCOMPARE(FDb->LastCheckFailure(),
             QString("DSP image " + ImageNames[1] + ": the server answered HTTP 404"));
}

void TestDatabaseServer::refusedFetchAfterOwnerGone_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("image") << "image";
    QTest::newRow("help") << "help";
}

// The owner goes away while a download waits and the server then refuses the file: nothing of the
// gone object may be touched (the sanitizer tells).
void TestDatabaseServer::refusedFetchAfterOwnerGone() {
    QFETCH(QString, target);
    // The raw pointer starts the call; FDb is emptied by the timer while the download waits.
    TUpdateFirwmareVersion* Db = FDb.get();
    QTimer::singleShot(0, [this] { FDb.reset(); });
    // Neither file has been put on the server, so the refusal arrives after the object is gone and
    // must still come back as a plain failure.
    QVERIFY(!(target == "help" ? Db->DownloadNewHelp() : Db->GetUpdate(ListedImage())));
    QVERIFY(!FDb);
}

// An extra CA file without certificates is told even when a check started inside the wait of the
// one that found it out.
void TestDatabaseServer::caProblemToldDespiteNestedCheck() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    const QString Empty = FHome->filePath("empty.pem");
    WriteFile(Empty, "not a certificate\n");
    FDb->SetExtraCaCertificatesFile(Empty);
    // Collects the refusals of both checks, since it does not matter which of them tells of the
    // file, only that one does.
    QStringList Told;
    QTimer::singleShot(0, [&] {
        // The results of the checks are left unused: without a valid extra CA the server is not
        // trusted, and the message is what counts here.
        FDb->CheckLatestSoftwareVersion(false);
        Told << FDb->LastRefusals();
    });
    FDb->CheckLatestSoftwareVersion(false);
    Told << FDb->LastRefusals();
    QVERIFY2(!Told.filter("extra CA file").isEmpty(), qPrintable(Told.join('\n')));
    // Once told, a later check does not tell it again.
    FDb->CheckLatestSoftwareVersion(false);
    // The useless file is still set, so silence here means that the problem was remembered as told
    // and not that it went away.
    QCOMPARE(FDb->LastRefusals().filter("extra CA file"), QStringList());
}

// --- Last: once the application has been told to quit, no later event loop runs. ---

void TestDatabaseServer::quitEndsRunningTransfer() {
    const TVersionInfo Image = ListedImage();
    // The server holds the answer back, so the download cannot finish by itself before the quit
    // arrives.
    FServer.SetControl({{"stall", QJsonArray{"/ZadIr/" + Image.FullFilename()}}});
    // The 200 ms let the transfer get into its wait first, so the quit meets a running event loop.
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    // The quit must end the wait with an error; a download that waited on would keep the program
    // from closing.
    QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->GetUpdate(Image));
    QVERIFY(!QFileInfo::exists(DbFolder() + Image.FullFilename()));
}

// Runs on a core application without a window system, which is enough for the event loop, timers
// and network. The include after it brings in the meta-object code, needed because the class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestDatabaseServer)
#include "test_databaseserver.moc"
