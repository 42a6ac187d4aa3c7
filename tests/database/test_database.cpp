/*
 * Drives TUpdateFirwmareVersion from outside: it reads and rewrites database files, checks and
 * syncs against local HTTPS servers, and imports firmware images. Tests write inputs with
 * WriteFile into the server folder or a temporary home, call the database object in FDb, then
 * compare return values, records, file bytes and the requests the server noted. The servers, the
 * certificates and two environment variables are set up once, and the database objects are built
 * after that; server folder, home and object are renewed before every test row. Control settings
 * on FServer make it redirect, stall, break off or send error pages. The quit test has to run
 * last, because no event loop works after it.
 */
#include "FileFixtures.h"
#include "HttpsTestServer.h"

#include "database/SizeLimits.h"
#include "database/UpdateDatabase.h"
#include "log/KvoLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Handed to every database object as the program's own version. A check that makes no transfer at
// all reports this number as the web version, which firstRunWithoutServer tells apart from the
// -1.0 of a failed transfer.
constexpr double OwnVersion = 2.017;

// Every file below Folder, relative to it.
QStringList FilesBelow(const QString& Folder) {
    // Hidden and System entries are listed too, so a leftover dot file, a FIFO or a dangling link
    // would show up as well. The order in which the iterator visits entries is not fixed, hence
    // the sort: callers compare two listings for equality.
    QStringList Files;
    QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (It.hasNext())
        Files << QDir(Folder).relativeFilePath(It.next());
    Files.sort();
    return Files;
}

// Looks at the one folder only, not below it. Hidden names are included so that a temporary file
// with a leading dot cannot escape the checks that a refused or finished transfer leaves nothing
// behind.
QStringList FileNamesIn(const QString& Folder) {
    QStringList Names = QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    Names.sort();
    return Names;
}

// Takes the list by value, so the caller's copy keeps its order. It sorts the way FileNamesIn
// does, which lets a test write its expected names in any order and still compare whole lists.
QStringList Sorted(QStringList List) {
    List.sort();
    return List;
}

// The old local database that the server's newer one replaces.
const QByteArray OldLocalDatabase = "[PROGRAMMER]\n"
                                    "CurrentHelpVersion=3\n"
                                    "[ZADIR_UPDATE]\n"
                                    "Version=B001.00.000\n"
                                    "ShortVersion=1\n"
                                    "[PIC_FIRMWARE]\n"
                                    "Version=C001.02.003\n"
                                    "FilenamePrefix=Firmware\n"
                                    "[DSP_FIRMWARE]\n"
                                    "Version=D002.10.044\n"
                                    "FilenamePrefix=Firmware\n";

// The two PWMDAC sections carry no FilenamePrefix on purpose of the expected names: their images
// in ImageNames begin with the default prefix "Firmware". Changing a version or prefix here means
// changing ImageNames as well, since ServeStandardDatabase puts files under those names and a sync
// asks for the names the database yields. The text is far longer than the 100 bytes a downloaded
// database needs to be accepted.
QByteArray RemoteDatabase(const QByteArray& HelpVersion = "3") {
    return "[PROGRAMMER]\n"
           "Version=2.1\n"
           "CurrentHelpVersion=" +
           HelpVersion +
           "\n"
           "[ZADIR_UPDATE]\n"
           "Version=B002.00.000\n"
           "ShortVersion=2\n"
           "InfoTitle=Bundle 2\n"
           "InfoLines=2\n"
           "Info1=First line\n"
           "Info2=Second line\n"
           "[PIC_FIRMWARE]\n"
           "Version=C001.02.004\n"
           "FilenamePrefix=Firmware\n"
           "[DSP_FIRMWARE]\n"
           "Version=D002.10.045\n"
           "FilenamePrefix=Firmware\n"
           "[XMOS_FIRMWARE]\n"
           "Version=X001.00.007b\n"
           "FilenamePrefix=My Build\n"
           "[PWMDAC_PIC_FIRMWARE]\n"
           "Version=P001.00.001\n"
           "[PWMDAC_DSP_FIRMWARE]\n"
           "Version=W001.00.002\n";
}

// The images that RemoteDatabase lists, in sync order, each with a content of its own.
const QStringList ImageNames = {"Firmware C001.02.004.hex", "Firmware D002.10.045.hex",
                                "My Build X001.00.007b.hex", "Firmware P001.00.001.hex",
                                "Firmware W001.00.002.hex"};

// One Intel HEX record line with its checksum.
QByteArray HexLine(uint8_t Type, uint16_t Address, const QByteArray& Data) {
    // The record is built in binary first and turned into text at the end: count, address high
    // byte, address low byte, type, data, checksum. For example, HexLine(1, 0, {}) collects 00 00
    // 00 01, gets the checksum FF and returns ":00000001FF" with a line feed.
    QByteArray Bytes;
    // The count field is one byte, so Data may hold at most 255 bytes. ImportImage stays far below
    // that with 16 bytes per record.
    Bytes.append(static_cast<char>(Data.size()));
    Bytes.append(static_cast<char>(Address >> 8));
    Bytes.append(static_cast<char>(Address & 0xFF));
    Bytes.append(static_cast<char>(Type));
    Bytes.append(Data);
    uint8_t Sum = 0;
    for (char Byte : Bytes)
        Sum = static_cast<uint8_t>(Sum + static_cast<uint8_t>(Byte));
    // The checksum is the two's complement of the sum, which makes all bytes of the record add up
    // to 0 modulo 256. For the DSP's address record 02 00 00 04 00 01 the sum is 07 and the
    // checksum F9.
    Bytes.append(static_cast<char>(-Sum));
    return ':' + Bytes.toHex().toUpper() + '\n';
}

// An image that passes the import's check for the target of Letter: the DSP's lies from 0x10000,
// the controller's from 0x1000, the others' from 0. Build tells images apart.
QByteArray ImportImage(char Letter, const QByteArray& Build) {
    // A type 4 record sets the upper 16 bits of the addresses that follow. With 0001 the DSP's
    // data offset 0x0000 means 0x10000; with 0000 the offsets of the other targets are the
    // addresses themselves.
    QByteArray Image = HexLine(4, 0, QByteArray::fromHex(Letter == 'D' ? "0001" : "0000"));
    const uint16_t Start = Letter == 'C' ? 0x1000 : 0x0000;
    // A controller image gives the whole first application page, which the signing needs.
    const QByteArray Data = Letter == 'C' ? Build.leftJustified(32, '\0') : Build;
    // Splits the data into records of 16 bytes, the last one shorter. Forty bytes give records of
    // 16, 16 and 8, so the image has five lines with the address and end records; the tests that
    // expect a line number in an error text rely on this layout. Start + At must stay below
    // 0x10000, because the upper address half is written only once.
    for (int At = 0; At < Data.size(); At += 16)
        Image += HexLine(0, static_cast<uint16_t>(Start + At), Data.mid(At, 16));
    return Image + HexLine(1, 0, {});
}

// A valid image for the target that the name's version letter gives, with a content of its own.
QByteArray ImageContent(const QString& Name) {
    // The version is whatever follows the last blank: "My Build X001.00.007b.hex" gives
    // "X001.00.007b.hex" and so the letter X. Name must not be empty or end in a blank, since
    // at(0) needs a character. The name itself becomes the image data, which is what makes each
    // image differ.
    const QString Version = Name.section(QLatin1Char(' '), -1);
    return ImportImage(Version.at(0).toLatin1(), Name.toUtf8());
}

// A database of exactly Size bytes whose controller entry is C001.02.004.
QByteArray DatabaseOfSize(int Size) {
    // The two fixed lines take 35 bytes and the semicolon and line feed of the filler two more, so
    // Size must be at least 37. For 99 the filler gets 99 - 35 - 2 = 62 characters. It stands in a
    // comment line and therefore changes no record.
    QByteArray Data = "[PIC_FIRMWARE]\nVersion=C001.02.004\n";
    Data += ";" + QByteArray(Size - Data.size() - 2, 'x') + "\n";
    return Data;
}

// Joins the two fields of a record that an import writes, so that one comparison covers both, as
// in "X001.00.007b|My Build".
QString Describe(const TVersionInfo& Info) {
    return Info.VersionStr() + QLatin1Char('|') + Info.FilenamePrefix();
}

// A model's folder lies between the base and "ZadIr/", on the disk and on the server alike. The
// unknown model has none, so its files lie directly in the base's ZadIr folder.
QString ModelFolderOf(TVendrelDevice Model) {
    return Model == mdPelvar   ? QStringLiteral("Pelvar/")
           : Model == mdDurnic ? QStringLiteral("Durnic/")
                               : QString();
}

} // namespace

// Qt Test finds the private slots by name and runs them in the order declared. A slot ending in
// _data fills the table for the test of the same name, and init() and cleanup() run around every
// row of it. Table slots run after initTestCase(), so they may ask the running server for its
// address. A new test needs its declaration here, and it belongs before quitEndsRunningTransfer().
class TestUpdateDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The database file.
    void readVersions_data();
    void readVersions();
    void readVersionsOfMissingFileKeepsRecords();
    void databaseFileSizeLimit_data();
    void databaseFileSizeLimit();
    void decimalNumbersReadWithEitherSeparator_data();
    void decimalNumbersReadWithEitherSeparator();
    void helpVersionWrittenInLocaleForm_data();
    void helpVersionWrittenInLocaleForm();
    void rewriteKeepsLinesAndEncoding_data();
    void rewriteKeepsLinesAndEncoding();
    void rewriteOfUnusualLayouts_data();
    void rewriteOfUnusualLayouts();
    void writesKeepOtherSectionsAndKeys_data();
    void writesKeepOtherSectionsAndKeys();
    void modelSelectsFolderAndServerFolder_data();
    void modelSelectsFolderAndServerFolder();
    void folderThatCannotBeCreatedRaises();
    void withoutDatabaseFolder();
    void saveLogToFile();

    // The update server.
    void firstRunWithoutServer_data();
    void firstRunWithoutServer();
    void databaseSizeLimit_data();
    void databaseSizeLimit();
    void oversizedDownloadsAreRefused_data();
    void oversizedDownloadsAreRefused();
    void oversizedLocalDatabaseCountsAsNone();
    void unreadableLocalDatabaseCountsAsNone_data();
    void unreadableLocalDatabaseCountsAsNone();
    void remoteDatabaseWithNulReplacesNothing();
    void linksInTheFolderAreRefused_data();
    void linksInTheFolderAreRefused();
    void fullDiskKeepsOldFiles();
    void checkWithoutDownload();
    void syncReplacesLocalDatabase();
    void syncWithOnlyUnknownEntries();
    void brokenConnectionDuringXmosImage();
    void helpDocumentRules_data();
    void helpDocumentRules();
    void imagesThatAreNoImagesAreRefused_data();
    void imagesThatAreNoImagesAreRefused();
    void requestedNamesArePercentEncoded_data();
    void requestedNamesArePercentEncoded();
    void errorPagesReplaceNothing_data();
    void errorPagesReplaceNothing();
    void certificatesAreChecked_data();
    void certificatesAreChecked();
    void hostileNamesStayInFolder_data();
    void hostileNamesStayInFolder();
    void redirects_data();
    void redirects();
    void stalledTransferTimesOut_data();
    void stalledTransferTimesOut();
    void nestedCheck_data();
    void nestedCheck();
    void destroyedDuringCheck();
    void transferProgress_data();
    void transferProgress();

    // Import.
    void import_data();
    void import();
    void importTwiceReplacesCopy();
    void importFromDatabaseFolder();
    void importedNameCannotAddKeys();

    // Last: once the application has been told to quit, no later event loop runs.
    void quitEndsRunningTransfer();

private:
    // Asks the current object each time, so the answer follows NewDatabase() and
    // SetVendrelDevice(). The path ends in a slash, and callers append a bare file name. FDb must
    // not be null.
    QString DbFolder() const { return FDb->VendrelDatabasePath(); }
    // The folder on disk behind the server's path "/ZadIr/", or "/Durnic/ZadIr/" for that model.
    // FServerRoot has no slash at its end, so one is added here.
    QString ServerFolder(TVendrelDevice Model = mdUnknown) const {
        return FServerRoot + QLatin1Char('/') + ModelFolderOf(Model) + QStringLiteral("ZadIr/");
    }
    void ServeStandardDatabase(const QByteArray& HelpVersion = "3");
    int CountRequests(const QString& Needle) const;
    // The body bytes that the server wrote for its one "huge" answer, -1 until it has finished.
    qint64 SentBytes() const;
    // Replaces the object in FDb by one that works below Base; hostileNamesStayInFolder uses it to
    // move the database deeper into the home.
    void NewDatabase(const QString& Base);

    // Holds the certificates, the served files and the server logs for the whole run. As the first
    // member it is destroyed last, after the servers that read from it.
    QTemporaryDir FWork;
    TTestPki FPki;
    // The server nearly every test talks to. It is the only one of the three whose control
    // settings and request list the tests use; the other two exist for certificatesAreChecked.
    THttpsTestServer FServer;
    // Serves the same folder as FServer, but with the certificate made out for another host name,
    // so only the name check can turn it down.
    THttpsTestServer FOtherHostServer;
    // Serves the same folder again, with a certificate that the CA given to the program did not
    // issue.
    THttpsTestServer FRogueServer;
    QString FServerRoot;
    // The home of the current test. It is declared before FDb, so the database object goes first
    // on destruction too, as cleanup() does it.
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<TUpdateFirwmareVersion> FDb;
    // The default locale as it was before the test, because several tests set another one and the
    // setting is global to the process.
    QLocale FSavedLocale;
};

