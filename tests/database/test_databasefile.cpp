// The update database file on its own: what is read from it, the size and shape limits of reading,
// numbers in every locale, and rewrites that change only the values they write.
#include "DatabaseTestSupport.h"
#include "HostileDatabases.h"

#include "database/SizeLimits.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>

namespace {

// One row of the column "operation" for each writer of the local database that Rewrite knows.
void AddWriterRows(const QStringList& Operations) {
    QTest::addColumn<QString>("operation");
    for (const QString& Operation : Operations)
        QTest::newRow(qPrintable(Operation)) << Operation;
}

} // namespace

// Qt Test runs the slots: the server starts once, and init and cleanup surround each data row, so
// a row begins with a fresh home, an empty server folder and a new FDb. A function ending in _data
// fills the table from which the test of the same name fetches its columns. QObject has to stay
// the first base, because moc requires it; the fixture is a private base that lends its helpers
// and members.
class TestDatabaseFile : public QObject, private TDatabaseFixture {
    Q_OBJECT

private slots:
    // StartServer checks with QVERIFY, and when initTestCase fails Qt Test runs none of the test
    // functions, so they can count on the server address being set.
    void initTestCase() { StartServer(); }
    void cleanupTestCase() { StopServer(); }
    // Called for each data row and not just for each function, so test.vdl or the local database
    // written by one row is gone before the next row starts.
    void init() { StartTest(); }
    // Runs after a failed row too. The number tests change the default locale and leave it
    // changed, so the restoring in EndTest keeps that from reaching later tests.
    void cleanup() { EndTest(); }

    // Reading
    void readVersions_data();
    void readVersions();
    void readVersionsOfMissingFileKeepsRecords();
    void databaseFileSizeLimit_data();
    void databaseFileSizeLimit();
    void writeIntoDuplicateSection_data();
    void writeIntoDuplicateSection();

    // Numbers
    void decimalNumbersReadWithEitherSeparator_data();
    void decimalNumbersReadWithEitherSeparator();
    void helpVersionWrittenInLocaleForm_data();
    void helpVersionWrittenInLocaleForm();

    // Rewriting
    void rewriteKeepsLinesAndEncoding_data();
    void rewriteKeepsLinesAndEncoding();
    void rewriteOfUnusualLayouts_data();
    void rewriteOfUnusualLayouts();
    void writesKeepOtherSectionsAndKeys_data();
    void writesKeepOtherSectionsAndKeys();

private:
    // A check that fails in here returns from Rewrite alone, not from the test that called it.
    // Callers therefore ask QTest::currentTestFailed() right after the call and stop.
    void Rewrite(const QString& Operation, const QByteArray& Original);
};

// Changes the local database, whose content is Original, through one writer: SaveVersions with new
// controller and DSP entries, UpdateHelpVersion, the import of the DSP image D003.00.000, or a sync
// with a server that serves Original. The file is read before the sync, so the help version written
// back is the one read.
void TestDatabaseFile::Rewrite(const QString& Operation, const QByteArray& Original) {
    if (Operation == "SaveVersions") {
        // These records carry no release notes, while both callers expect the DSP notes of the
        // file to read back afterwards. SaveVersions has to leave the Info keys alone and not
        // clear them.
        TVersionRecords Records;
        Records[tgController].SetVersion("C001.02.003");
        Records[tgDsp].SetVersion("D003.00.000");
        FDb->SaveVersions(FDb->LocalDbFilename(), Records);
    } else if (Operation == "UpdateHelpVersion") {
        FDb->UpdateHelpVersion(FDb->LocalDbFilename());
    } else if (Operation == "import") {
        const QString Source = FHome->filePath("Firmware D003.00.000.hex");
        // The image holds just the five bytes of "image" and no version, so the D003.00.000 that
        // the callers later read from the database has to come from the file name.
        WriteFile(Source, ImportImage('D', "image"));
        QCOMPARE(FDb->ImportFirmwareHexfile(Source).Letter, 'D');
    } else {
        // Has to come before the write of Original below, since it puts RemoteDatabase under the
        // same name, vendreldigin.vdl; in the other order the sync would meet the standard
        // database instead.
        ServeStandardDatabase();
        WriteFile(ServerFolder() + "help.pdf", "%PDF help");
        WriteFile(ServerFolder() + "vendreldigin.vdl", Original);
        // ServeStandardDatabase provides D002.10.045 as its DSP image. Original lists D001.00.000
        // without a prefix, which reads as "Firmware", so the image it asks for is served here
        // under that name.
        WriteFile(ServerFolder() + "Firmware D001.00.000.hex", ImageContent("Firmware D001.00.000.hex"));
        QVERIFY(FDb->CheckLatestSoftwareVersion(true));
    }
}