// The order matters: the certificates have to exist before a server can start with them, and the
// server has to run before its address, with the port, can be put into the environment. Helpers
// return an empty string on success and the reason otherwise, which QVERIFY2 then prints.
void TestUpdateDatabase::initTestCase() {
    QVERIFY(FWork.isValid());
    // Requests go straight to 127.0.0.1, whatever proxy the machine has configured.
    for (const char* Name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(Name);

    const QString PkiFolder = FWork.filePath(QStringLiteral("pki"));
    QVERIFY(QDir().mkpath(PkiFolder));
    const QString PkiError = FPki.Create(PkiFolder);
    QVERIFY2(PkiError.isEmpty(), qPrintable(PkiError));

    // All three servers share this one folder. init() empties it between tests while the servers
    // keep running, so it is the path that must stay the same, not the folder's content.
    FServerRoot = FWork.filePath(QStringLiteral("server"));
    QVERIFY(QDir().mkpath(FServerRoot));
    const QString LogFolder = FWork.path();
    QString Error =
        FServer.Start(FServerRoot, FPki.CertFile("localhost"), FPki.KeyFile("localhost"), LogFolder);
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    Error =
        FOtherHostServer.Start(FServerRoot, FPki.CertFile("otherhost"), FPki.KeyFile("otherhost"), LogFolder);
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    Error = FRogueServer.Start(FServerRoot, FPki.CertFile("rogue"), FPki.KeyFile("rogue"), LogFolder);
    QVERIFY2(Error.isEmpty(), qPrintable(Error));

    // The program learns server and CA the way a user configures them.
    qputenv("VENDREL_UPDATE_URL", FServer.BaseUrl().toUtf8());
    // The path is passed in the encoding of the file system, not as UTF-8 in every case. Both
    // variables have to be set before init() builds the first database object.
    qputenv("VENDREL_EXTRA_CA_CERTS", QFile::encodeName(FPki.CaFile()));
}

void TestUpdateDatabase::cleanupTestCase() {
    FServer.Stop();
    FOtherHostServer.Stop();
    FRogueServer.Stop();
}

void TestUpdateDatabase::init() {
    // Saved before anything that can fail, because cleanup() restores it in any case.
    FSavedLocale = QLocale();
    // Removes what the previous test served, including model folders and redirect targets, and
    // then makes the same folder again for the servers that still point at it.
    QDir(FServerRoot).removeRecursively();
    QVERIFY(QDir().mkpath(FServerRoot));
    // Special answers ordered by an earlier test must not carry over, and the list of requests has
    // to start empty: tests compare it with an empty list or count its lines.
    FServer.SetControl(QJsonObject());
    FServer.ClearRequests();
    FHome = std::make_unique<QTemporaryDir>();
    QVERIFY(FHome->isValid());
    // Comes last, since the object works below the new home. The folder named here is the base;
    // the unknown model's files go to "ZadIr/" below it.
    NewDatabase(FHome->filePath(QStringLiteral("Documents/Vendrel/")));
}

void TestUpdateDatabase::cleanup() {
    // The object goes before its folder, so it never outlives the files it works on. In
    // destroyedDuringCheck the pointer is already null here, which reset() accepts.
    FDb.reset();
    FHome.reset();
    QLocale::setDefault(FSavedLocale);
}

void TestUpdateDatabase::NewDatabase(const QString& Base) {
    // The new object is complete before the old one is destroyed, so for a moment both exist. If
    // the constructor throws, FDb keeps the old object.
    FDb = std::make_unique<TUpdateFirwmareVersion>(nullptr, Base, OwnVersion);
}

// Fills only the folder of the unknown model. No help document is put there: a test that needs one
// writes help.pdf itself, and without it the server answers a request for help with an error that
// does not fail the check.
void TestUpdateDatabase::ServeStandardDatabase(const QByteArray& HelpVersion) {
    WriteFile(ServerFolder() + "vendreldigin.vdl", RemoteDatabase(HelpVersion));
    for (const QString& Name : ImageNames)
        WriteFile(ServerFolder() + Name, ImageContent(Name));
}

// Counts the request lines that contain Needle anywhere, so ".hex" counts every request for an
// image, while "GET /ZadIr/help.pdf" leaves out HEAD requests. Names appear in the list as they
// were sent, with %20 for a blank.
int TestUpdateDatabase::CountRequests(const QString& Needle) const {
    int Count = 0;
    for (const QString& Line : FServer.Requests())
        Count += Line.contains(Needle) ? 1 : 0;
    return Count;
}

// The number is the last blank-separated word of the first line that starts with "SENT ". While
// there is no such line the answer is -1, so a caller has to poll, as oversizedDownloadsAreRefused
// does.
qint64 TestUpdateDatabase::SentBytes() const {
    for (const QString& Line : FServer.Requests())
        if (Line.startsWith(QLatin1String("SENT ")))
            return Line.section(QLatin1Char(' '), -1).toLongLong();
    return -1;
}

// --- The database file ---

void TestUpdateDatabase::readVersions_data() {
    // Each row is a whole database file and what one record must hold after reading it. The
    // defaults that recur are the version ?000.00.000, the short version 0, the prefix Firmware,
    // an empty title and no lines.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("record"); // "bundle" or "pic"
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("shortVersion");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");

    const QStringList None;
    QTest::newRow("empty sections") << QByteArray("[ZADIR_UPDATE]\n[PIC_FIRMWARE]\n") << "bundle"
                                    << "?000.00.000" << 0 << "Firmware"
                                    << "" << None;
    QTest::newRow("missing prefix") << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n") << "pic"
                                    << "C001.02.003" << 0 << "Firmware"
                                    << "" << None;
    QTest::newRow("version without ShortVersion")
        << QByteArray("[ZADIR_UPDATE]\nVersion=B001.02.003\n") << "bundle"
        << "B001.02.003" << 0 << "Firmware"
        << "" << None;
    // The short version keeps only the low eight bits: 300 - 256 = 44. The file is not rejected
    // for it.
    QTest::newRow("ShortVersion 300")
        << QByteArray("[ZADIR_UPDATE]\nVersion=B001.02.003\nShortVersion=300\n") << "bundle"
        << "B001.02.003" << 44 << "Firmware"
        << "" << None;
    // A number followed by letters counts as no number at all; the result is 0, not 12.
    QTest::newRow("ShortVersion not a number")
        << QByteArray("[ZADIR_UPDATE]\nVersion=B001.02.003\nShortVersion=12abc\n") << "bundle"
        << "B001.02.003" << 0 << "Firmware"
        << "" << None;
    // The count decides how many lines there are. The missing Info2 becomes an empty line in the
    // middle, so that Info3 keeps its place as the third.
    QTest::newRow("InfoLines 3, Info2 missing")
        << QByteArray("[PIC_FIRMWARE]\nInfoTitle=Notes\nInfoLines=3\nInfo1=a\nInfo3=c\n") << "pic"
        << "?000.00.000" << 0 << "Firmware"
        << "Notes" << QStringList{"a", "", "c"};
    // Zero, a negative count and a word instead of a number all lead to no lines, even though
    // Info1 is there.
    QTest::newRow("InfoLines 0") << QByteArray("[PIC_FIRMWARE]\nInfoLines=0\nInfo1=a\n") << "pic"
                                 << "?000.00.000" << 0 << "Firmware"
                                 << "" << None;
    QTest::newRow("InfoLines negative") << QByteArray("[PIC_FIRMWARE]\nInfoLines=-2\nInfo1=a\n") << "pic"
                                        << "?000.00.000" << 0 << "Firmware"
                                        << "" << None;
    QTest::newRow("InfoLines not a number") << QByteArray("[PIC_FIRMWARE]\nInfoLines=two\nInfo1=a\n") << "pic"
                                            << "?000.00.000" << 0 << "Firmware"
                                            << "" << None;
    // Info2 exists, but the count of 1 ends the reading before it.
    QTest::newRow("lines beyond InfoLines")
        << QByteArray("[ZADIR_UPDATE]\nInfoLines=1\nInfo1=a\nInfo2=b\n") << "bundle"
        << "?000.00.000" << 0 << "Firmware"
        << "" << QStringList{"a"};
    // Only the first '=' of a line separates key and value; further ones, quotes, commas,
    // semicolons and brackets belong to the value. The literals are split after \x9f because a hex
    // escape in C++ takes every hex digit that follows, and the "e" of the word is one.
    QTest::newRow("release notes kept whole")
        << QByteArray("[ZADIR_UPDATE]\nInfoTitle=Title = \"2.0\", final\nInfoLines=2\n"
                      "Info1=Fix: a,b = \"c\"; 'd' [e]\nInfo2=Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x89\xa4 5 \xe2\x82\xac\n")
        << "bundle"
        << "?000.00.000" << 0 << "Firmware"
        << "Title = \"2.0\", final"
        << QStringList{"Fix: a,b = \"c\"; 'd' [e]", QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                                      "e \xe2\x89\xa4 5 \xe2\x82\xac")};
    // F6 and DF are not valid UTF-8 here, so the file is read as Latin-1 and yields the same word
    // as the UTF-8 row above.
    QTest::newRow("single-byte file") << QByteArray("[ZADIR_UPDATE]\nInfoLines=1\nInfo1=Gr\xf6\xdf"
                                                    "e\n")
                                      << "bundle"
                                      << "?000.00.000" << 0 << "Firmware"
                                      << ""
                                      << QStringList{QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                                       "e")};
    // The prefix is cut at its dot, so "DSP fw 1.5" reads as "DSP fw 1".
    QTest::newRow("prefix with a dot")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\nFilenamePrefix=DSP fw 1.5\n") << "pic"
        << "C001.02.003" << 0 << "DSP fw 1"
        << "" << None;
    QTest::newRow("names in other case")
        << QByteArray("[pic_firmware]\nversion=C001.02.003\nfilenameprefix=Mine\n") << "pic"
        << "C001.02.003" << 0 << "Mine"
        << "" << None;
    // A version that does not fit the layout keeps its letter but loses its numbers: C01.2.3
    // becomes C000.00.000, unlike a missing version, which has '?' as its letter.
    QTest::newRow("bad version layout") << QByteArray("[PIC_FIRMWARE]\nVersion=C01.2.3\n") << "pic"
                                        << "C000.00.000" << 0 << "Firmware"
                                        << "" << None;
}

// Reads one file into six records that already hold other values and checks the one the row names.
// This catches a reader that only sets what it finds and leaves the rest.
void TestUpdateDatabase::readVersions() {
    QFETCH(QByteArray, content);
    QFETCH(QString, record);
    QFETCH(QString, version);
    QFETCH(int, shortVersion);
    QFETCH(QString, prefix);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);

    const QString Path = DbFolder() + "test.vdl";
    WriteFile(Path, content);
    // Records with content of their own, so that a field the reader fails to reset shows.
    TVersionInfo Records[6];
    for (TVersionInfo& Info : Records) {
        Info.SetVersion("X009.09.009zz");
        Info.SetFilenamePrefix("Stale");
        Info.SetShortVersion(7);
        Info.SetInfoTitle("Stale title");
        Info.AddInfoLine("stale");
    }
    // The order of the six records is fixed throughout: bundle, controller, DSP, XMOS, PWM DAC
    // controller, PWM DAC DSP. The last argument is true wherever a test looks at
    // CurrentHelpVersion() afterwards, since that read also takes over the help version.
    QVERIFY(FDb->ReadVersions(Path, Records[0], Records[1], Records[2], Records[3], Records[4], Records[5],
                              false));

    // Any row that does not say "bundle" is checked against the controller's record.
    const TVersionInfo& Info = record == "bundle" ? Records[0] : Records[1];
    QCOMPARE(Info.VersionStr(), version);
    QCOMPARE(int(Info.ShortVersion()), shortVersion);
    QCOMPARE(Info.FilenamePrefix(), prefix);
    QCOMPARE(Info.InfoTitle(), title);
    QCOMPARE(Info.InfoLines(), lines);
    // Sections the file does not have read as defaults.
    QCOMPARE(Records[5].VersionStr(), QStringLiteral("?000.00.000"));
    QCOMPARE(Records[5].InfoLines(), QStringList());
}

// Tells two cases apart: with no file the call returns false and the records stay as they were,
// while a file that lacks a section, as in readVersions, resets that section's record to defaults.
void TestUpdateDatabase::readVersionsOfMissingFileKeepsRecords() {
    TVersionInfo Records[6];
    Records[1].SetVersion("C001.02.003");
    QVERIFY(!FDb->ReadVersions(DbFolder() + "missing.vdl", Records[0], Records[1], Records[2], Records[3],
                               Records[4], Records[5], true));
    QCOMPARE(Records[1].VersionStr(), QStringLiteral("C001.02.003"));

    // A count far beyond any release note is bounded instead of read line by line.
    WriteFile(DbFolder() + "huge.vdl", "[ZADIR_UPDATE]\nInfoLines=2147483647\nInfo1=a\n");
    // The count of 2147483647 is cut to 1000 lines. The file has only Info1, so the first line is
    // "a" and the other 999 stand for keys that are not there.
    QVERIFY(FDb->ReadVersions(DbFolder() + "huge.vdl", Records[0], Records[1], Records[2], Records[3],
                              Records[4], Records[5], false));
    QCOMPARE(Records[0].InfoLines().size(), 1000);
    QCOMPARE(Records[0].InfoLines().first(), QStringLiteral("a"));
}

void TestUpdateDatabase::databaseFileSizeLimit_data() {
    QTest::addColumn<QByteArray>("content"); // "<device>": a device that never ends
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<int>("noteLength"); // of the controller's one release-note line

    // Ends in the middle of the Info1 line, so that whatever a row appends becomes the text of the
    // note. It is 53 bytes long.
    const QByteArray Pic = "[PIC_FIRMWARE]\nVersion=C001.02.003\nInfoLines=1\nInfo1=";
    // Pads the note with x and adds the line feed, so the file has exactly Size bytes. At the
    // limit of 1048576 bytes the note is 1048576 - 53 - 1 = 1048522 characters long, the length
    // that row expects.
    const auto WithLine = [&Pic](qsizetype Size) {
        return Pic + QByteArray(Size - Pic.size() - 1, 'x') + '\n';
    };
    QTest::newRow("line of 10 MB") << WithLine(10'000'000) << false << "" << 0;
    QTest::newRow("one byte over the limit") << WithLine(MaxDatabaseSize + 1) << false << "" << 0;
    QTest::newRow("endless device") << QByteArray("<device>") << false << "" << 0;
    QTest::newRow("one line filling the limit")
        << WithLine(MaxDatabaseSize) << true << "?000.00.000" << int(MaxDatabaseSize - Pic.size() - 1);
    // The section names add up to about 889,000 bytes, which stays below the limit, and the
    // controller's section stands behind them all. The row shows that many small sections are read
    // as well as one long line.
    QByteArray Sections = "[ZADIR_UPDATE]\nVersion=B001.00.000\n";
    for (int I = 0; I < 100000; ++I)
        Sections += "[S" + QByteArray::number(I) + "]\n";
    QTest::newRow("100000 sections") << Sections + Pic + "notes\n" << true << "B001.00.000" << 5;
}

void TestUpdateDatabase::databaseFileSizeLimit() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, bundle);
    QFETCH(int, noteLength);

    const QString Path = DbFolder() + "test.vdl";
    // The endless device cannot be written as a file, so its row links the path to /dev/zero. A
    // reader that followed the link and waited for an end would never return.
    const bool Device = content == "<device>";
    if (Device)
        QVERIFY(QFile::link("/dev/zero", Path));
    else
        WriteFile(Path, content);
    TVersionInfo R[6];
    // A version no row contains, so that the later comparison shows whether a refused read touched
    // the record.
    R[1].SetVersion("X009.09.009");
    if (readable) {
        QVERIFY(content.size() <= MaxDatabaseSize);
        QVERIFY(FDb->ReadVersions(Path, R[0], R[1], R[2], R[3], R[4], R[5], false));
        QCOMPARE(R[0].VersionStr(), bundle);
        QCOMPARE(R[1].VersionStr(), QStringLiteral("C001.02.003"));
        QCOMPARE(R[1].InfoLines().size(), 1);
        QCOMPARE(R[1].InfoLines().first().size(), noteLength);
        return;
    }
    // The exception is caught by hand because its text matters: it tells the refusal of a link
    // from the refusal of a file that is too large.
    QString Refusal;
    try {
        FDb->ReadVersions(Path, R[0], R[1], R[2], R[3], R[4], R[5], false);
    } catch (const EUpdateDatabaseError& Error) {
        Refusal = QString::fromUtf8(Error.what());
    }
    // The device is reached through a link, and a link is never followed.
    QCOMPARE(Refusal, Device ? Path + " is a symbolic link, not a file of the updater: refused"
                             : "Update database " + Path + " refused: larger than the 1 MiB allowed");
    // A refused file must leave the records alone instead of filling them from the part already
    // read.
    QCOMPARE(R[1].VersionStr(), QStringLiteral("X009.09.009"));
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, FDb->ReadWebProgrammerVersion(Path));
    // A read-modify-write must not replace a file that it could not read.
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, FDb->UpdateHelpVersion(Path));
    // For the device only the link itself is checked, because reading through it would not end.
    // For a file the bytes must be the same as before the refused rewrite.
    if (Device)
        QVERIFY(QFileInfo(Path).isSymLink());
    else
        QCOMPARE(ReadFile(Path), content);
}

void TestUpdateDatabase::decimalNumbersReadWithEitherSeparator_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");

    // Five locales with five texts each give 25 rows. The point of the first two texts is that
    // neither separator depends on the locale: under en_US "1,25" is 1.25 and not 125, and under
    // de_DE "1.25" is not 125 either.
    for (const char* Locale : {"en_US", "de_DE", "ar_EG", "fa_IR", "C"}) {
        QTest::addRow("%s 1,25", Locale) << Locale << QByteArray("1,25") << 1.25;
        QTest::addRow("%s 1.25", Locale) << Locale << QByteArray("1.25") << 1.25;
        // As an older writer under an Arabic locale left it.
        QTest::addRow("%s Arabic-Indic digits", Locale) << Locale << QString("١٫٢٥").toUtf8() << 1.25;
        QTest::addRow("%s empty", Locale) << Locale << QByteArray("") << 0.0;
        // Text with two points is no number and reads as 0, like an empty value; it does not make
        // the read fail.
        QTest::addRow("%s not a number", Locale) << Locale << QByteArray("1.2.3") << 0.0;
    }
}

void TestUpdateDatabase::decimalNumbersReadWithEitherSeparator() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    // Sets the default for the whole process; cleanup() puts the old one back, also when a check
    // below fails.
    QLocale::setDefault(QLocale(locale));

    const QString Path = DbFolder() + "remote.vdl";
    // The same text stands in both keys, because two readers are tested: ReadWebProgrammerVersion
    // takes the program and the help version of a server's file, and ReadVersions takes the help
    // version of a local one.
    WriteFile(Path, "[PROGRAMMER]\nVersion=" + text + "\nCurrentHelpVersion=" + text + "\n");
    QVERIFY(FDb->ReadWebProgrammerVersion(Path));
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), value);
    QCOMPARE(FDb->WebHelpVersion(), value);
    TVersionInfo R[6];
    QVERIFY(FDb->ReadVersions(Path, R[0], R[1], R[2], R[3], R[4], R[5], true));
    QCOMPARE(FDb->CurrentHelpVersion(), value);
}

void TestUpdateDatabase::helpVersionWrittenInLocaleForm_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("written");

    // German gets its decimal comma but no group separator: 1234.5 is written as "1234,5", not
    // "1.234,5". A whole number is written without any decimals.
    QTest::newRow("en 1.25") << "en_US" << QByteArray("1.25") << 1.25
                             << QByteArray("CurrentHelpVersion=1.25\n");
    QTest::newRow("de 1.25") << "de_DE" << QByteArray("1.25") << 1.25
                             << QByteArray("CurrentHelpVersion=1,25\n");
    QTest::newRow("en 1234.5") << "en_US" << QByteArray("1234.5") << 1234.5
                               << QByteArray("CurrentHelpVersion=1234.5\n");
    QTest::newRow("de 1234.5") << "de_DE" << QByteArray("1234.5") << 1234.5
                               << QByteArray("CurrentHelpVersion=1234,5\n");
    QTest::newRow("de 3") << "de_DE" << QByteArray("3") << 3.0 << QByteArray("CurrentHelpVersion=3\n");
    // The locale's own digits and separator would read back as 0 anywhere else.
    QTest::newRow("ar 1.25") << "ar_EG" << QByteArray("1.25") << 1.25
                             << QByteArray("CurrentHelpVersion=1.25\n");
    QTest::newRow("fa 1234.5") << "fa_IR" << QByteArray("1234.5") << 1234.5
                               << QByteArray("CurrentHelpVersion=1234.5\n");
    // The source has a comma and the file written has a point, so the value is formatted anew and
    // not copied as text.
    QTest::newRow("C 1.25") << "C" << QByteArray("1,25") << 1.25 << QByteArray("CurrentHelpVersion=1.25\n");
}

void TestUpdateDatabase::helpVersionWrittenInLocaleForm() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, source);
    QFETCH(double, value);
    QFETCH(QByteArray, written);
    QLocale::setDefault(QLocale(locale));

    TVersionInfo R[6];
    // UpdateHelpVersion writes the help version the object holds at that moment, not one passed to
    // it. Reading source.vdl first is what loads the value; target.vdl does not exist yet and is
    // created by the write.
    WriteFile(DbFolder() + "source.vdl", "[PROGRAMMER]\nCurrentHelpVersion=" + source + "\n");
    QVERIFY(FDb->ReadVersions(DbFolder() + "source.vdl", R[0], R[1], R[2], R[3], R[4], R[5], true));
    QVERIFY(FDb->UpdateHelpVersion(DbFolder() + "target.vdl"));
    QVERIFY2(ReadFile(DbFolder() + "target.vdl").contains(written),
             ReadFile(DbFolder() + "target.vdl").constData());

    // From here on the source gives 0. Reading it before each read of the target clears the value
    // held, so a read of the target that set nothing could not pass with the number left from
    // before.
    WriteFile(DbFolder() + "source.vdl", "[PROGRAMMER]\nCurrentHelpVersion=0\n");
    const QByteArray Target = ReadFile(DbFolder() + "target.vdl");
    // Only ASCII bytes may be written, whatever digits and separators the locale has of its own.
    for (const char Byte : Target)
        QVERIFY2(static_cast<unsigned char>(Byte) < 0x80, Target.constData());
    // Read back the same under every locale.
    for (const char* Reader : {"en_US", "de_DE", "ar_EG", "fa_IR", "C"}) {
        QLocale::setDefault(QLocale(Reader));
        QVERIFY(FDb->ReadVersions(DbFolder() + "source.vdl", R[0], R[1], R[2], R[3], R[4], R[5], true));
        QVERIFY(FDb->ReadVersions(DbFolder() + "target.vdl", R[0], R[1], R[2], R[3], R[4], R[5], true));
        QCOMPARE(FDb->CurrentHelpVersion(), value);
    }
}

void TestUpdateDatabase::rewriteKeepsLinesAndEncoding_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("SaveVersions") << "SaveVersions";
    QTest::newRow("UpdateHelpVersion") << "UpdateHelpVersion";
    QTest::newRow("import") << "import";
    QTest::newRow("sync") << "sync";
}

// A file written by another tool: Latin-1 release notes, CRLF line ends, blanks around '=', a
// comment inside a section, a duplicated key. A rewrite changes the values it writes and no other byte.
void TestUpdateDatabase::rewriteKeepsLinesAndEncoding() {
    // All four ways of writing the local file run on the same text. Only the set of keys that an
    // operation may change differs, and that set is spelled out in Written below.
    QFETCH(QString, operation);
    const QByteArray Original = "[PROGRAMMER]\r\n"
                                "CurrentHelpVersion = 3\r\n"
                                "\r\n"
                                "[DSP_FIRMWARE]\r\n"
                                "Version = D001.00.000\r\n"
                                "; notes by the service team\r\n"
                                "InfoTitle=Mise \xE0 jour\r\n"
                                "InfoLines=1\r\n"
                                "Info1=  r\xE9glage  \r\n"
                                "Version=D001.00.000\r\n"
                                "\r\n"
                                "[CUSTOM]\r\n"
                                "Caf\xE9=\xB5s\r\n";
    WriteFile(FDb->LocalDbFilename(), Original);
    if (operation == "SaveVersions") {
        // Five of the six records are defaults here; only the DSP's version is new. Sections the
        // file lacks are added for the others, which is why the comparison further down treats
        // this operation differently.
        TVersionInfo Dsp;
        Dsp.SetVersion("D003.00.000");
        QVERIFY(FDb->SaveVersions(FDb->LocalDbFilename(), TVersionInfo(), TVersionInfo(), Dsp, TVersionInfo(),
                                  TVersionInfo(), TVersionInfo()));
    } else if (operation == "UpdateHelpVersion") {
        // The object has read no database yet, so it writes 0 over the 3.
        QVERIFY(FDb->UpdateHelpVersion(FDb->LocalDbFilename()));
    } else if (operation == "import") {
        const QString Source = FHome->filePath("Firmware D003.00.000.hex");
        WriteFile(Source, ImportImage('D', "image"));
        QCOMPARE(FDb->ImportFirmwareHexfile(Source), 'D');
    } else {
        // The file is read before the sync, so the help version written back is the one read.
        ServeStandardDatabase();
        // A help document is served so that the sync fetches it and writes its version into the
        // local file. The database served is the original text itself, so the sync must not change
        // anything in it beyond that one key.
        WriteFile(ServerFolder() + "help.pdf", "%PDF help");
        WriteFile(ServerFolder() + "vendreldigin.vdl", Original);
        // The served database lists D001.00.000 for the DSP, so the sync needs an image of that
        // name as well.
        WriteFile(ServerFolder() + "Firmware D001.00.000.hex", ImageContent("Firmware D001.00.000.hex"));
        QVERIFY(FDb->CheckLatestSoftwareVersion(true));
    }

    // Splitting at the line feed leaves the carriage return at the end of each line, so a changed
    // line end shows up in the comparison. Since the text ends with a line feed, the last element
    // is empty.
    const QList<QByteArray> Before = Original.split('\n');
    const QList<QByteArray> After = ReadFile(FDb->LocalDbFilename()).split('\n');
    // Lines the operation writes, by the key they hold; any other line must keep its bytes.
    const auto Written = [&](const QByteArray& Line) {
        // Trimming matters because the file has blanks around '=': "Version = D001.00.000" must
        // give the key "Version". Section headers, comments and blank lines give none of the names
        // below and so count as lines to be kept.
        const QByteArray Key = Line.left(Line.indexOf('=')).trimmed();
        // A sync is listed with the help version because the database it puts in place has the
        // same text here; only the version of the fetched document is written on top.
        if (operation == "UpdateHelpVersion" || operation == "sync")
            return Key == "CurrentHelpVersion";
        if (operation == "import")
            return Key == "Version" || Key == "FilenamePrefix";
        return Key == "Version" || Key == "FilenamePrefix" || Key == "RtfInfo" || Key == "ShortVersion";
    };
    QList<QByteArray> Kept;
    for (const QByteArray& Line : After)
        if (!Written(Line))
            Kept << Line;
    QList<QByteArray> Expected;
    for (const QByteArray& Line : Before)
        if (!Written(Line))
            Expected << Line;
    // The last element of Expected is the empty one after the final line feed. It is left out,
    // because for SaveVersions the added sections follow at that place.
    if (operation == "SaveVersions") {
        // New sections and keys come after what was there.
        QCOMPARE(Kept.mid(0, Expected.size() - 1), Expected.mid(0, Expected.size() - 1));
    } else {
        QCOMPARE(Kept, Expected);
    }
    // Every line, old or new, ends as the file's lines did.
    QCOMPARE(After.last(), QByteArray());
    for (const QByteArray& Line : After.mid(0, After.size() - 1))
        QVERIFY2(Line.endsWith('\r'), Line.constData());
    TVersionInfo R[6];
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R[0], R[1], R[2], R[3], R[4], R[5], true));
    QCOMPARE(R[2].InfoTitle(), QStringLiteral("Mise à jour"));
    QCOMPARE(R[2].InfoLines(), QStringList{"réglage"});
    // Only these two operations bring a new DSP version. The key stands twice in the section, and
    // both lines count as written above, so the test asks only what the section reads as
    // afterwards.
    const bool NewDsp = operation == "SaveVersions" || operation == "import";
    QCOMPARE(R[2].VersionStr(), NewDsp ? "D003.00.000" : "D001.00.000");
    // UpdateHelpVersion writes the help version of a database it never read: 0.
    QCOMPARE(FDb->CurrentHelpVersion(), operation == "UpdateHelpVersion" ? 0.0 : 3.0);
}