// --- Reading ---

void TestDatabaseFile::readVersions_data() {
    // Each row gives a file and the one record to look at in it. The expected values also spell
    // out the defaults: version "?000.00.000", short version 0, prefix "Firmware", no title and no
    // lines.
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
    // The short version keeps the low eight bits of the number: 300 - 256 = 44.
    QTest::newRow("ShortVersion 300")
        << QByteArray("[ZADIR_UPDATE]\nVersion=B001.02.003\nShortVersion=300\n") << "bundle"
        << "B001.02.003" << 44 << "Firmware"
        << "" << None;
    // Text that is not a number as a whole counts as 0; the leading 12 is not picked out of
    // "12abc".
    QTest::newRow("ShortVersion not a number")
        << QByteArray("[ZADIR_UPDATE]\nVersion=B001.02.003\nShortVersion=12abc\n") << "bundle"
        << "B001.02.003" << 0 << "Firmware"
        << "" << None;
    // InfoLines decides how many lines there are, not the keys present. The absent Info2 becomes
    // an empty line, so "c" keeps its place as the third.
    QTest::newRow("InfoLines 3, Info2 missing")
        << QByteArray("[PIC_FIRMWARE]\nInfoTitle=Notes\nInfoLines=3\nInfo1=a\nInfo3=c\n") << "pic"
        << "?000.00.000" << 0 << "Firmware"
        << "Notes" << QStringList{"a", "", "c"};
    QTest::newRow("InfoLines 0") << QByteArray("[PIC_FIRMWARE]\nInfoLines=0\nInfo1=a\n") << "pic"
                                 << "?000.00.000" << 0 << "Firmware"
                                 << "" << None;
    // A count below zero gives no lines, the same as 0 or a word, even though Info1 is there.
    QTest::newRow("InfoLines negative") << QByteArray("[PIC_FIRMWARE]\nInfoLines=-2\nInfo1=a\n") << "pic"
                                        << "?000.00.000" << 0 << "Firmware"
                                        << "" << None;
    QTest::newRow("InfoLines not a number") << QByteArray("[PIC_FIRMWARE]\nInfoLines=two\nInfo1=a\n") << "pic"
                                            << "?000.00.000" << 0 << "Firmware"
                                            << "" << None;
    QTest::newRow("lines beyond InfoLines")
        << QByteArray("[ZADIR_UPDATE]\nInfoLines=1\nInfo1=a\nInfo2=b\n") << "bundle"
        << "?000.00.000" << 0 << "Firmware"
        << "" << QStringList{"a"};
    // Only the first '=' of a line parts key from value; later ones, and quotes, commas,
    // semicolons and brackets, belong to the text. The literals are broken before the "e" because
    // a hex escape in C++ takes in every hex digit that follows, so "\x9fe" would be read as one
    // escape.
    QTest::newRow("release notes kept whole")
        << QByteArray("[ZADIR_UPDATE]\nInfoTitle=Title = \"2.0\", final\nInfoLines=2\n"
                      "Info1=Fix: a,b = \"c\"; 'd' [e]\nInfo2=Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x89\xa4 5 \xe2\x82\xac\n")
        << "bundle"
        << "?000.00.000" << 0 << "Firmware"
        << "Title = \"2.0\", final"
        << QStringList{"Fix: a,b = \"c\"; 'd' [e]", QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                                      "e \xe2\x89\xa4 5 \xe2\x82\xac")};
    // The bytes F6 and DF do not form valid UTF-8 here, so the text is taken as Latin-1 and must
    // give the same word as the UTF-8 row above.
    QTest::newRow("single-byte file") << QByteArray("[ZADIR_UPDATE]\nInfoLines=1\nInfo1=Gr\xf6\xdf"
                                                    "e\n")
                                      << "bundle"
                                      << "?000.00.000" << 0 << "Firmware"
                                      << ""
                                      << QStringList{QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                                       "e")};
    // The prefix ends at its dot: "DSP fw 1.5" reads as "DSP fw 1".
    QTest::newRow("prefix with a dot")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\nFilenamePrefix=DSP fw 1.5\n") << "pic"
        << "C001.02.003" << 0 << "DSP fw 1"
        << "" << None;
    // Section and key names match in any case. The rows with duplicates rely on this too:
    // [pic_firmware] is a second copy of [PIC_FIRMWARE], and "version" repeats "Version".
    QTest::newRow("names in other case")
        << QByteArray("[pic_firmware]\nversion=C001.02.003\nfilenameprefix=Mine\n") << "pic"
        << "C001.02.003" << 0 << "Mine"
        << "" << None;
    // A version that does not fit the layout keeps its letter but loses its numbers, so C01.2.3
    // becomes C000.00.000 and not "?000.00.000", which stands for no version at all.
    QTest::newRow("bad version layout") << QByteArray("[PIC_FIRMWARE]\nVersion=C01.2.3\n") << "pic"
                                        << "C000.00.000" << 0 << "Firmware"
                                        << "" << None;
    // A section or a key that the file holds twice is read from its first copy, every key of it; the
    // second copy lends it nothing, not even the keys the first lacks.
    QTest::newRow("section twice, the second differs")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n[PIC_FIRMWARE]\nVersion=C009.09.009\n"
                      "FilenamePrefix=Other\nInfoTitle=Second\nInfoLines=1\nInfo1=second\n")
        << "pic"
        << "C001.02.003" << 0 << "Firmware"
        << "" << None;
    QTest::newRow("section twice, other sections between")
        << QByteArray("[PIC_FIRMWARE]\nFilenamePrefix=First\n[DSP_FIRMWARE]\nVersion=D001.00.000\n"
                      "[pic_firmware]\nVersion=C009.09.009\n")
        << "pic"
        << "?000.00.000" << 0 << "First"
        << "" << None;
    // The ShortVersion of 14 stands in the second copy alone, so the bundle's short version stays
    // 0, and the count of one line comes from the first copy as well.
    QTest::newRow("bundle twice") << QByteArray(
                                         "[ZADIR_UPDATE]\nVersion=B001.04.000\nInfoLines=1\nInfo1=first\n"
                                         "[ZADIR_UPDATE]\nShortVersion=14\nInfoLines=2\nInfo2=second\n")
                                  << "bundle"
                                  << "B001.04.000" << 0 << "Firmware"
                                  << "" << QStringList{"first"};
    QTest::newRow("key twice")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\nFilenamePrefix=First\nversion=C009.09.009\n"
                      "FilenamePrefix=Second\n")
        << "pic"
        << "C001.02.003" << 0 << "First"
        << "" << None;
}