void TestUpdateDatabase::rewriteOfUnusualLayouts_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<double>("helpBefore");  // as the file is read before the rewrite
    QTest::addColumn<QByteArray>("written"); // the whole file after help version 4 is written

    // The mark in front does not force UTF-8: the byte E9 alone is not valid there, and it has to
    // come back unchanged, together with the mark.
    QTest::newRow("byte order mark before Latin-1 text")
        << QByteArray("\xEF\xBB\xBF[PROGRAMMER]\nCurrentHelpVersion=3\n[PIC_FIRMWARE]\n"
                      "Version=C001.02.003\nInfo1=r\xE9glage\n")
        << 3.0
        << QByteArray("\xEF\xBB\xBF[PROGRAMMER]\nCurrentHelpVersion=4\n[PIC_FIRMWARE]\n"
                      "Version=C001.02.003\nInfo1=r\xE9glage\n");
    // A carriage return alone ends a line too. The rewritten line keeps that end, and no line feed
    // appears anywhere.
    QTest::newRow("lone CR line ends")
        << QByteArray("[PROGRAMMER]\rCurrentHelpVersion=3\r[PIC_FIRMWARE]\rVersion=C001.02.003\r") << 3.0
        << QByteArray("[PROGRAMMER]\rCurrentHelpVersion=4\r[PIC_FIRMWARE]\rVersion=C001.02.003\r");
    // Each line has an end of its own, and the rewritten one keeps its \r\n although its
    // neighbours end in \n.
    QTest::newRow("mixed line ends")
        << QByteArray("[PROGRAMMER]\nCurrentHelpVersion=3\r\n[PIC_FIRMWARE]\r\nVersion=C001.02.003\n") << 3.0
        << QByteArray("[PROGRAMMER]\nCurrentHelpVersion=4\r\n[PIC_FIRMWARE]\r\nVersion=C001.02.003\n");
    // Replacing the value of a last line without an end adds none: the file still stops right
    // after the 4.
    QTest::newRow("last line without end rewritten")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n[PROGRAMMER]\nCurrentHelpVersion=3") << 3.0
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n[PROGRAMMER]\nCurrentHelpVersion=4");
    // Here the key is missing, so the help version reads as 0 before. To add the new line, the old
    // last line first gets a line feed, and the new one ends in one as well.
    QTest::newRow("key added after a last line without end")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n[PROGRAMMER]\nVersion=2.5") << 0.0
        << QByteArray(
               "[PIC_FIRMWARE]\nVersion=C001.02.003\n[PROGRAMMER]\nVersion=2.5\nCurrentHelpVersion=4\n");
    // The parser takes a mark only at the start of the file: this line is no section header.
    QTest::newRow("byte order mark on a later line")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n\xEF\xBB\xBF[PROGRAMMER]\nCurrentHelpVersion=3\n")
        << 0.0
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n\xEF\xBB\xBF[PROGRAMMER]\nCurrentHelpVersion=3\n"
                      "\n[PROGRAMMER]\nCurrentHelpVersion=4\n");
    // The write removes the file's only Latin-1 byte; the UTF-8 notes must still read as before.
    QTest::newRow("only Latin-1 byte rewritten")
        << QByteArray(
               "[PROGRAMMER]\nCurrentHelpVersion=3\xB5\n[PIC_FIRMWARE]\nVersion=C001.02.003\nInfoLines=1\n"
               "Info1=\xC3\xA9t\xC3\xA9\n")
        << 0.0
        << QByteArray("[PROGRAMMER]\nCurrentHelpVersion=4\n[PIC_FIRMWARE]\nVersion=C001.02.003\nInfoLines=1\n"
                      "Info1=\xC3\xA9t\xC3\xA9\n");
}

// What the program reads from a file is what its rewrite changes: both see the same lines and sections.
void TestUpdateDatabase::rewriteOfUnusualLayouts() {
    QFETCH(QByteArray, content);
    QFETCH(double, helpBefore);
    QFETCH(QByteArray, written);
    const QString Path = FDb->LocalDbFilename();
    WriteFile(Path, content);
    TVersionInfo R[6];
    QVERIFY(FDb->ReadVersions(Path, R[0], R[1], R[2], R[3], R[4], R[5], true));
    QCOMPARE(FDb->CurrentHelpVersion(), helpBefore);
    QCOMPARE(R[1].VersionStr(), QStringLiteral("C001.02.003"));
    // Copied now, because reading source.vdl below uses the same records and resets the
    // controller's to its defaults.
    const QStringList NotesBefore = R[1].InfoLines();

    // Loads 4 as the help version the object holds, which is the value UpdateHelpVersion then
    // writes into the file under test.
    WriteFile(DbFolder() + "source.vdl", "[PROGRAMMER]\nCurrentHelpVersion=4\n");
    QVERIFY(FDb->ReadVersions(DbFolder() + "source.vdl", R[0], R[1], R[2], R[3], R[4], R[5], true));
    QVERIFY(FDb->UpdateHelpVersion(Path));
    // Compares the whole file, so any byte changed besides the value itself counts as an error.
    // The read that follows shows that the result also means the same as before.
    QCOMPARE(ReadFile(Path), written);
    QVERIFY(FDb->ReadVersions(Path, R[0], R[1], R[2], R[3], R[4], R[5], true));
    QCOMPARE(FDb->CurrentHelpVersion(), 4.0);
    QCOMPARE(R[1].VersionStr(), QStringLiteral("C001.02.003"));
    QCOMPARE(R[1].InfoLines(), NotesBefore);
}

void TestUpdateDatabase::writesKeepOtherSectionsAndKeys_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("SaveVersions") << "SaveVersions";
    QTest::newRow("UpdateHelpVersion") << "UpdateHelpVersion";
    QTest::newRow("import") << "import";
}

void TestUpdateDatabase::writesKeepOtherSectionsAndKeys() {
    QFETCH(QString, operation);
    // Holds a section the program does not know, a comment at the top, a program version and
    // release notes: four things that writing a firmware version must leave in place.
    const QByteArray Original = "; maintained by hand\n"
                                "[CUSTOM]\n"
                                "Key=Some value = 1, \"quoted\"\n"
                                "[PROGRAMMER]\n"
                                "Version=2.5\n"
                                "[DSP_FIRMWARE]\n"
                                "Version=D001.00.000\n"
                                "InfoTitle=DSP notes\n"
                                "InfoLines=2\n"
                                "Info1=keep, this = line\n"
                                "Info2=and this\n";
    WriteFile(FDb->LocalDbFilename(), Original);

    TVersionInfo Pic;
    // Only SaveVersions uses this record; the other two operations write no controller version.
    Pic.SetVersion("C001.02.003");
    if (operation == "SaveVersions") {
        TVersionInfo Dsp;
        Dsp.SetVersion("D003.00.000");
        QVERIFY(FDb->SaveVersions(FDb->LocalDbFilename(), TVersionInfo(), Pic, Dsp, TVersionInfo(),
                                  TVersionInfo(), TVersionInfo()));
    } else if (operation == "UpdateHelpVersion") {
        QVERIFY(FDb->UpdateHelpVersion(FDb->LocalDbFilename()));
    } else {
        const QString Source = FHome->filePath("Firmware D003.00.000.hex");
        WriteFile(Source, ImportImage('D', "image"));
        QCOMPARE(FDb->ImportFirmwareHexfile(Source), 'D');
    }

    // Unlike rewriteKeepsLinesAndEncoding, this test does not compare line by line. It looks for
    // the foreign section as text and reads the rest back through the object.
    const QByteArray After = ReadFile(FDb->LocalDbFilename());
    QVERIFY2(After.contains("[CUSTOM]\nKey=Some value = 1, \"quoted\"\n"), After.constData());
    QVERIFY(After.contains("; maintained by hand"));
    TVersionInfo R[6];
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R[0], R[1], R[2], R[3], R[4], R[5], false));
    QCOMPARE(R[2].InfoTitle(), QStringLiteral("DSP notes"));
    QCOMPARE(R[2].InfoLines(), (QStringList{"keep, this = line", "and this"}));
    QCOMPARE(R[2].VersionStr(), operation == "UpdateHelpVersion" ? "D001.00.000" : "D003.00.000");
    // Uses the reader meant for a server's file on the local one, because it is the call that
    // gives the Version key of [PROGRAMMER], which must still be 2.5.
    FDb->ReadWebProgrammerVersion(FDb->LocalDbFilename());
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), 2.5);
}

void TestUpdateDatabase::modelSelectsFolderAndServerFolder_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("folder");
    QTest::newRow("unknown") << int(mdUnknown) << "ZadIr/";
    QTest::newRow("Pelvar") << int(mdPelvar) << "Pelvar/ZadIr/";
    QTest::newRow("Durnic") << int(mdDurnic) << "Durnic/ZadIr/";
}

void TestUpdateDatabase::modelSelectsFolderAndServerFolder() {
    QFETCH(int, model);
    QFETCH(QString, folder);
    const QString Base = FHome->filePath("Documents/Vendrel/");
    // Lies in the unknown model's folder. Changing the model must neither move nor empty that
    // folder.
    WriteFile(Base + "ZadIr/marker", "kept");

    // Selecting the model changes the local path, the path of the database file and the server
    // address together, and it creates the folder at once.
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
    qunsetenv("VENDREL_UPDATE_URL");
    // Built while the variable is unset. The variable is back before the model is set, and the
    // object still uses the built-in address: the environment is looked at when the object is
    // constructed, not later.
    TUpdateFirwmareVersion Plain(nullptr, Base, OwnVersion);
    qputenv("VENDREL_UPDATE_URL", Saved);
    Plain.SetVendrelDevice(static_cast<TVendrelDevice>(model));
    QCOMPARE(Plain.VendrelUrl(), TUpdateFirwmareVersion::DefaultUpdateBaseUrl() + folder);
    // The top-level name "example" is reserved, so the built-in address leads to no real host.
    QVERIFY(QUrl(Plain.VendrelUrl()).host().endsWith(".example"));
}

void TestUpdateDatabase::folderThatCannotBeCreatedRaises() {
    // The base path itself is an ordinary file, so no folder can be made below it and the
    // constructor throws; no object comes into being.
    const QString Blocker = FHome->filePath("blocker");
    WriteFile(Blocker, "a file where the folder should be");
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, TUpdateFirwmareVersion(nullptr, Blocker, OwnVersion));
    // A link where a model's folder should be is not followed.
    const QString Elsewhere = FHome->filePath("elsewhere");
    QVERIFY(QDir().mkpath(Elsewhere));
    // The link sits exactly where SetVendrelDevice would make the Durnic folder. It can be created
    // because the object from init() has already made the base folder around it.
    QVERIFY(QFile::link(Elsewhere, FHome->filePath("Documents/Vendrel/Durnic")));
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, FDb->SetVendrelDevice(mdDurnic));
    // Nothing may have been created behind the link, not even an empty ZadIr folder.
    QVERIFY(QDir(Elsewhere).isEmpty());
}

// Without a folder of its own the database reads, writes and fetches nothing, wherever the
// program was started.
void TestUpdateDatabase::withoutDatabaseFolder() {
    ServeStandardDatabase();
    const QString Before = QDir::currentPath();
    // The current folder is moved into the temporary home, so that a relative path, such as an
    // empty folder plus a file name, would leave a file that the listing below finds.
    QVERIFY(QDir::setCurrent(FHome->path()));
    const QStringList FilesBefore = FilesBelow(FHome->path());
    {
        // An empty base means that there is no folder at all. Checks, GetUpdate and
        // DownloadNewHelp then return false, and only the import throws. The block destroys the
        // object before the listing is taken, so anything its destructor wrote would count too.
        TUpdateFirwmareVersion Db(nullptr, QString(), OwnVersion);
        QVERIFY(!Db.HasDatabaseFolder());
        Db.SetVendrelDevice(mdDurnic);
        QVERIFY(!Db.CheckLatestSoftwareVersion(false));
        QVERIFY(!Db.CheckLatestSoftwareVersion(true));
        QVERIFY(!Db.LocalDatabaseAvailable());
        QVERIFY(!Db.RemoteDatabaseAvailable());
        TVersionInfo Image;
        Image.SetVersion("C001.02.004");
        QVERIFY(!Db.GetUpdate(Image));
        QVERIFY(!Db.DownloadNewHelp());
        const QString Source = FHome->filePath("Firmware C001.02.004.hex");
        WriteFile(Source, ImportImage('C', "image"));
        QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, Db.ImportFirmwareHexfile(Source));
        // The source lies in the home as well and has to go, or it would show up as a difference
        // to FilesBefore.
        QFile::remove(Source);
    }
    QVERIFY(QDir::setCurrent(Before));
    QCOMPARE(FilesBelow(FHome->path()), FilesBefore);
    // The standard database was being served all the time, so an empty list shows that no request
    // was made, not merely that none succeeded.
    QCOMPARE(FServer.Requests(), QStringList());
}

// Without an open log there is nothing to save: the call returns false and must not create an
// empty file. Once a log has been opened, the saved copy contains its first entry.
void TestUpdateDatabase::saveLogToFile() {
    const QString Destination = FHome->filePath("saved log.txt");
    QVERIFY(!FDb->SaveLogToFile(Destination));
    QVERIFY(!QFileInfo::exists(Destination));

    TProgramLogScope Scope;
    QVERIFY(ProgramLog->OpenLog(FHome->path()));
    QVERIFY(FDb->SaveLogToFile(Destination));
    QVERIFY(ReadFile(Destination).contains("Log opened"));
}

// --- The update server ---