// Writes the row's content to a file, reads it into records that already hold other values, and
// compares each field of the record that the row names. Defaults must therefore be set actively by
// ReadVersions; leaving a field untouched fails the row.
void TestDatabaseFile::readVersions() {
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
    TVersionRecords Records;
    for (TVersionInfo& Info : Records) {
        Info.SetVersion("X009.09.009zz");
        Info.SetFilenamePrefix("Stale");
        Info.SetShortVersion(7);
        Info.SetInfoTitle("Stale title");
        Info.AddInfoLine("stale");
    }
    QVERIFY(FDb->ReadVersions(Path, Records, false));

    const TVersionInfo& Info = record == "bundle" ? Records[tgBundle] : Records[tgController];
    QCOMPARE(Info.VersionStr(), version);
    QCOMPARE(int(Info.ShortVersion()), shortVersion);
    QCOMPARE(Info.FilenamePrefix(), prefix);
    QCOMPARE(Info.InfoTitle(), title);
    QCOMPARE(Info.InfoLines(), lines);
    // Sections the file does not have read as defaults.
    QCOMPARE(Records[tgPwmDacDsp].VersionStr(), QStringLiteral("?000.00.000"));
    QCOMPARE(Records[tgPwmDacDsp].InfoLines(), QStringList());
}

// An absent file is an ordinary result: ReadVersions returns false and leaves the records as they
// were. That differs from a file it refuses, for which it throws.
void TestDatabaseFile::readVersionsOfMissingFileKeepsRecords() {
    TVersionRecords Records;
    Records[tgController].SetVersion("C001.02.003");
    QVERIFY(!FDb->ReadVersions(DbFolder() + "missing.vdl", Records, true));
    QCOMPARE(Records[tgController].VersionStr(), QStringLiteral("C001.02.003"));

    // A count far beyond any release note is bounded instead of read line by line.
    WriteFile(DbFolder() + "huge.vdl", "[ZADIR_UPDATE]\nInfoLines=2147483647\nInfo1=a\n");
    QVERIFY(FDb->ReadVersions(DbFolder() + "huge.vdl", Records, false));
    // The count is cut to 1000 entries. Keys that the file lacks still take a place, as in the row
    // "InfoLines 3, Info2 missing", so one Info1 is enough to get the full 1000.
    QCOMPARE(Records[tgBundle].InfoLines().size(), 1000);
    QCOMPARE(Records[tgBundle].InfoLines().first(), QStringLiteral("a"));
}

// The rows lie on both sides of the size limit. Rows with readable set to false must throw, and
// their last two columns go unused; the others must read completely, whatever the length of a line
// or the number of sections.
void TestDatabaseFile::databaseFileSizeLimit_data() {
    QTest::addColumn<QByteArray>("content"); // "<device>": a device that never ends
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<int>("noteLength"); // of the controller's one release-note line

    QTest::newRow("line of 10 MB") << DatabaseWithLongNote(10'000'000) << false << "" << 0;
    QTest::newRow("one byte over the limit") << DatabaseWithLongNote(MaxDatabaseSize + 1) << false << "" << 0;
    QTest::newRow("endless device") << QByteArray("<device>") << false << "" << 0;
    // The expected length is what the head of the file and one more byte leave of the limit. With
    // no bundle section in the file, the bundle reads as the default.
    QTest::newRow("one line filling the limit")
        << DatabaseWithLongNote(MaxDatabaseSize) << true << "?000.00.000"
        << int(MaxDatabaseSize - LongNoteHead.size() - 1);
    // 100000 sections within 1 MiB leave about ten bytes for each, so this file is legal by size
    // and must be read. The bundle section is put in front because the first copy of a section is
    // the one that counts.
    QTest::newRow("100000 sections") << "[ZADIR_UPDATE]\nVersion=B001.00.000\n" +
                                            DatabaseWithManySections(100000)
                                     << true << "B001.00.000" << 5;
}

// Runs in two branches: a readable file is read, compared and the test returns; anything below
// that return concerns a refused file, which must throw from each entry point and stay on disk as
// it was.
void TestDatabaseFile::databaseFileSizeLimit() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, bundle);
    QFETCH(int, noteLength);

    const QString Path = DbFolder() + "test.vdl";
    const bool Device = content == "<device>";
    // QFile::link creates the link at Path but no folders, so this row needs the database folder
    // to exist when the test starts.
    if (Device)
        QVERIFY(QFile::link("/dev/zero", Path));
    else
        WriteFile(Path, content);
    TVersionRecords R;
    // A marker that shows what the read did: a successful read replaces it with C001.02.003, while
    // a refused one must leave it in place.
    R[tgController].SetVersion("X009.09.009");
    if (readable) {
        QVERIFY(content.size() <= MaxDatabaseSize);
        QVERIFY(FDb->ReadVersions(Path, R, false));
        QCOMPARE(R[tgBundle].VersionStr(), bundle);
        QCOMPARE(R[tgController].VersionStr(), QStringLiteral("C001.02.003"));
        QCOMPARE(R[tgController].InfoLines().size(), 1);
        QCOMPARE(R[tgController].InfoLines().first().size(), noteLength);
        return;
    }
    // DatabaseError returns an empty string when nothing is thrown, so a read that wrongly
    // succeeds fails in the comparison with the message below.
    const QString Refusal = DatabaseError([&] { FDb->ReadVersions(Path, R, false); });
    // The device is reached through a link, and a link is never followed.
    QCOMPARE(Refusal, Device ? Path + " is a symbolic link, not a file of the updater: refused"
                             : "Update database " + Path + " refused: larger than the 1 MiB allowed");
    QCOMPARE(R[tgController].VersionStr(), QStringLiteral("X009.09.009"));
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, FDb->ReadWebProgrammerVersion(Path));
    // A read-modify-write must not replace a file that it could not read.
    QVERIFY_THROWS_EXCEPTION(EUpdateDatabaseError, FDb->UpdateHelpVersion(Path));
    // The device row checks the link itself and does not read through it, because /dev/zero never
    // reaches an end. For a plain file the bytes must equal what was written.
    if (Device)
        QVERIFY(QFileInfo(Path).isSymLink());
    else
        QCOMPARE(ReadFile(Path), content);
}