void TestUpdateDatabase::firstRunWithoutServer_data() {
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<double>("webVersion");

    // Asks the system for a free port by listening on one and closes it again. The address then
    // points at a port where nobody listens, and the connection is refused at once instead of
    // timing out.
    QTcpServer Probe;
    QVERIFY(Probe.listen(QHostAddress::LocalHost));
    const quint16 ClosedPort = Probe.serverPort();
    Probe.close();
    // No connection: the version reads "none arrived". A base that is not https makes no
    // transfer at all, like a client that cannot be created.
    QTest::newRow("connection refused") << QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort) << -1.0;
    // The host and port are those of the running server, so the empty request list in the test
    // shows that the scheme alone stopped the transfer.
    QTest::newRow("plain http base") << FServer.BaseUrl().replace("https:", "http:") << OwnVersion;
}

void TestUpdateDatabase::firstRunWithoutServer() {
    QFETCH(QString, baseUrl);
    QFETCH(double, webVersion);
    // The database is served although it must not be fetched; a request that did get through would
    // then be seen.
    ServeStandardDatabase();
    FDb->SetUpdateBaseUrl(baseUrl);

    // The check returns false, yet a local database is available afterwards: there was none in the
    // new home, so the check wrote one with default entries.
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
    // All six sections get a version, but the bundle's has ShortVersion where the others have
    // FilenamePrefix, hence five prefixes. The count includes the line feed before and after, so a
    // key with a longer name does not match.
    QCOMPARE(Local.count("\nVersion=?000.00.000\n"), 6);
    QCOMPARE(Local.count("\nFilenamePrefix=Firmware\n"), 5);
    QCOMPARE(Local.count("\nRtfInfo=\n"), 6);
    QVERIFY(Local.contains("[ZADIR_UPDATE]\nVersion=?000.00.000\nShortVersion=0\nRtfInfo=\n"));
    QVERIFY(Local.contains("[PROGRAMMER]\nCurrentHelpVersion=0\n"));
}

void TestUpdateDatabase::databaseSizeLimit_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    // A database needs at least 100 bytes to be taken; the rows lie directly on both sides of that
    // limit.
    QTest::newRow("99 bytes") << 99 << false;
    QTest::newRow("100 bytes") << 100 << true;
}

void TestUpdateDatabase::databaseSizeLimit() {
    QFETCH(int, size);
    QFETCH(bool, accepted);
    const QByteArray Body = DatabaseOfSize(size);
    // Checks the helper itself first, since one byte more or less would put the row on the wrong
    // side of the limit.
    QCOMPARE(Body.size(), size);
    WriteFile(ServerFolder() + "vendreldigin.vdl", Body);

    QCOMPARE(FDb->CheckLatestSoftwareVersion(false), accepted);
    QCOMPARE(FDb->RemoteDatabaseAvailable(), accepted);
    QCOMPARE(QFileInfo::exists(DbFolder() + "remote.vdl"), accepted);
    QCOMPARE(FDb->WebPicUpdateInfo()->VersionStr(), accepted ? "C001.02.004" : "?000.00.000");
    // The two failures of a version differ: 0.0 means that a database arrived without a
    // [PROGRAMMER] section, -1.0 that none arrived.
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), accepted ? 0.0 : -1.0);
    if (accepted)
        QCOMPARE(ReadFile(DbFolder() + "remote.vdl"), Body);
}

void TestUpdateDatabase::oversizedDownloadsAreRefused_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("announce");   // whether the headers give the length
    QTest::addColumn<QString>("refusal"); // the end of the error text; empty when accepted

    // 256 times 2^20, that is 268435456 bytes, far more than the largest limit, so that it shows
    // whether a transfer is broken off early.
    const qint64 Huge = qint64(256) << 20;
    // For each kind of file the limit itself is accepted and one byte more is refused. With the
    // length announced the refusal names it, for example 1048577 against 1 MiB = 1048576. Without
    // it, only the bytes that arrive can show the excess, and the text has no number.
    QTest::newRow("database at the limit") << "database" << MaxDatabaseSize << true << "";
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
    QTest::newRow("image of 256 MiB, chunked")
        << "image" << Huge << false << "refused: larger than the 8 MiB allowed";
    QTest::newRow("help at the limit") << "help" << MaxHelpDocumentSize << true << "";
    QTest::newRow("help one byte over") << "help" << MaxHelpDocumentSize + 1 << true
                                        << "refused: 33554433 bytes announced, more than the 32 MiB allowed";
    QTest::newRow("help one byte over, chunked")
        << "help" << MaxHelpDocumentSize + 1 << false << "refused: larger than the 32 MiB allowed";
}

void TestUpdateDatabase::oversizedDownloadsAreRefused() {
    QFETCH(QString, target);
    QFETCH(qint64, size);
    QFETCH(bool, announce);
    QFETCH(QString, refusal);
    const bool Accepted = refusal.isEmpty();

    TVersionInfo Image;
    Image.SetVersion("C001.02.004");
    const QString ServerName = target == "database" ? "vendreldigin.vdl"
                               : target == "help"   ? "help.pdf"
                                                    : Image.FullFilename();
    // A downloaded database is stored under another name than on the server: remote.vdl, beside
    // the local vendreldigin.vdl.
    const QString LocalName = target == "database" ? "remote.vdl" : ServerName;
    const qint64 Limit = target == "database" ? MaxDatabaseSize
                         : target == "help"   ? MaxHelpDocumentSize
                                              : MaxFirmwareImageSize;
    // The served file starts with real content of its kind, so the row at the limit is not turned
    // down for another reason. The server fills it up to the wanted size with the character given
    // in "fill".
    const QByteArray Head = target == "database" ? RemoteDatabase()
                            : target == "help"   ? QByteArray("%PDF help\n")
                                                 : ImageContent(ServerName);
    WriteFile(ServerFolder() + ServerName, Head);
    // An image is filled with blank lines, which its check takes.
    FServer.SetControl({{"huge", QJsonObject{{"/ZadIr/" + ServerName,
                                              QJsonObject{{"size", size},
                                                          {"announce", announce},
                                                          {"fill", target == "image" ? "\n" : ";"}}}}}});
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // Stands for an earlier download. A refusal has to leave it in place, and a success has to
    // replace it.
    WriteFile(DbFolder() + LocalName, "old file");
    QStringList Files{LocalName, "vendreldigin.vdl"};
    if (target == "database") {
        // So that the check fetches nothing but the database.
        WriteFile(DbFolder() + "help.pdf", "%PDF old");
        Files << "help.pdf";
    }

    bool Result = false;
    QString Error;
    try {
        if (target == "database")
            Result = FDb->CheckLatestSoftwareVersion(false);
        else if (target == "help")
            Result = FDb->DownloadNewHelp();
        else
            Result = FDb->GetUpdate(Image);
    } catch (const ETransferTooLargeError& Raised) {
        Error = QString::fromUtf8(Raised.what());
    }
    if (target == "database") {
        // A database that did not arrive is no raised error; the reason is kept for the log.
        QCOMPARE(Error, QString());
        // Refusals of a database are collected in the object instead of being thrown. The text is
        // moved into Error, so that the comparison below serves the three targets alike.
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

    // On success the file is the content followed by the filler up to size bytes. The filler of a
    // database is semicolons, which form one long comment line.
    QCOMPARE(ReadFile(DbFolder() + LocalName),
             Accepted ? Head + QByteArray(size - Head.size(), target == "image" ? '\n' : ';')
                      : QByteArray("old file"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    // No temporary file is left behind.
    QCOMPARE(FileNamesIn(DbFolder()), Sorted(Files));
    if (!Accepted) {
        // Refused soon after the limit was passed, not after the whole answer had come in.
        qint64 Sent = -1;
        // The server writes its number only after it has stopped sending, so the test waits for
        // it, up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((Sent = SentBytes()) >= 0, 20000);

        // What the server has written may lie in socket buffers without having been read by the
        // program, so 48 MiB beyond the limit are allowed. For the database that is 49 MiB, still
        // well below the 256 MiB a complete transfer would take.
        QVERIFY2(Sent < Limit + (qint64(48) << 20), qPrintable(QString::number(Sent)));
    }
}

void TestUpdateDatabase::oversizedLocalDatabaseCountsAsNone() {
    ServeStandardDatabase();
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    // The old database, one semicolon and dashes up to the limit come to exactly one byte too
    // many. The start of the file is readable, so a reader that stopped at the limit would find
    // the old versions.
    const QByteArray Local =
        OldLocalDatabase + ';' + QByteArray(MaxDatabaseSize - OldLocalDatabase.size(), '-');
    QCOMPARE(Local.size(), MaxDatabaseSize + 1);
    WriteFile(FDb->LocalDbFilename(), Local);

    // The check reports false because of the local file, although the server's database was
    // fetched and can be used.
    QVERIFY(!FDb->CheckLatestSoftwareVersion(false));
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
    // The same object is used again: its list of refusals belongs to the last check only and is
    // empty after one without a refusal.
    QVERIFY(FDb->CheckLatestSoftwareVersion(false));
    QVERIFY(FDb->LocalDatabaseAvailable());
    QCOMPARE(FDb->LastRefusals(), QStringList());
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.003"));
}

void TestUpdateDatabase::unreadableLocalDatabaseCountsAsNone_data() {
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
void TestUpdateDatabase::unreadableLocalDatabaseCountsAsNone() {
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    ServeStandardDatabase();
    // The other model needs a database on the server too, so that the second check fails for the
    // local file alone.
    WriteFile(ServerFolder(mdDurnic) + "vendreldigin.vdl", RemoteDatabase());
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // Fills the local records and the help version with values that differ from the defaults.
    // Without this step the later comparison with ?000.00.000 and 0 would prove nothing.
    QVERIFY(FDb->CheckLatestSoftwareVersion(false));
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.003"));
    QCOMPARE(FDb->CurrentHelpVersion(), 3.0);

    // Changes the folder, so from here on the database file is another one. The records still come
    // from the first model until the next check.
    FDb->SetVendrelDevice(mdDurnic);
    const QString Path = FDb->LocalDbFilename();
    const QString Elsewhere = FHome->filePath("elsewhere.vdl");
    WriteFile(Elsewhere, OldLocalDatabase);
    // Each kind puts something else at the path of the database. The FIFO has no writer, so
    // opening it for reading in the usual blocking way would wait without end.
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
    // Exactly one refusal, with the path filled in for the placeholder of the row.
    QCOMPARE(FDb->LastRefusals(), QStringList{QString(refusal).replace("<path>", Path)});
    for (TVersionInfo* Local :
         {FDb->LocalZadirUpdateInfo(), FDb->LocalPicUpdateInfo(), FDb->LocalDspUpdateInfo()})
        QCOMPARE(Local->VersionStr(), QStringLiteral("?000.00.000"));
    QCOMPARE(FDb->CurrentHelpVersion(), 0.0);
    QCOMPARE(ReadFile(Elsewhere), OldLocalDatabase);
    QCOMPARE(QFileInfo(Path).isSymLink(), Before.isSymLink());
    QCOMPARE(QFileInfo(Path).isDir(), Before.isDir());
}

void TestUpdateDatabase::remoteDatabaseWithNulReplacesNothing() {
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + "remote.vdl", "[PROGRAMMER]\nVersion=2.0\n");
    const QByteArray Body = RemoteDatabase();
    // The NUL byte lies at offset 60, with valid keys before it. The answer is complete and long
    // enough, so its content alone leads to the refusal.
    WriteFile(ServerFolder() + "vendreldigin.vdl", Body.left(60) + '\0' + Body.mid(60));
    for (const QString& Name : ImageNames)
        WriteFile(ServerFolder() + Name, ImageContent(Name));

    // The sync runs on the object the check has just used. It must find a single refusal again, so
    // the list is not carried over from one run to the next.
    for (const bool Download : {false, true}) {
        QVERIFY(!FDb->CheckLatestSoftwareVersion(Download));
        QVERIFY(!FDb->RemoteDatabaseAvailable());
        // A database that cannot be read counts like one that never arrived: the version is -1.0,
        // and the remote.vdl from before stays.
        QCOMPARE(FDb->WebProgrammerSoftwareVersion(), -1.0);
        QCOMPARE(FDb->LastRefusals().size(), 1);
        QVERIFY2(FDb->LastRefusals().first().endsWith("is unreadable: it holds a NUL byte"),
                 qPrintable(FDb->LastRefusals().first()));
        QCOMPARE(ReadFile(DbFolder() + "remote.vdl"), QByteArray("[PROGRAMMER]\nVersion=2.0\n"));
        QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    }
    QCOMPARE(CountRequests(ImageNames.first()), 0);
}

void TestUpdateDatabase::linksInTheFolderAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("operation");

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
void TestUpdateDatabase::linksInTheFolderAreRefused() {
    QFETCH(QString, name);
    QFETCH(QString, operation);
    // Help version 4 is above the local 3, so even a plain check wants to fetch the help document
    // and reaches the link at help.pdf.
    ServeStandardDatabase("4");
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    const QString Victim = FHome->filePath(".bashrc");
    WriteFile(Victim, "the user's own file\n");
    const QString Path = DbFolder() + name;
    // The link points at an existing file, so writing through it would change that file, and
    // replacing the link would remove it. Both are checked below.
    QVERIFY(QFile::link(Victim, Path));

    QString Error;
    try {
        if (operation == "check") {
            FDb->CheckLatestSoftwareVersion(false);
        } else if (operation == "sync") {
            FDb->CheckLatestSoftwareVersion(true);
        } else if (operation == "GetUpdate") {
            TVersionInfo Image;
            Image.SetVersion("D002.10.045");
            FDb->GetUpdate(Image);
        } else {
            const QString Source = FHome->filePath(name);
            WriteFile(Source, ImportImage('D', "image"));
            // The import reports a refusal by returning '?' and keeping the text; the other
            // operations throw. Both ways end in Error, and the text must be the same.
            QCOMPARE(FDb->ImportFirmwareHexfile(Source), '?');
            Error = FDb->LastImportRefusal();
        }
    } catch (const EUpdateDatabaseError& Failure) {
        Error = QString::fromUtf8(Failure.what());
    }
    QCOMPARE(Error, Path + " is a symbolic link, not a file of the updater: refused");
    QCOMPARE(ReadFile(Victim), QByteArray("the user's own file\n"));
    QVERIFY(QFileInfo(Path).isSymLink());
    // The local database stays as it was even in the sync, which has already stored the
    // controller's image before it meets the link at the DSP's.
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    QVERIFY(FDb->LocalDspUpdateInfo()->VersionStr() != QStringLiteral("D002.10.045"));
}

// A write that does not reach the disk whole keeps the file it would have replaced, and says so.
void TestUpdateDatabase::fullDiskKeepsOldFiles() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + "remote.vdl", "[PROGRAMMER]\nVersion=2.0\n");
    const QString ImageName = "Firmware D002.10.045.hex";
    const QByteArray OldImage = ImportImage('D', "the image that works");
    WriteFile(DbFolder() + ImageName, OldImage);
    const QString Source = FHome->filePath(ImageName);
    // 4096 data bytes make the new image much longer than the 256 bytes allowed below, so its
    // write must fail. The served database is longer than that as well.
    WriteFile(Source, ImportImage('D', QByteArray(4096, 'n')));
    const QStringList FolderBefore = FileNamesIn(DbFolder());

    // Writes beyond 256 bytes per file fail with EFBIG, as they would on a full disk.
    rlimit Old{};
    ::getrlimit(RLIMIT_FSIZE, &Old);
    // Going over the size limit also raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error that the program can handle.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Old;
    // Only the soft limit is lowered. The hard limit stays, which is what allows the old value to
    // be set again afterwards.
    Small.rlim_cur = 256;
    ::setrlimit(RLIMIT_FSIZE, &Small);
    // While the limit is in force results are only stored, not checked: a failing check would
    // return from the function and leave the limit set for the tests that follow.
    const char Imported = FDb->ImportFirmwareHexfile(Source);
    const QString ImportRefusal = FDb->LastImportRefusal();
    QString SyncError;
    try {
        FDb->CheckLatestSoftwareVersion(true);
    } catch (const EUpdateDatabaseError& Error) {
        SyncError = QString::fromUtf8(Error.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);

    QCOMPARE(Imported, '?');
    QVERIFY2(ImportRefusal.startsWith("Cannot write " + DbFolder() + ImageName + ": "),
             qPrintable(ImportRefusal));
    QVERIFY2(ImportRefusal.endsWith("; the old file is kept"), qPrintable(ImportRefusal));
    // The sync fails at remote.vdl, the first file it writes, and therefore before any image is
    // fetched. The import reports its failure by '?' and a text, the sync by an exception.
    QVERIFY2(SyncError.startsWith("Cannot write " + DbFolder() + "remote.vdl: "), qPrintable(SyncError));
    QVERIFY(!FDb->RemoteDatabaseAvailable());
    QCOMPARE(ReadFile(DbFolder() + ImageName), OldImage);
    QCOMPARE(ReadFile(DbFolder() + "remote.vdl"), QByteArray("[PROGRAMMER]\nVersion=2.0\n"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    // The check had read the old local database before the write failed, so the record shows that
    // version and not the one of the import.
    QCOMPARE(FDb->LocalDspUpdateInfo()->VersionStr(), QStringLiteral("D002.10.044"));
    // The folder holds the same names as before, so the partly written files are gone.
    QCOMPARE(FileNamesIn(DbFolder()), FolderBefore);
}

void TestUpdateDatabase::checkWithoutDownload() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    QVERIFY(FDb->CheckLatestSoftwareVersion(false));
    QVERIFY(FDb->LocalDatabaseAvailable());
    QVERIFY(FDb->RemoteDatabaseAvailable());
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), 2.1);
    QCOMPARE(FDb->WebHelpVersion(), 3.0);
    QCOMPARE(FDb->WebZadirUpdateInfo()->VersionStr(), QStringLiteral("B002.00.000"));
    QCOMPARE(int(FDb->WebZadirUpdateInfo()->ShortVersion()), 2);
    // Info() joins the lines of a note with a carriage return, not a line feed.
    QCOMPARE(FDb->WebZadirUpdateInfo()->Info(), QStringLiteral("First line\rSecond line"));
    QCOMPARE(Describe(*FDb->WebXmosUpdateInfo()), QStringLiteral("X001.00.007b|My Build"));
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.003"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    // A check without download asks for no image at all. The database takes one HEAD and one GET
    // request, as the next two lines expect.
    QCOMPARE(CountRequests(".hex"), 0);
    QCOMPARE(CountRequests("HEAD /ZadIr/vendreldigin.vdl"), 1);
    QCOMPARE(CountRequests("GET /ZadIr/vendreldigin.vdl"), 1);
}

void TestUpdateDatabase::syncReplacesLocalDatabase() {
    ServeStandardDatabase();
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    QVERIFY(FDb->CheckLatestSoftwareVersion(true));
    for (const QString& Name : ImageNames)
        QCOMPARE(ReadFile(DbFolder() + Name), ImageContent(Name));
    QCOMPARE(ReadFile(DbFolder() + "help.pdf"), QByteArray("%PDF help"));
    // The local file is now the remote one, plus the help version of the document just fetched.
    TVersionInfo R[6];
    // Read from the file into separate records, so the test sees what is on the disk and not what
    // the object keeps in memory. The object's own records are checked at the end.
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R[0], R[1], R[2], R[3], R[4], R[5], false));
    QCOMPARE(R[1].VersionStr(), QStringLiteral("C001.02.004"));
    QCOMPARE(R[0].InfoLines(), (QStringList{"First line", "Second line"}));
    // No temporary file is left behind.
    QStringList Expected = ImageNames;
    Expected << "help.pdf"
             << "remote.vdl"
             << "vendreldigin.vdl";
    Expected.sort();
    QCOMPARE(FileNamesIn(DbFolder()), Expected);

    // The local records hold what the sync wrote, at once.
    QCOMPARE(FDb->LocalPicUpdateInfo()->VersionStr(), QStringLiteral("C001.02.004"));
    QVERIFY(FDb->LocalDatabaseAvailable());
}