// --- Numbers ---

void TestDatabaseFile::decimalNumbersReadWithEitherSeparator_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");

    // Five locales with five texts each give 25 rows, and the expected value never depends on the
    // locale. Under en_US a comma would normally group digits, yet "1,25" has to read as 1.25 and
    // not as 125.
    for (const char* Locale : {"en_US", "de_DE", "ar_EG", "fa_IR", "C"}) {
        QTest::addRow("%s 1,25", Locale) << Locale << QByteArray("1,25") << 1.25;
        QTest::addRow("%s 1.25", Locale) << Locale << QByteArray("1.25") << 1.25;
        // As an older writer under an Arabic locale left it.
        QTest::addRow("%s Arabic-Indic digits", Locale) << Locale << QString("١٫٢٥").toUtf8() << 1.25;
        // Empty text and text with two separators read as 0 without an error.
        QTest::addRow("%s empty", Locale) << Locale << QByteArray("") << 0.0;
        QTest::addRow("%s not a number", Locale) << Locale << QByteArray("1.2.3") << 0.0;
    }
}

void TestDatabaseFile::decimalNumbersReadWithEitherSeparator() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    QLocale::setDefault(QLocale(locale));

    const QString Path = DbFolder() + "remote.vdl";
    // The same text stands under both keys, so one file checks three results:
    // ReadWebProgrammerVersion gives the program version and the server's help version, and
    // ReadVersions gives the current help version.
    WriteFile(Path, "[PROGRAMMER]\nVersion=" + text + "\nCurrentHelpVersion=" + text + "\n");
    QVERIFY(FDb->ReadWebProgrammerVersion(Path));
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), value);
    QCOMPARE(FDb->WebHelpVersion(), value);
    TVersionRecords R;
    // The tests pass true as the last argument wherever they go on to check CurrentHelpVersion;
    // reads that look at the records alone mostly pass false.
    QVERIFY(FDb->ReadVersions(Path, R, true));
    QCOMPARE(FDb->CurrentHelpVersion(), value);
}

// "source" is the text that is read, "value" the number it stands for, and "written" the line that
// UpdateHelpVersion must then produce under that locale.
void TestDatabaseFile::helpVersionWrittenInLocaleForm_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("en 1.25") << "en_US" << QByteArray("1.25") << 1.25
                             << QByteArray("CurrentHelpVersion=1.25\n");
    // German gets its decimal comma, which the reader accepts under any locale.
    QTest::newRow("de 1.25") << "de_DE" << QByteArray("1.25") << 1.25
                             << QByteArray("CurrentHelpVersion=1,25\n");
    // Digits are written without grouping. A form such as 1,234.5 would hold both separators, and
    // the reader takes either of them as the decimal one.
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
    QTest::newRow("C 1.25") << "C" << QByteArray("1,25") << 1.25 << QByteArray("CurrentHelpVersion=1.25\n");
}

// Carries a number through a full round: source.vdl is read, which sets the help version in FDb,
// UpdateHelpVersion writes that into target.vdl, and the target is read back under five locales.
void TestDatabaseFile::helpVersionWrittenInLocaleForm() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, source);
    QFETCH(double, value);
    QFETCH(QByteArray, written);
    QLocale::setDefault(QLocale(locale));

    TVersionRecords R;
    WriteFile(DbFolder() + "source.vdl", "[PROGRAMMER]\nCurrentHelpVersion=" + source + "\n");
    QVERIFY(FDb->ReadVersions(DbFolder() + "source.vdl", R, true));
    // target.vdl does not exist yet in this test's fresh home, so UpdateHelpVersion also has to
    // create the file and its section.
    FDb->UpdateHelpVersion(DbFolder() + "target.vdl");
    QVERIFY2(ReadFile(DbFolder() + "target.vdl").contains(written),
             ReadFile(DbFolder() + "target.vdl").constData());

    // From here on source.vdl holds 0. The loop reads it before each read of the target, so
    // CurrentHelpVersion cannot match by being left over from the previous round.
    WriteFile(DbFolder() + "source.vdl", "[PROGRAMMER]\nCurrentHelpVersion=0\n");
    const QByteArray Target = ReadFile(DbFolder() + "target.vdl");
    // Bytes below 0x80 prove that no locale's own digits got into the file. The cast matters where
    // char is signed: a byte such as 0xD9 would be negative there and pass the comparison.
    for (const char Byte : Target)
        QVERIFY2(static_cast<unsigned char>(Byte) < 0x80, Target.constData());
    // Read back the same under every locale.
    for (const char* Reader : {"en_US", "de_DE", "ar_EG", "fa_IR", "C"}) {
        QLocale::setDefault(QLocale(Reader));
        QVERIFY(FDb->ReadVersions(DbFolder() + "source.vdl", R, true));
        QVERIFY(FDb->ReadVersions(DbFolder() + "target.vdl", R, true));
        QCOMPARE(FDb->CurrentHelpVersion(), value);
    }
}

// A write into a section that the file holds twice reads back: it goes into the first copy, the only
// one read, and the key's lines in the later copy take the same value.
void TestDatabaseFile::writeIntoDuplicateSection_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("before");

    QTest::newRow("key in both copies")
        << QByteArray("[DSP_FIRMWARE]\nFilenamePrefix=First\n[DSP_FIRMWARE]\nFilenamePrefix=Second\n")
        << "First";
    // The first copy has no prefix, so the default is read at first. After the write the new
    // prefix must be in the first copy, and "Second" must be gone from the later one.
    QTest::newRow("key in the later copy only")
        << QByteArray("[DSP_FIRMWARE]\nVersion=D001.00.000\n[DSP_FIRMWARE]\nFilenamePrefix=Second\n")
        << "Firmware";
    // With no line to replace, the key has to be added, and to the first copy: put at the end of
    // the file it would land in the second [DSP_FIRMWARE] and never be read.
    QTest::newRow("key in neither copy")
        << QByteArray("[DSP_FIRMWARE]\nVersion=D001.00.000\n[CUSTOM]\nKey=1\n[DSP_FIRMWARE]\n") << "Firmware";
}

void TestDatabaseFile::writeIntoDuplicateSection() {
    QFETCH(QByteArray, content);
    QFETCH(QString, before);
    const QString Path = FDb->LocalDbFilename();
    WriteFile(Path, content);
    TVersionRecords R;
    QVERIFY(FDb->ReadVersions(Path, R, false));
    QCOMPARE(R[tgDsp].FilenamePrefix(), before);

    // R still holds what was just read from the file, so the save changes the DSP's version and
    // prefix against otherwise unchanged records.
    R[tgDsp].SetVersion("D003.00.000");
    R[tgDsp].SetFilenamePrefix("Mine");
    FDb->SaveVersions(Path, R);
    QVERIFY(FDb->ReadVersions(Path, R, false));
    QCOMPARE(R[tgDsp].VersionStr(), QStringLiteral("D003.00.000"));
    QCOMPARE(R[tgDsp].FilenamePrefix(), QStringLiteral("Mine"));
    // Whatever copy another tool reads, it reads the value written.
    const QByteArray After = ReadFile(Path);
    QVERIFY2(!After.contains("First") && !After.contains("Second"), After.constData());
}

// --- Rewriting ---

void TestDatabaseFile::rewriteKeepsLinesAndEncoding_data() {
    AddWriterRows({"SaveVersions", "UpdateHelpVersion", "import", "sync"});
}