void TestUpdateDatabase::syncWithOnlyUnknownEntries() {
    // None of the six entries names an image: two have '?' as letter, one a lower-case d, and
    // three sections are empty. A sync then has nothing to fetch, but it still succeeds and
    // replaces the local database.
    QByteArray Remote = "[ZADIR_UPDATE]\nVersion=?000.00.000\n[PIC_FIRMWARE]\nVersion=?001.02.003\n"
                        "[DSP_FIRMWARE]\nVersion=d001.00.000\n[XMOS_FIRMWARE]\n"
                        "[PWMDAC_PIC_FIRMWARE]\n[PWMDAC_DSP_FIRMWARE]\n";
    // Brings the file above the 100 bytes a database needs, without adding an entry.
    Remote += ";" + QByteArray(60, '-') + "\n";
    QVERIFY(Remote.size() >= 100);
    WriteFile(ServerFolder() + "vendreldigin.vdl", Remote);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    QVERIFY(FDb->CheckLatestSoftwareVersion(true));
    QCOMPARE(CountRequests(".hex"), 0);
    // Only the leading part is compared, so a key or section that the sync may add behind the
    // served text does not matter.
    QCOMPARE(ReadFile(FDb->LocalDbFilename()).left(Remote.size()), Remote);
}

void TestUpdateDatabase::brokenConnectionDuringXmosImage() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // The connection breaks within the third image. The two before it are complete by then, and
    // the two after it must not be asked for.
    FServer.SetControl({{"break", QJsonObject{{"/ZadIr/My Build X001.00.007b.hex", 10}}}});

    QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->CheckLatestSoftwareVersion(true));
    QCOMPARE(ReadFile(DbFolder() + ImageNames[0]), ImageContent(ImageNames[0]));
    QCOMPARE(ReadFile(DbFolder() + ImageNames[1]), ImageContent(ImageNames[1]));
    QCOMPARE(FileNamesIn(DbFolder()),
             Sorted({ImageNames[0], ImageNames[1], "remote.vdl", "vendreldigin.vdl"}));
    // The local database is replaced only after the images, so a sync that breaks off leaves the
    // old one. Otherwise it would list images that are not in the folder.
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    QCOMPARE(CountRequests("GET /ZadIr/Firmware%20P001"), 0);
}

void TestUpdateDatabase::transferProgress_data() {
    QTest::addColumn<QString>("broken");    // image whose connection breaks, or none
    QTest::addColumn<QStringList>("files"); // every download told of, in order
    // The order is part of what is tested: the database first, then the images as listed, and the
    // help document last. The database is reported under its name on the server, not as
    // remote.vdl.
    QTest::newRow("sync") << QString()
                          << (QStringList{"vendreldigin.vdl"} + ImageNames + QStringList{"help.pdf"});
    QTest::newRow("connection breaks")
        << ImageNames[2] << QStringList{"vendreldigin.vdl", ImageNames[0], ImageNames[1], ImageNames[2]};
}

void TestUpdateDatabase::transferProgress() {
    QFETCH(QString, broken);
    QFETCH(QStringList, files);
    ServeStandardDatabase();
    // Adds 262144 line feeds, which an image may contain, so that this download is much larger
    // than the others and its counts have room to grow.
    WriteFile(ServerFolder() + ImageNames[0], ImageContent(ImageNames[0]) + QByteArray(256 << 10, '\n'));
    WriteFile(ServerFolder() + "help.pdf", "%PDF help");
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    if (!broken.isEmpty())
        FServer.SetControl({{"break", QJsonObject{{"/ZadIr/" + broken, 10}}}});

    struct TCall {
        QString Name;
        qint64 Received, Total;
    };
    QList<TCall> Calls;
    // The callback keeps a reference to Calls, so the list has to exist for as long as a transfer
    // can still report.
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
    // Takes the calls apart into downloads. One download is a call with 0 and -1, then calls with
    // a count of 0 or more, then one with a negative count and a total of -1. For a short file
    // that might be (0, -1), (200, 200), (-1, -1).
    while (At < Calls.size()) {
        const TCall Start = Calls[At++];
        QCOMPARE(Start.Received, qint64(0));
        QCOMPARE(Start.Total, qint64(-1));
        Told << Start.Name;
        qint64 Last = 0, Total = -1;
        // A negative count marks the end, so it stops the loop without being taken as progress.
        // The name must not change on the way, which would mean that two downloads overlap.
        while (At < Calls.size() && Calls[At].Received >= 0) {
            QCOMPARE(Calls[At].Name, Start.Name);
            QVERIFY(Calls[At].Received >= Last);
            Last = Calls[At].Received;
            Total = Calls[At].Total;
            ++At;
        }
        // The end has to be told for the broken download too; whoever shows the progress would
        // otherwise wait for it.
        QVERIFY2(At < Calls.size(), qPrintable("no end told for " + Start.Name));
        QCOMPARE(Calls[At].Name, Start.Name);
        QCOMPARE(Calls[At].Total, qint64(-1));
        ++At;
        if (Start.Name == broken) {
            // The connection broke before the announced length was reached. The normal comparison
            // with the served file does not apply, so the loop goes on to the next download.
            QVERIFY(Last < Total);
            continue;
        }
        const QByteArray Served = ReadFile(ServerFolder() + Start.Name);
        // The last count and the total must both be the size of the served file. Total starts at
        // -1, so a download that reported no progress fails here.
        QCOMPARE(Last, qint64(Served.size()));
        QCOMPARE(Total, qint64(Served.size()));
    }
    QCOMPARE(Told, files);
}

void TestUpdateDatabase::helpDocumentRules_data() {
    QTest::addColumn<QByteArray>("webHelp");
    QTest::addColumn<QByteArray>("localHelp");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("fetched");

    // The document is fetched when the server's version is higher, when the file is missing, or in
    // any sync. Equal versions with the file present leave it alone in a plain check.
    QTest::newRow("newer on the server") << QByteArray("3") << QByteArray("2") << true << false << true;
    QTest::newRow("equal, check") << QByteArray("2") << QByteArray("2") << true << false << false;
    QTest::newRow("equal, sync") << QByteArray("2") << QByteArray("2") << true << true << true;
    // The server's version is lower here, 1 against 2. The document is fetched because it is
    // missing, and the version noted then goes down to 1, since it describes the file that is now
    // there.
    QTest::newRow("missing document") << QByteArray("1") << QByteArray("2") << false << false << true;
}

void TestUpdateDatabase::helpDocumentRules() {
    QFETCH(QByteArray, webHelp);
    QFETCH(QByteArray, localHelp);
    QFETCH(bool, present);
    QFETCH(bool, download);
    QFETCH(bool, fetched);

    ServeStandardDatabase(webHelp);
    WriteFile(ServerFolder() + "help.pdf", "%PDF new");
    QByteArray Local = OldLocalDatabase;
    // Relies on the text of OldLocalDatabase; if the line there changes, the replacement does
    // nothing and the rows lose their local version.
    Local.replace("CurrentHelpVersion=3", "CurrentHelpVersion=" + localHelp);
    WriteFile(FDb->LocalDbFilename(), Local);
    if (present)
        WriteFile(DbFolder() + "help.pdf", "%PDF old");

    QVERIFY(FDb->CheckLatestSoftwareVersion(download));
    const double Expected = (fetched ? webHelp : localHelp).toDouble();
    QCOMPARE(ReadFile(DbFolder() + "help.pdf"), QByteArray(fetched ? "%PDF new" : "%PDF old"));
    QCOMPARE(FDb->CurrentHelpVersion(), Expected);
    QCOMPARE(CountRequests("GET /ZadIr/help.pdf"), fetched ? 1 : 0);
    TVersionInfo R[6];
    // Reads the version from the file again, so the number must have been written and not only
    // kept in the object.
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R[0], R[1], R[2], R[3], R[4], R[5], true));
    QCOMPARE(FDb->CurrentHelpVersion(), Expected);
}