// A file written by another tool: Latin-1 release notes, CRLF line ends, blanks around '=', a
// comment inside a section, a duplicated key. A rewrite changes the values it writes and no other byte.
void TestDatabaseFile::rewriteKeepsLinesAndEncoding() {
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
    Rewrite(operation, Original);
    // Rewrite may have failed a check and returned early; without this stop, the comparisons below
    // would run on a file that was never rewritten.
    if (QTest::currentTestFailed())
        return;

    const QList<QByteArray> Before = Original.split('\n');
    const QList<QByteArray> After = ReadFile(FDb->LocalDbFilename()).split('\n');
    // Lines the operation writes, by the key they hold; any other line must keep its bytes.
    const auto Written = [&](const QByteArray& Line) {
        // Trimming handles the blanks in "Version = D001.00.000". Headers, blank lines and the
        // comment have no '=' and yield no key from the lists below, so they count as lines to
        // keep.
        const QByteArray Key = Line.left(Line.indexOf('=')).trimmed();
        if (operation == "UpdateHelpVersion" || operation == "sync")
            return Key == "CurrentHelpVersion";
        // Original has no FilenamePrefix, so a writer may add that line; listing the key here
        // keeps such an addition out of the comparison.
        if (operation == "import")
            return Key == "Version" || Key == "FilenamePrefix";
        return Key == "Version" || Key == "FilenamePrefix" || Key == "RtfInfo" || Key == "ShortVersion";
    };
    // Both files are filtered in the same way and keep their order, so a line that is lost, moved
    // or changed in a byte makes the lists differ.
    QList<QByteArray> Kept;
    for (const QByteArray& Line : After)
        if (!Written(Line))
            Kept << Line;
    QList<QByteArray> Expected;
    for (const QByteArray& Line : Before)
        if (!Written(Line))
            Expected << Line;
    // SaveVersions may append, so only the start of the list is compared. For this file, Expected
    // has 12 entries: 14 pieces from the split less the two Version lines. The last is the empty
    // piece after the final line end, where added text would now stand, so 11 are compared.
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
    // Reading back shows that the Latin-1 letters still decode. The blanks around "réglage" are
    // stripped by the reader, although the line in the file keeps them.
    TVersionRecords R;
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R, true));
    QCOMPARE(R[tgDsp].InfoTitle(), QStringLiteral("Mise à jour"));
    QCOMPARE(R[tgDsp].InfoLines(), QStringList{"réglage"});
    // The sync counts as unchanged because the server lists the same D001.00.000 as the local
    // file.
    const bool NewDsp = operation == "SaveVersions" || operation == "import";
    QCOMPARE(R[tgDsp].VersionStr(), NewDsp ? "D003.00.000" : "D001.00.000");
    // UpdateHelpVersion writes the help version of a database it never read: 0.
    QCOMPARE(FDb->CurrentHelpVersion(), operation == "UpdateHelpVersion" ? 0.0 : 3.0);
}