void TestUpdateDatabase::imagesThatAreNoImagesAreRefused_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("served"); // <error page>: the server's error page with a 200
    QTest::addColumn<QString>("reason");

    QTest::newRow("error page sent as the image")
        << "GetUpdate" << QByteArray("<error page>") << "line 1: character 1 is not a hex digit";
    QTest::newRow("error page sent as the image, sync")
        << "sync" << QByteArray("<error page>") << "line 1: character 1 is not a hex digit";
    // The DSP's image is a correct hex file, but its data starts at 0x10000, so the range of the
    // controller gets nothing.
    QTest::newRow("DSP image sent for the controller")
        << "GetUpdate" << ImportImage('D', "a DSP build")
        << "no data for the controller application area 0x1000-0x7FFF";
    // The last colon begins the end-of-file record, so the cut falls on a line end. The name has
    // 24 characters and is filled up to 32 bytes, which makes two data records; with the address
    // record that is three lines.
    QTest::newRow("image cut at a line end, sync")
        << "sync" << ImageContent(ImageNames[0]).left(ImageContent(ImageNames[0]).lastIndexOf(':'))
        << "file ends at line 3 without an end-of-file record";
}

// A whole answer is still no image when its target could not take it: a sync that kept it would
// report success for a folder that cannot update the module.
void TestUpdateDatabase::imagesThatAreNoImagesAreRefused() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, served);
    QFETCH(QString, reason);
    ServeStandardDatabase();
    const QString Name = ImageNames[0];
    // The placeholder makes the server send its own error page with status 200. The file from
    // ServeStandardDatabase stays, but is not what is sent.
    if (served == "<error page>")
        FServer.SetControl({{"status", QJsonObject{{"/ZadIr/" + Name, 200}}}});
    else
        WriteFile(ServerFolder() + Name, served);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + Name, "old image");
    const QStringList FolderBefore = FileNamesIn(DbFolder());

    QString Error;
    try {
        if (operation == "sync") {
            FDb->CheckLatestSoftwareVersion(true);
        } else {
            TVersionInfo Image;
            Image.SetVersion("C001.02.004");
            FDb->GetUpdate(Image);
        }
    } catch (const EUpdateDatabaseError& Raised) {
        Error = QString::fromUtf8(Raised.what());
    }
    // The same text is expected from both operations: the address of the image with a plain blank
    // in it, then the reason.
    QCOMPARE(Error, FServer.BaseUrl() + "ZadIr/Firmware C001.02.004.hex refused: " + reason);
    QCOMPARE(ReadFile(DbFolder() + Name), QByteArray("old image"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    // The images after it are not fetched.
    QCOMPARE(CountRequests("GET /ZadIr/" + QString(ImageNames[1]).replace(' ', "%20")), 0);
    QStringList Expected = FolderBefore;
    // A sync has stored the server's database before it gets to the images, so remote.vdl is new.
    // The local database is unchanged nevertheless.
    if (operation == "sync")
        Expected << "remote.vdl";
    QCOMPARE(FileNamesIn(DbFolder()), Sorted(Expected));
}

void TestUpdateDatabase::requestedNamesArePercentEncoded_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("request");
    QTest::newRow("spaces") << "My Build"
                            << "GET /ZadIr/My%20Build%20X001.00.007b.hex";
    // In a URL '#' starts a fragment and '%' an escape, so both have to be sent as %23 and %25, or
    // the server would be asked for another file.
    QTest::newRow("hash and percent") << "Rev#2 50%"
                                      << "GET /ZadIr/Rev%232%2050%25%20X001.00.007b.hex";
}

void TestUpdateDatabase::requestedNamesArePercentEncoded() {
    QFETCH(QString, prefix);
    QFETCH(QString, request);
    TVersionInfo Info;
    Info.SetVersion("X001.00.007b");
    Info.SetFilenamePrefix(prefix);
    const QString Name = Info.FullFilename();
    QCOMPARE(Name, prefix + " X001.00.007b.hex");
    WriteFile(ServerFolder() + Name, ImageContent(Name));

    QVERIFY(FDb->GetUpdate(Info));
    QVERIFY2(FServer.Requests().contains(request), qPrintable(FServer.Requests().join('\n')));
    // The encoding is for the request only; on the disk the file has its plain name.
    QCOMPARE(ReadFile(DbFolder() + Name), ImageContent(Name));
}

void TestUpdateDatabase::errorPagesReplaceNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sync");
    // Three targets with two status codes each. All of them are complete HTTP answers, which is
    // why the calls return false here; a failed connection makes GetUpdate and DownloadNewHelp
    // throw instead.
    for (const char* Target : {"database", "image", "help"}) {
        QTest::addRow("%s 404", Target) << Target << 404 << false;
        QTest::addRow("%s 500", Target) << Target << 500 << false;
    }
    // A server that sends its error page as a success: whole, long enough, but no database.
    QTest::newRow("database 200 error page, check") << "database" << 200 << false;
    QTest::newRow("database 200 error page, sync") << "database" << 200 << true;
}

void TestUpdateDatabase::errorPagesReplaceNothing() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(bool, sync);
    TVersionInfo Image;
    Image.SetVersion("C001.02.004");
    const QString ServerName = target == "database" ? "vendreldigin.vdl"
                               : target == "help"   ? "help.pdf"
                                                    : Image.FullFilename();
    const QString LocalName = target == "database" ? "remote.vdl" : ServerName;
    // For 404 the file is simply not there. For the other codes it exists on the server, and the
    // control setting replaces the answer.
    if (status != 404) {
        WriteFile(ServerFolder() + ServerName, RemoteDatabase());
        FServer.SetControl({{"status", QJsonObject{{"/ZadIr/" + ServerName, status}}}});
    }
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    WriteFile(DbFolder() + LocalName, "old file");

    // Starts as true, the value that would fail the check below.
    bool Result = true;
    if (target == "database")
        Result = FDb->CheckLatestSoftwareVersion(sync);
    else if (target == "help")
        Result = FDb->DownloadNewHelp();
    else
        Result = FDb->GetUpdate(Image);
    QVERIFY(!Result);
    // One GET and no more: no second attempt, and after a failed database no request for images or
    // the help document.
    QCOMPARE(CountRequests("GET /ZadIr/"), 1);
    QCOMPARE(ReadFile(DbFolder() + LocalName), QByteArray("old file"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
    QVERIFY(!FDb->RemoteDatabaseAvailable());
    QCOMPARE(FileNamesIn(DbFolder()), Sorted({LocalName, "vendreldigin.vdl"}));
}

void TestUpdateDatabase::certificatesAreChecked_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("extraCa");
    QTest::addColumn<bool>("trusted");
    // One row succeeds; each other row changes a single thing: the host name in the certificate,
    // its issuer, or the CA file given to the program.
    QTest::newRow("trusted") << "localhost" << true << true;
    QTest::newRow("certificate for another host") << "otherhost" << true << false;
    QTest::newRow("untrusted CA") << "rogue" << true << false;
    QTest::newRow("extra CA not given") << "localhost" << false << false;
}

void TestUpdateDatabase::certificatesAreChecked() {
    QFETCH(QString, server);
    QFETCH(bool, extraCa);
    QFETCH(bool, trusted);
    ServeStandardDatabase();
    const THttpsTestServer& Server = server == "otherhost" ? FOtherHostServer
                                     : server == "rogue"   ? FRogueServer
                                                           : FServer;
    FDb->SetUpdateBaseUrl(Server.BaseUrl());
    // An empty file name takes away the CA that the object got from the environment, so the test
    // CA is unknown to it.
    if (!extraCa)
        FDb->SetExtraCaCertificatesFile(QString());

    QCOMPARE(FDb->CheckLatestSoftwareVersion(false), trusted);
    QCOMPARE(FDb->RemoteDatabaseAvailable(), trusted);
    QCOMPARE(QFileInfo::exists(DbFolder() + "remote.vdl"), trusted);
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), trusted ? 2.1 : -1.0);

    TVersionInfo Image;
    Image.SetVersion("C001.02.004");
    if (trusted) {
        QVERIFY(FDb->GetUpdate(Image));
    } else {
        // A failed TLS connection is an error of the transfer and throws, while the check above
        // reports the same failure by returning false.
        QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->GetUpdate(Image));
        QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->DownloadNewHelp());
    }
    QCOMPARE(QFileInfo::exists(DbFolder() + Image.FullFilename()), trusted);
    QCOMPARE(QFileInfo::exists(DbFolder() + "help.pdf"), false);
}

void TestUpdateDatabase::hostileNamesStayInFolder_data() {
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("synced");

    // Only the part after the last slash or backslash remains of a prefix, so these three rows all
    // ask for and store "escape C001.02.004.hex", and the sync succeeds.
    QTest::newRow("prefix climbing up")
        << QByteArray("../../../../../escape") << QByteArray("C001.02.004") << true;
    QTest::newRow("prefix climbing up, backslashes")
        << QByteArray("..\\..\\..\\..\\..\\escape") << QByteArray("C001.02.004") << true;
    QTest::newRow("absolute prefix") << QByteArray("/tmp/escape") << QByteArray("C001.02.004") << true;
    // A separator in the version is not repaired like one in the prefix: the sync returns false
    // and the local database stays.
    QTest::newRow("version suffix with a slash")
        << QByteArray("Firmware") << QByteArray("C001.02.004/../") << false;
    QTest::newRow("version suffix with backslashes")
        << QByteArray("Firmware") << QByteArray("C001.02.004\\..\\") << false;
    QTest::newRow("version dot-dot") << QByteArray("..") << QByteArray("C001.02.004/..") << false;
}

void TestUpdateDatabase::hostileNamesStayInFolder() {
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, version);
    QFETCH(bool, synced);
    // Deep enough that five steps up still end inside the temporary home.
    NewDatabase(FHome->filePath("a/b/c/Vendrel"));
    // The dashes form a comment line that lifts the file above the 100 bytes a database needs.
    const QByteArray Remote = "[PIC_FIRMWARE]\nVersion=" + version + "\nFilenamePrefix=" + prefix + "\n;" +
                              QByteArray(100, '-') + "\n";
    WriteFile(ServerFolder() + "vendreldigin.vdl", Remote);
    const QByteArray Image = ImageContent("escape C001.02.004.hex");
    // The image lies in the ZadIr folder and in the server's root, so a request that climbed up in
    // the address would also be answered and the stray file would show up on the disk.
    WriteFile(ServerFolder() + "escape C001.02.004.hex", Image);
    WriteFile(FServerRoot + "/escape C001.02.004.hex", Image);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    const QString Tmp = QDir::tempPath() + "/escape C001.02.004.hex";
    // A file of that name may already be there from elsewhere; only a change of its presence
    // counts.
    const bool TmpExisted = QFileInfo::exists(Tmp);

    QCOMPARE(FDb->CheckLatestSoftwareVersion(true), synced);
    // The path of the database folder as seen from the home. Every file found below the home must
    // begin with it, hidden ones included.
    const QString Inside = QDir(FHome->path()).relativeFilePath(DbFolder());
    for (const QString& File : FilesBelow(FHome->path()))
        QVERIFY2(File.startsWith(Inside), qPrintable(File));
    QCOMPARE(QFileInfo::exists(Tmp), TmpExisted);
    if (synced)
        QCOMPARE(ReadFile(DbFolder() + "escape C001.02.004.hex"), Image);
    else
        QCOMPARE(ReadFile(FDb->LocalDbFilename()), OldLocalDatabase);
}

void TestUpdateDatabase::redirects_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("followed");
    QTest::newRow("https to https") << "https" << true;
    QTest::newRow("https to http") << "http" << false;
}

void TestUpdateDatabase::redirects() {
    QFETCH(QString, scheme);
    QFETCH(bool, followed);
    // The target of the redirect lies outside the ZadIr folder, so the database can only have come
    // from there by way of the redirect.
    WriteFile(FServerRoot + "/moved/vendreldigin.vdl", RemoteDatabase());
    // Both rows lead to the same host, port and path; only the scheme differs.
    const QString Target =
        QStringLiteral("%1://127.0.0.1:%2/moved/vendreldigin.vdl").arg(scheme).arg(FServer.Port());
    FServer.SetControl({{"redirect", QJsonObject{{"/ZadIr/vendreldigin.vdl", Target}}}});

    QCOMPARE(FDb->CheckLatestSoftwareVersion(false), followed);
    QCOMPARE(QFileInfo::exists(DbFolder() + "remote.vdl"), followed);
    QCOMPARE(FDb->WebPicUpdateInfo()->VersionStr(), followed ? "C001.02.004" : "?000.00.000");
}

void TestUpdateDatabase::stalledTransferTimesOut_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("database") << "database";
    QTest::newRow("image") << "image";
}

void TestUpdateDatabase::stalledTransferTimesOut() {
    QFETCH(QString, target);
    ServeStandardDatabase();
    // Shortens the wait to one and a half seconds, since the stalled answer never goes on by
    // itself.
    FDb->SetTransferTimeoutMs(1500);
    const QString Path = target == "database" ? "/ZadIr/vendreldigin.vdl" : "/ZadIr/" + ImageNames[0];
    FServer.SetControl({{"stall", QJsonArray{Path}}});

    TVersionInfo Image;
    Image.SetVersion("C001.02.004");
    // The same timeout is reported in two ways: the check returns false, and GetUpdate throws. In
    // neither case may a part of the file remain.
    if (target == "database")
        QVERIFY(!FDb->CheckLatestSoftwareVersion(false));
    else
        QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->GetUpdate(Image));
    QVERIFY(!QFileInfo::exists(DbFolder() + "remote.vdl"));
    QVERIFY(!QFileInfo::exists(DbFolder() + ImageNames[0]));
}

void TestUpdateDatabase::nestedCheck_data() {
    QTest::addColumn<bool>("outerDownload");
    QTest::addColumn<bool>("innerSwitchesModel");
    QTest::newRow("check inside check") << false << false;
    QTest::newRow("check inside sync") << true << false;
    QTest::newRow("other model inside check") << false << true;
}

void TestUpdateDatabase::nestedCheck() {
    QFETCH(bool, outerDownload);
    QFETCH(bool, innerSwitchesModel);
    ServeStandardDatabase();
    // The other model gets a controller version of its own, so the records show afterwards which
    // of the two databases they came from.
    QByteArray Durnic = RemoteDatabase();
    Durnic.replace("C001.02.004", "C009.00.000");
    WriteFile(ServerFolder(mdDurnic) + "vendreldigin.vdl", Durnic);
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);

    // The timer fires in the first wait of the outer check, as a handler of the window would.
    bool OuterRunning = false;
    bool InnerRanDuringOuter = false;
    bool InnerResult = false;
    // The timer can only fire once an event loop runs, and the first one to run is that in the
    // outer check's transfer. The lambda uses local variables by reference, which works because it
    // runs before this function returns.
    QTimer::singleShot(0, [&] {
        InnerRanDuringOuter = OuterRunning;
        if (innerSwitchesModel)
            FDb->SetVendrelDevice(mdDurnic);
        InnerResult = FDb->CheckLatestSoftwareVersion(false);
    });
    OuterRunning = true;
    const bool OuterResult = FDb->CheckLatestSoftwareVersion(outerDownload);
    OuterRunning = false;

    QVERIFY(InnerRanDuringOuter);
    QVERIFY(InnerResult);
    // With the same model both calls succeed, the outer one even as a sync. If the inner call
    // changes the model, the outer check is out of date and returns false.
    QCOMPARE(OuterResult, !innerSwitchesModel);
    QVERIFY(FDb->RemoteDatabaseAvailable());
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), 2.1);
    // The records must hold what the inner check read; the outer one, ending later, must not write
    // its own model's version over it.
    QCOMPARE(FDb->WebPicUpdateInfo()->VersionStr(), innerSwitchesModel ? "C009.00.000" : "C001.02.004");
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

void TestUpdateDatabase::destroyedDuringCheck() {
    ServeStandardDatabase();
    WriteFile(FDb->LocalDbFilename(), OldLocalDatabase);
    // A plain pointer is needed because FDb is emptied while the call runs. After the call it
    // points at a destroyed object and must not be used.
    TUpdateFirwmareVersion* Db = FDb.get();
    // The owner may go away inside a wait; the check must not touch the freed object.
    QTimer::singleShot(0, [this] { FDb.reset(); });
    // Returns false although everything was served, since the object is gone before the sync can
    // finish.
    QVERIFY(!Db->CheckLatestSoftwareVersion(true));
    QVERIFY(!FDb);
}

// --- Import ---

void TestUpdateDatabase::import_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // <missing>: no file
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("entry"); // version|prefix of the local record and the file entry
    QTest::addColumn<QString>("refusal");

    const QByteArray Missing = "<missing>";
    // Exactly 40 bytes, so each image has data records of 16, 16 and 8 bytes and five lines
    // altogether. The controller's padding to 32 bytes changes nothing at this length.
    const QByteArray Build = "a build of forty bytes, in three records";
    QTest::newRow("DSP") << "Firmware D002.10.045.hex" << ImportImage('D', Build) << QChar('D')
                         << "DSP_FIRMWARE"
                         << "D002.10.045|Firmware"
                         << "";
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
    // A bundle is copied without being checked as a hex image, and no section gets an entry for
    // it.
    QTest::newRow("bundle") << "Firmware B001.00.001.hex" << QByteArray("bundle") << QChar('B') << ""
                            << ""
                            << "";
    // An entry names its image by the canonical name only; any other name would leave the entry
    // pointing at a file that is not in the folder.
    const QByteArray Controller = ImportImage('C', Build);
    // The suggested name shows how the version was read: as C000.00.003, not as C001.02.003. An
    // entry made from it would name a file that does not exist.
    QTest::newRow("positional layout")
        << "Firmware C1.02.003.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"Firmware C1.02.003.hex\" is not in the form the database uses; rename the file to "
           "\"Firmware C000.00.003.hex\"";
    // The extension is compared with its case, so ".HEX" is refused like a foreign one.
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
    // 8 + 1 + 6 + 1 characters for prefix and blanks, 12 for the version and 4 for the extension
    // make 32, one more than is allowed. The next row drops the "s" and passes with 31.
    QTest::newRow("name of 32 characters")
        << "Firmware builds C001.02.003b.hex" << Controller << QChar('?') << ""
        << ""
        << "the name \"Firmware builds C001.02.003b.hex\" gives no usable file name (too long, or with "
           "characters a file name must not hold)";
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
    // U+202E turns the direction of the text that follows, so the name would be shown differently
    // from what it is. The refusal does not repeat the name.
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
    QTest::newRow("DSP file holding an XMOS image")
        << "Firmware D002.10.045.hex" << ImportImage('X', Build) << QChar('?') << ""
        << ""
        << "line 2: data at 0x0000-0x000F outside the DSP area 0x10000-0x7FFFF";
    QTest::newRow("controller file with data in the bootloader")
        << "Firmware C001.02.003.hex" << ImportImage('P', Build) << QChar('?') << ""
        << ""
        << "line 2: data at 0x0000-0x000F outside the controller application area 0x1000-0x7FFF";
    // The reverse case: the DSP's image starts at 0x10000, the first address above the XMOS area.
    QTest::newRow("XMOS file with data above its block")
        << "My Build X001.00.007b.hex" << ImportImage('D', Build) << QChar('?') << ""
        << ""
        << "line 2: data at 0x10000-0x1000F outside the XMOS area 0x0000-0xFFFF";
    QByteArray BadSum = ImportImage('W', Build);
    // Finds the second line feed. The character before it is the last digit of the checksum of the
    // first data record.
    const qsizetype SecondLineEnd = BadSum.indexOf('\n', BadSum.indexOf('\n') + 1);
    // Puts in another valid hex digit, '1' for '0' and '0' for anything else, so the line is well
    // formed and only its sum is wrong.
    BadSum[SecondLineEnd - 1] = BadSum[SecondLineEnd - 1] == '0' ? '1' : '0';
    QTest::newRow("PWM DAC file with a bad checksum") << "Pw W001.00.002.hex" << BadSum << QChar('?') << ""
                                                      << ""
                                                      << "line 2: checksum error";
}

void TestUpdateDatabase::import() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QChar, letter);
    QFETCH(QString, section);
    QFETCH(QString, entry);
    QFETCH(QString, refusal);
    const bool exists = content != "<missing>";

    // Adds an XMOS section with only a title, so the rows that import an XMOS image show that a
    // new version leaves the rest of the section in place.
    const QByteArray Local = OldLocalDatabase + "[XMOS_FIRMWARE]\nInfoTitle=Kept\n";
    WriteFile(FDb->LocalDbFilename(), Local);
    // Reads straight into the object's own local records, which puts it into the state after a
    // check without needing the server.
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), *FDb->LocalZadirUpdateInfo(),
                              *FDb->LocalPicUpdateInfo(), *FDb->LocalDspUpdateInfo(),
                              *FDb->LocalXmosUpdateInfo(), *FDb->LocalPWMDACPicUpdateInfo(),
                              *FDb->LocalPWMDACDspUpdateInfo(), true));
    // A refusal of an earlier import does not linger.
    const QString Earlier = FHome->filePath("earlier/Firmware X009.00.000.hex");
    WriteFile(Earlier, "not an image");
    // A refused import before the real one. Its text must be gone afterwards: a successful row
    // expects an empty refusal, the others their own.
    QCOMPARE(FDb->ImportFirmwareHexfile(Earlier), '?');
    QCOMPARE(FDb->LastImportRefusal(), QStringLiteral("line 1: character 1 is not a hex digit"));
    const QStringList FolderBefore = FileNamesIn(DbFolder());

    const QString Source = FHome->filePath("download/" + fileName);
    if (exists)
        WriteFile(Source, content);

    // The return value is the letter of the target, or '?' when nothing was imported.
    QCOMPARE(FDb->ImportFirmwareHexfile(Source), letter.toLatin1());
    QCOMPARE(FDb->LastImportRefusal(), QString(refusal).replace("<source>", Source));
    const bool Copied = letter != '?';
    QCOMPARE(ReadFile(DbFolder() + fileName), Copied ? content : QByteArray());
    QCOMPARE(ReadFile(Source), exists ? content : QByteArray());
    if (!Copied)
        QCOMPARE(FileNamesIn(DbFolder()), FolderBefore);

    TVersionInfo R[6];
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R[0], R[1], R[2], R[3], R[4], R[5], false));
    const TVersionInfo* Memory[] = {FDb->LocalPicUpdateInfo(), FDb->LocalDspUpdateInfo(),
                                    FDb->LocalXmosUpdateInfo(), FDb->LocalPWMDACPicUpdateInfo(),
                                    FDb->LocalPWMDACDspUpdateInfo()};
    const QString Sections[] = {"PIC_FIRMWARE", "DSP_FIRMWARE", "XMOS_FIRMWARE", "PWMDAC_PIC_FIRMWARE",
                                "PWMDAC_DSP_FIRMWARE"};
    const QString OldEntries[] = {"C001.02.003|Firmware", "D002.10.044|Firmware", "?000.00.000|Firmware",
                                  "?000.00.000|Firmware", "?000.00.000|Firmware"};
    for (int I = 0; I < 5; ++I) {
        // At most one section may differ from the old state. Its value is checked in memory and in
        // the file, so neither can be updated without the other.
        const QString Expected = Sections[I] == section ? entry : OldEntries[I];
        QCOMPARE(Describe(*Memory[I]), Expected);
        QCOMPARE(Describe(R[I + 1]), Expected);
    }
    QCOMPARE(R[3].InfoTitle(), QStringLiteral("Kept"));
    QCOMPARE(R[0].VersionStr(), QStringLiteral("B001.00.000"));
    // Rows without a section, the bundle among them, must not rewrite the file at all.
    if (section.isEmpty())
        QCOMPARE(ReadFile(FDb->LocalDbFilename()), Local);
}

void TestUpdateDatabase::importTwiceReplacesCopy() {
    const QString Source = FHome->filePath("Firmware D002.10.045.hex");
    WriteFile(Source, ImportImage('D', "first build"));
    QCOMPARE(FDb->ImportFirmwareHexfile(Source), 'D');
    // Kept to show that the second import leaves the database text the same: the name has not
    // changed, so version and prefix are equal and no second section may appear.
    const QByteArray AfterFirst = ReadFile(FDb->LocalDbFilename());
    WriteFile(Source, ImportImage('D', "second build"));
    QCOMPARE(FDb->ImportFirmwareHexfile(Source), 'D');

    QCOMPARE(ReadFile(DbFolder() + "Firmware D002.10.045.hex"), ImportImage('D', "second build"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), AfterFirst);
    QVERIFY(AfterFirst.contains("[DSP_FIRMWARE]\nVersion=D002.10.045\nFilenamePrefix=Firmware\n"));
    QCOMPARE(FileNamesIn(DbFolder()), Sorted({"Firmware D002.10.045.hex", "vendreldigin.vdl"}));
}

void TestUpdateDatabase::importFromDatabaseFolder() {
    const QString InFolder = DbFolder() + "Firmware X001.00.007.hex";
    const QByteArray Image = ImportImage('X', "already here");
    // The image to import is already at the place it would be copied to. Opening the target for
    // writing before the source has been read would empty it.
    WriteFile(InFolder, Image);

    // Once through the folder path itself and once through a link from elsewhere.
    const QString Link = FHome->filePath("link/Firmware X001.00.007.hex");
    QVERIFY(QDir().mkpath(FHome->filePath("link")));
    QVERIFY(QFile::link(InFolder, Link));
    for (const QString& Chosen : {InFolder, Link}) {
        QCOMPARE(FDb->ImportFirmwareHexfile(Chosen), 'X');
        QCOMPARE(ReadFile(InFolder), Image);
        // After the round with the link the file in the folder must still be a regular file and
        // not a link, least of all one that leads back to itself.
        QVERIFY(QFileInfo(InFolder).isFile() && !QFileInfo(InFolder).isSymLink());
        QVERIFY(ReadFile(FDb->LocalDbFilename()).contains("[XMOS_FIRMWARE]\nVersion=X001.00.007\n"));
        QCOMPARE(FDb->LocalXmosUpdateInfo()->VersionStr(), QStringLiteral("X001.00.007"));
    }
}

void TestUpdateDatabase::importedNameCannotAddKeys() {
    // A file name may hold line breaks; written as they are they would add sections and keys.
    const QString Source = FHome->filePath("Evil\n[DSP_FIRMWARE]\nVersion=D009.09.009 C001.02.003.hex");
    WriteFile(Source, ImportImage('C', "image"));
    // There is no local database in the new home, so this is empty, and it has to be so after the
    // refusal too: the import must not create the file.
    const QByteArray Before = ReadFile(FDb->LocalDbFilename());
    const QStringList FolderBefore = FileNamesIn(DbFolder());
    QCOMPARE(FDb->ImportFirmwareHexfile(Source), '?');
    QCOMPARE(FDb->LastImportRefusal(),
             QStringLiteral("the file name holds characters a file name must not hold"));
    QCOMPARE(ReadFile(FDb->LocalDbFilename()), Before);
    QCOMPARE(FileNamesIn(DbFolder()), FolderBefore);
    // The name contains a DSP section with a version; the record must not have taken it over.
    QCOMPARE(FDb->LocalDspUpdateInfo()->VersionStr(), QStringLiteral("?000.00.000"));
}

void TestUpdateDatabase::quitEndsRunningTransfer() {
    TVersionInfo Image;
    Image.SetVersion("C001.02.004");
    // The server holds the answer back, so the call is certain to be waiting when the timer fires.
    // No file is served for it.
    FServer.SetControl({{"stall", QJsonArray{"/ZadIr/" + Image.FullFilename()}}});
    // Tells the application to quit from inside the transfer's wait, as closing the program would.
    // The call has to end with an exception instead of waiting for its timeout, and no file may
    // remain.
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    QVERIFY_THROWS_EXCEPTION(ENetworkTransferError, FDb->GetUpdate(Image));
    QVERIFY(!QFileInfo::exists(DbFolder() + Image.FullFilename()));
}

// Creates a QCoreApplication and no GUI, which is enough for timers and event loops and lets the
// tests run without a display.
QTEST_GUILESS_MAIN(TestUpdateDatabase)
#include "test_database.moc"