void TestDatabaseFile::rewriteOfUnusualLayouts_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<double>("helpBefore");  // as the file is read before the rewrite
    QTest::addColumn<QByteArray>("written"); // the whole file after help version 4 is written

    QTest::newRow("byte order mark before Latin-1 text")
        << QByteArray("\xEF\xBB\xBF[PROGRAMMER]\nCurrentHelpVersion=3\n[PIC_FIRMWARE]\n"
                      "Version=C001.02.003\nInfo1=r\xE9glage\n")
        << 3.0
        << QByteArray("\xEF\xBB\xBF[PROGRAMMER]\nCurrentHelpVersion=4\n[PIC_FIRMWARE]\n"
                      "Version=C001.02.003\nInfo1=r\xE9glage\n");
    QTest::newRow("lone CR line ends")
        << QByteArray("[PROGRAMMER]\rCurrentHelpVersion=3\r[PIC_FIRMWARE]\rVersion=C001.02.003\r") << 3.0
        << QByteArray("[PROGRAMMER]\rCurrentHelpVersion=4\r[PIC_FIRMWARE]\rVersion=C001.02.003\r");
    // The line that is rewritten keeps its own CRLF, although the line before it ends in a bare
    // LF.
    QTest::newRow("mixed line ends")
        << QByteArray("[PROGRAMMER]\nCurrentHelpVersion=3\r\n[PIC_FIRMWARE]\r\nVersion=C001.02.003\n") << 3.0
        << QByteArray("[PROGRAMMER]\nCurrentHelpVersion=4\r\n[PIC_FIRMWARE]\r\nVersion=C001.02.003\n");
    // A last line without an end is rewritten without gaining one.
    QTest::newRow("last line without end rewritten")
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n[PROGRAMMER]\nCurrentHelpVersion=3") << 3.0
        << QByteArray("[PIC_FIRMWARE]\nVersion=C001.02.003\n[PROGRAMMER]\nCurrentHelpVersion=4");
    // The open last line first gets its end, otherwise the new key would run on as
    // "Version=2.5CurrentHelpVersion=4"; the added line is ended as well.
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
void TestDatabaseFile::rewriteOfUnusualLayouts() {
    QFETCH(QByteArray, content);
    QFETCH(double, helpBefore);
    QFETCH(QByteArray, written);
    const QString Path = FDb->LocalDbFilename();
    WriteFile(Path, content);
    TVersionRecords R;
    QVERIFY(FDb->ReadVersions(Path, R, true));
    QCOMPARE(FDb->CurrentHelpVersion(), helpBefore);
    QCOMPARE(R[tgController].VersionStr(), QStringLiteral("C001.02.003"));
    const QStringList NotesBefore = R[tgController].InfoLines();

    // Brings the help version 4 into FDb, since UpdateHelpVersion takes no number and writes the
    // one last read. Reading Path again between this step and the write would put the old value
    // back.
    WriteFile(DbFolder() + "source.vdl", "[PROGRAMMER]\nCurrentHelpVersion=4\n");
    QVERIFY(FDb->ReadVersions(DbFolder() + "source.vdl", R, true));
    FDb->UpdateHelpVersion(Path);
    QCOMPARE(ReadFile(Path), written);
    // The read of source.vdl has reset R, as that file has no controller section. The version and
    // notes compared below therefore come from the rewritten file and not from the first read.
    QVERIFY(FDb->ReadVersions(Path, R, true));
    QCOMPARE(FDb->CurrentHelpVersion(), 4.0);
    QCOMPARE(R[tgController].VersionStr(), QStringLiteral("C001.02.003"));
    QCOMPARE(R[tgController].InfoLines(), NotesBefore);
}

void TestDatabaseFile::writesKeepOtherSectionsAndKeys_data() {
    AddWriterRows({"SaveVersions", "UpdateHelpVersion", "import"});
}

void TestDatabaseFile::writesKeepOtherSectionsAndKeys() {
    QFETCH(QString, operation);
    // Holds what a rewrite could easily drop: a comment ahead of any section, a section unknown to
    // the program, a value with '=' and quotes, and release notes beside the version that gets
    // replaced.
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
    Rewrite(operation, Original);
    if (QTest::currentTestFailed())
        return;

    const QByteArray After = ReadFile(FDb->LocalDbFilename());
    // The header and its key are searched for as one piece, so a line inserted between them would
    // fail too.
    QVERIFY2(After.contains("[CUSTOM]\nKey=Some value = 1, \"quoted\"\n"), After.constData());
    QVERIFY(After.contains("; maintained by hand"));
    TVersionRecords R;
    QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R, false));
    QCOMPARE(R[tgDsp].InfoTitle(), QStringLiteral("DSP notes"));
    // The parentheses are needed because the preprocessor does not treat braces as grouping: the
    // comma in the list would otherwise split it into two arguments of QCOMPARE.
    QCOMPARE(R[tgDsp].InfoLines(), (QStringList{"keep, this = line", "and this"}));
    QCOMPARE(R[tgDsp].VersionStr(), operation == "UpdateHelpVersion" ? "D001.00.000" : "D003.00.000");
    // UpdateHelpVersion adds its key to the same [PROGRAMMER] section, so this confirms that the
    // section's Version is still 2.5 after it.
    FDb->ReadWebProgrammerVersion(FDb->LocalDbFilename());
    QCOMPARE(FDb->WebProgrammerSoftwareVersion(), 2.5);
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include has to follow
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDatabaseFile)
#include "test_databasefile.moc"
