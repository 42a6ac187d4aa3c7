#include "firmware/DeviceVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Erased flash reads as 0xFF bytes. Three of them fill a major or build field, two fill a minor
// field.
const QString FF3 = QString(3, QChar(0xFF));
const QString FF2 = QString(2, QChar(0xFF));

// Every field in one line, so a mismatch shows which field differs.
QString Describe(const TVersionInfo& Info) {
    // The order is letter, major, minor, build, suffix, prefix, short version, title, notes. An
    // empty field leaves two bars side by side, as in "D|2|10|45||Custom|9|Title|line", where the
    // suffix is empty.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(QChar::fromLatin1(Info.DeviceType()))
        .arg(Info.Major())
        .arg(Info.Minor())
        .arg(Info.Build())
        .arg(Info.Special().toString(), Info.FilenamePrefix())
        .arg(Info.ShortVersion())
        .arg(Info.InfoTitle(), Info.Info());
}

// Taken from a fresh record rather than written out, so the reset tests follow the real defaults.
// With the values pinned in newRecordIsInvalidDefault it reads "?|0|0|0||Firmware|0||".
QString DefaultDescription() {
    return Describe(TVersionInfo());
}

// A record whose every field differs from the default state.
void FillNonDefault(TVersionInfo& Info) {
    Info.SetVersion(QStringLiteral("X004.05.006zz"));
    Info.SetFilenamePrefix(QStringLiteral("Custom"));
    Info.SetShortVersion(9);
    Info.SetInfoTitle(QStringLiteral("Title"));
    Info.AddInfoLine(QStringLiteral("line"));
}

// Leaves an empty file, closed when File goes out of scope. The content doesn't matter to the
// tests, only that a regular file of that name exists. False means the name could not be created.
bool CreateFile(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::WriteOnly);
}

} // namespace

class TestDeviceVersion : public QObject {
    Q_OBJECT

private slots:
    void newRecordIsInvalidDefault();

    void setVersion_data();
    void setVersion();
    void emptyTextResetsWholeRecord();
    void nonEmptyTextKeepsPrefixAndNotes();

    void versionStr_data();
    void versionStr();
    void versionInt_data();
    void versionInt();
    void versionIntOrdering_data();
    void versionIntOrdering();

    void setFilenamePrefix_data();
    void setFilenamePrefix();
    void fullFilename_data();
    void fullFilename();
    void isPlainFileName_data();
    void isPlainFileName();

    void filenameRoundTrip_data();
    void filenameRoundTrip();
    void setVersionByFilename_data();
    void setVersionByFilename();
    void setVersionByFilenameWithoutFileChangesNothing_data();
    void setVersionByFilenameWithoutFileChangesNothing();
    void outOfRangeFields_data();
    void outOfRangeFields();
    void filenamePrefixEnds_data();
    void filenamePrefixEnds();

    void copyObjFromKeepsReleaseNotes();
    void addInfoLine_data();
    void addInfoLine();
};

// '?' is the letter of an invalid record. Such a record still gives a version text and a file
// name, so a non-empty FullFilename is no proof of a valid version; ask ValidVersion.
void TestDeviceVersion::newRecordIsInvalidDefault() {
    const TVersionInfo Info;
    QVERIFY(!Info.ValidVersion());
    QCOMPARE(Info.DeviceType(), '?');
    QCOMPARE(Info.VersionStr(), QStringLiteral("?000.00.000"));
    QCOMPARE(Info.VersionInt(), 0u);
    QCOMPARE(Info.FullFilename(), QStringLiteral("Firmware ?000.00.000.hex"));
    QCOMPARE(Info.FilenamePrefix(), QStringLiteral("Firmware"));
    QCOMPARE(int(Info.ShortVersion()), 0);
    QVERIFY(Info.Special().isEmpty());
    QVERIFY(Info.Info().isEmpty());
    QVERIFY(Info.InfoTitle().isEmpty());
}

void TestDeviceVersion::setVersion_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("special");

    QTest::newRow("canonical") << "C001.02.003" << 'C' << 1 << 2 << 3 << "";
    QTest::newRow("suffix") << "D002.10.045b" << 'D' << 2 << 10 << 45 << "b";
    QTest::newRow("B names no image but is valid") << "B010.00.001" << 'B' << 10 << 0 << 1 << "";
    QTest::newRow("P") << "P001.00.000" << 'P' << 1 << 0 << 0 << "";
    QTest::newRow("W") << "W001.00.000" << 'W' << 1 << 0 << 0 << "";
    QTest::newRow("lower-case letter") << "c001.02.003" << '?' << 1 << 2 << 3 << "";
    QTest::newRow("unknown letter") << "Z001.02.003" << '?' << 1 << 2 << 3 << "";
    QTest::newRow("separators not examined") << "C001x02y003" << 'C' << 1 << 2 << 3 << "";
    QTest::newRow("positional, not by dots") << "X01.2.3" << 'X' << 0 << 0 << 0 << "";
    QTest::newRow("erased runs") << "C" + FF3 + "." + FF2 + "." + FF3 << 'C' << 0 << 0 << 0 << "";
    QTest::newRow("one field erased") << "C001." + FF2 + ".003" << 'C' << 1 << 0 << 3 << "";
    QTest::newRow("partial erased run") << "C" + FF2 + "1.02.003" << 'C' << 0 << 2 << 3 << "";
    QTest::newRow("leading blanks") << "C  1. 2.  3" << 'C' << 1 << 2 << 3 << "";
    QTest::newRow("all blanks") << "C   .  .   " << 'C' << 0 << 0 << 0 << "";
    QTest::newRow("plus signs") << "C+01.+2.+03" << 'C' << 1 << 2 << 3 << "";
    QTest::newRow("blank then sign") << "C -1.02.003" << '?' << 0 << 2 << 3 << "";
    QTest::newRow("negative fields read as 0") << "C-01.-1.-99" << '?' << 0 << 0 << 0 << "";
    QTest::newRow("sign then blank") << "C- 1.02.003" << 'C' << 0 << 2 << 3 << "";
    QTest::newRow("sign only") << "C  -.+ .003" << 'C' << 0 << 0 << 3 << "";
    QTest::newRow("trailing blank") << "C01 .2 .03 " << 'C' << 0 << 0 << 0 << "";
    QTest::newRow("garbage after digits") << "C1x1.2x.0y3" << 'C' << 0 << 0 << 0 << "";
    QTest::newRow("tab is no blank") << "C\t01.02.003" << 'C' << 0 << 2 << 3 << "";
    QTest::newRow("non-ASCII digits")
        << QString::fromUtf8("C\u0661\u0662\u0663.02.003") << 'C' << 0 << 2 << 3 << "";
    QTest::newRow("letter only") << "C" << 'C' << 0 << 0 << 0 << "";
    QTest::newRow("short major") << "C12" << 'C' << 12 << 0 << 0 << "";
    QTest::newRow("short minor") << "C001.7" << 'C' << 1 << 7 << 0 << "";
    QTest::newRow("short build") << "C001.02.04" << 'C' << 1 << 2 << 4 << "";
    QTest::newRow("suffix cut to four") << "C001.02.003abcdef" << 'C' << 1 << 2 << 3 << "abcd";
    QTest::newRow("suffix cut at NUL")
        << QStringLiteral("C001.02.003a") + QChar(0) + "bc" << 'C' << 1 << 2 << 3 << "a";
    QTest::newRow("suffix starts with NUL")
        << QStringLiteral("C001.02.003") + QChar(0) + "abc" << 'C' << 1 << 2 << 3 << "";
    QTest::newRow("NUL beyond four kept out")
        << QStringLiteral("C001.02.003abcd") + QChar(0) << 'C' << 1 << 2 << 3 << "abcd";
    QTest::newRow("wide suffix char")
        << QString::fromUtf8("C001.02.003\u20ac1") << 'C' << 1 << 2 << 3 << "?1";
}

void TestDeviceVersion::setVersion() {
    QFETCH(QString, raw);
    QFETCH(char, letter);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    QFETCH(QString, special);

    TVersionInfo Info;
    // SetVersion returns true even when the letter is unknown or the fields are garbage, so its
    // result can't stand in for ValidVersion, which in these rows depends on the letter alone.
    QVERIFY(Info.SetVersion(raw));
    QCOMPARE(Info.DeviceType(), letter);
    QCOMPARE(Info.ValidVersion(), letter != '?');
    QCOMPARE(int(Info.Major()), major);
    QCOMPARE(int(Info.Minor()), minor);
    QCOMPARE(int(Info.Build()), build);
    QCOMPARE(Info.Special().toString(), special);
}

// Empty text is a full reset: prefix, short version, title and notes go back to their defaults
// along with the version, and the call still returns true.
void TestDeviceVersion::emptyTextResetsWholeRecord() {
    TVersionInfo Info;
    FillNonDefault(Info);
    QVERIFY(Info.SetVersion(QString()));
    QCOMPARE(Describe(Info), DefaultDescription());
}

// Non-empty text replaces only the letter, numbers and suffix. The old "zz" must vanish even
// though the new text has no suffix.
void TestDeviceVersion::nonEmptyTextKeepsPrefixAndNotes() {
    TVersionInfo Info;
    FillNonDefault(Info);
    QVERIFY(Info.SetVersion(QStringLiteral("D002.10.045")));
    QCOMPARE(Describe(Info), QStringLiteral("D|2|10|45||Custom|9|Title|line"));
}

void TestDeviceVersion::versionStr_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");

    QTest::newRow("canonical") << "C001.02.003"
                               << "C001.02.003";
    QTest::newRow("suffix") << "C001.02.003rc1"
                            << "C001.02.003rc1";
    QTest::newRow("15 characters") << "C001.02.003abcd"
                                   << "C001.02.003abcd";
    QTest::newRow("padded") << "D  2. 1.  5"
                            << "D002.01.005";
    QTest::newRow("invalid letter") << "c001.02.003"
                                    << "?001.02.003";
    QTest::newRow("erased") << "C" + FF3 + "." + FF2 + "." + FF3 << "C000.00.000";
    QTest::newRow("negative major, no wider text") << "C-99.02.003ab"
                                                   << "?000.02.003ab";
    QTest::newRow("negative major with a full suffix") << "C-99.02.003abc"
                                                       << "?000.02.003abc";
    QTest::newRow("every field negative") << "C-99.-9.-99"
                                          << "?000.00.000";
}

void TestDeviceVersion::versionStr() {
    QFETCH(QString, raw);
    QFETCH(QString, expected);

    TVersionInfo Info;
    Info.SetVersion(raw);
    QCOMPARE(Info.VersionStr(), expected);
    // Without a version text there must be no file name either, rather than a name made of the
    // prefix alone.
    if (expected.isEmpty())
        QVERIFY(Info.FullFilename().isEmpty());
}

void TestDeviceVersion::versionInt_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<uint>("expected");

    QTest::newRow("C001.02.003") << "C001.02.003" << 102003u;
    QTest::newRow("D002.10.045") << "D002.10.045" << 210045u;
    QTest::newRow("letter and suffix ignored") << "c002.10.045xyz" << 210045u;
    QTest::newRow("largest valid") << "X999.99.999" << 99999999u;
    // A negative major once wrapped to 65437, the newest of all versions.
    QTest::newRow("negative major is 0") << "C-99.00.000" << 0u;
}

void TestDeviceVersion::versionInt() {
    QFETCH(QString, raw);
    QFETCH(uint, expected);

    TVersionInfo Info;
    Info.SetVersion(raw);
    QCOMPARE(Info.VersionInt(), expected);
}

// The weights leave just enough room for the largest minor and build: C001.99.999 is 199999, one
// below C002.00.000 at 200000. An invalid default record counts as 0, so even build 1 is newer.
void TestDeviceVersion::versionIntOrdering_data() {
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");

    QTest::newRow("build") << "C001.02.003"
                           << "C001.02.004";
    QTest::newRow("minor beats build") << "C001.02.999"
                                       << "C001.03.000";
    QTest::newRow("major beats minor") << "C001.99.999"
                                       << "C002.00.000";
    QTest::newRow("invalid record below any version") << ""
                                                      << "C000.00.001";
}

void TestDeviceVersion::versionIntOrdering() {
    QFETCH(QString, older);
    QFETCH(QString, newer);

    TVersionInfo Older;
    TVersionInfo Newer;
    Older.SetVersion(older);
    Newer.SetVersion(newer);
    QVERIFY2(Older.VersionInt() < Newer.VersionInt(),
             qPrintable(QStringLiteral("%1 vs %2").arg(Older.VersionInt()).arg(Newer.VersionInt())));
}

// A prefix may be given as a path: the part after the last slash or backslash is kept, then cut at
// its last dot. This can leave it empty, while empty input selects "Firmware".
void TestDeviceVersion::setFilenamePrefix_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "Firmware";
    QTest::newRow("plain") << "Firmware"
                           << "Firmware";
    QTest::newRow("path and extensions") << "/some/dir/DSP image.old.bin"
                                         << "DSP image.old";
    QTest::newRow("backslash path") << "C:\\fw\\Pic.hex"
                                    << "Pic";
    QTest::newRow("climbing path") << "../../etc/passwd"
                                   << "passwd";
    QTest::newRow("dot in prefix") << "My.Fw"
                                   << "My";
    QTest::newRow("trailing delimiter") << "dir/"
                                        << "";
    QTest::newRow("extension only") << ".hex"
                                    << "";
    QTest::newRow("dot dot") << ".."
                             << ".";
}

void TestDeviceVersion::setFilenamePrefix() {
    QFETCH(QString, raw);
    QFETCH(QString, expected);

    TVersionInfo Info;
    // Starting from another prefix shows that empty input really sets "Firmware" and doesn't just
    // leave the default in place.
    Info.SetFilenamePrefix(QStringLiteral("Other"));
    Info.SetFilenamePrefix(raw);
    QCOMPARE(Info.FilenamePrefix(), expected);
}

void TestDeviceVersion::fullFilename_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");

    QTest::newRow("canonical") << "Firmware"
                               << "C001.02.003"
                               << "Firmware C001.02.003.hex";
    QTest::newRow("7 + 15 gives 27") << "Fw12345"
                                     << "C001.02.003abcd"
                                     << "Fw12345 C001.02.003abcd.hex";
    QTest::newRow("31 characters") << "Fifteen-chars-x"
                                   << "C001.02.003"
                                   << "Fifteen-chars-x C001.02.003.hex";
    QTest::newRow("32 characters") << "Sixteen-chars-xy"
                                   << "C001.02.003"
                                   << "";
    QTest::newRow("empty prefix") << ".hex"
                                  << "C001.02.003"
                                  << "";
    QTest::newRow("prefix of dots") << ".."
                                    << "C001.02.003"
                                    << "";
    QTest::newRow("non-ASCII prefix") << QString::fromUtf8("Pr\u00fcfung") << "C001.02.003"
                                      << QString::fromUtf8("Pr\u00fcfung C001.02.003.hex");
    QTest::newRow("negative major reads as 0") << "Firmware"
                                               << "C-99.02.003abc"
                                               << "Firmware ?000.02.003abc.hex";
    QTest::newRow("slash in suffix") << "Firmware"
                                     << "C001.02.003/.."
                                     << "";
    QTest::newRow("backslash in suffix") << "Firmware"
                                         << "C001.02.003\\.."
                                         << "";
    QTest::newRow("control in suffix") << "Firmware"
                                       << "C001.02.003a\tb"
                                       << "";
    QTest::newRow("DEL in suffix") << "Firmware"
                                   << "C001.02.003\x7f"
                                   << "";
    QTest::newRow("C1 control in suffix") << "Firmware" << QStringLiteral("C001.02.003") + QChar(0x85) << "";
    QTest::newRow("newline in prefix") << "Fw\nX"
                                       << "C001.02.003"
                                       << "";
    QTest::newRow("NUL in prefix") << QStringLiteral("Fw") + QChar(0) + "X"
                                   << "C001.02.003"
                                   << "";
}

void TestDeviceVersion::fullFilename() {
    QFETCH(QString, prefix);
    QFETCH(QString, version);
    QFETCH(QString, expected);

    TVersionInfo Info;
    Info.SetFilenamePrefix(prefix);
    Info.SetVersion(version);
    const QString Name = Info.FullFilename();
    QCOMPARE(Name, expected);
    // Joined to a directory, the name must still lie directly in it. A separator in the name would
    // change the parent path. Nothing has to exist on disk for this check.
    if (!Name.isEmpty()) {
        const QString Base = QStringLiteral("/base/db");
        QCOMPARE(QFileInfo(QDir(Base).filePath(Name)).absolutePath(), Base);
    }
}

// Only the exact names "." and ".." are refused for their dots, so "..x" passes. A backslash is
// refused on every platform, though Unix allows it in a name. Invisible and direction-changing
// characters fail, while ordinary non-ASCII letters pass.
void TestDeviceVersion::isPlainFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");

    QTest::newRow("name") << "Firmware C001.02.003.hex" << true;
    QTest::newRow("leading dots") << "..x C001.02.003.hex" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "../x.hex" << false;
    QTest::newRow("backslash") << "..\\x.hex" << false;
    QTest::newRow("NUL") << QStringLiteral("x") + QChar(0) + ".hex" << false;
    // Shown as "Firmware C001.02.003.hex" but named otherwise on disk.
    QTest::newRow("right-to-left override")
        << QStringLiteral("Firmware C001.02.003") + QChar(0x202E) + "xeh.exe" << false;
    QTest::newRow("zero-width space")
        << QStringLiteral("Firm") + QChar(0x200B) + "ware C001.02.003.hex" << false;
    QTest::newRow("line separator") << QStringLiteral("Firmware") + QChar(0x2028) + "C001.02.003.hex"
                                    << false;
    QTest::newRow("accented letters") << QStringLiteral("Mise à jour C001.02.003.hex") << true;
}

void TestDeviceVersion::isPlainFileName() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainFileName(name), plain);
}

void TestDeviceVersion::filenameRoundTrip_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("version");

    QTest::newRow("default record") << ""
                                    << "";
    QTest::newRow("controller") << "Firmware"
                                << "C001.02.003";
    QTest::newRow("suffix") << "Firmware"
                            << "D002.10.045b";
    QTest::newRow("largest") << "Fw"
                             << "X999.99.999abcd";
    QTest::newRow("prefix with space") << "My Firmware"
                                       << "P010.20.300";
    QTest::newRow("suffix with space") << "Fw"
                                       << "W001.00.000a b";
    QTest::newRow("suffix with dot") << "Fw"
                                     << "W001.00.000a.b";
    QTest::newRow("bundle letter") << "Firmware"
                                   << "B003.00.000";
    QTest::newRow("inner dots") << "a..x.y"
                                << "C001.02.003";
}

void TestDeviceVersion::filenameRoundTrip() {
    QFETCH(QString, prefix);
    QFETCH(QString, version);

    TVersionInfo Source;
    Source.SetFilenamePrefix(prefix);
    Source.SetVersion(version);
    const QString Name = Source.FullFilename();
    QVERIFY(!Name.isEmpty());

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath(Name);
    QVERIFY(CreateFile(Path));

    TVersionInfo Read;
    QCOMPARE(Read.SetVersionByFilename(Path), Source.DeviceType());
    QCOMPARE(Describe(Read), Describe(Source));
    QCOMPARE(Read.FullFilename(), Name);
}

// Each run starts from the filled record. A name that can be split replaces version and prefix but
// keeps short version, title and notes; one that can't be split resets the whole record.
void TestDeviceVersion::setVersionByFilename_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<char>("result");
    QTest::addColumn<QString>("expected");

    QTest::newRow("prefix with space")
        << "My Firmware C001.02.003.hex" << 'C' << "C|1|2|3||My Firmware|9|Title|line";
    // The control character is trimmed from the prefix along with the blanks.
    QTest::newRow("blanks around prefix") << "  Fw \x01 C001.02.003.hex" << 'C' << "C|1|2|3||Fw|9|Title|line";
    QTest::newRow("unknown letter keeps numbers")
        << "Fw c001.02.003.hex" << '?' << "?|1|2|3||Fw|9|Title|line";
    // In "C1.02.003" major gets "1.0" and minor gets ".0", so both are 0, while position 8 holds
    // the "3" for build.
    QTest::newRow("positional read") << "Firmware C1.02.003.hex" << 'C' << "C|0|0|3||Firmware|9|Title|line";
    QTest::newRow("other extension") << "Fw D002.10.045b.bin" << 'D' << "D|2|10|45|b|Fw|9|Title|line";
    QTest::newRow("no dot left") << "firmware.hex" << '?' << DefaultDescription();
    QTest::newRow("no space") << "Firmware_C001.02.003.hex" << '?' << DefaultDescription();
    // With the extension gone, the only dot left stands before the space, so no version can follow
    // a space ahead of it.
    QTest::newRow("space only after the dot") << "Fw.x C001.hex" << '?' << DefaultDescription();
}

void TestDeviceVersion::setVersionByFilename() {
    QFETCH(QString, name);
    QFETCH(char, result);
    QFETCH(QString, expected);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath(name);
    QVERIFY(CreateFile(Path));

    TVersionInfo Info;
    FillNonDefault(Info);
    QCOMPARE(Info.SetVersionByFilename(Path), result);
    QCOMPARE(Describe(Info), expected);
}

void TestDeviceVersion::setVersionByFilenameWithoutFileChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");

    QTest::newRow("missing") << "Firmware C001.02.003.hex" << false;
    // The directory has a perfectly good firmware name, so checking that the path exists is not
    // enough: it must be a file.
    QTest::newRow("directory") << "Firmware C001.02.003.hex" << true;
    QTest::newRow("empty path") << "" << false;
}

void TestDeviceVersion::setVersionByFilenameWithoutFileChangesNothing() {
    QFETCH(QString, name);
    QFETCH(bool, isDirectory);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    // Dir.filePath with an empty name would give the directory itself, so the empty path is passed
    // on directly.
    const QString Path = name.isEmpty() ? QString() : Dir.filePath(name);
    if (isDirectory)
        QVERIFY(QDir().mkdir(Path));

    TVersionInfo Info;
    FillNonDefault(Info);
    const QString Before = Describe(Info);
    // '?' is also returned for names that can't be split or have an unknown letter. Only the
    // untouched record sets this case apart.
    QCOMPARE(Info.SetVersionByFilename(Path), '?');
    QCOMPARE(Describe(Info), Before);
}

// A field that is negative makes the record invalid, whether the text comes from a database, the
// module or a file name, so that it is never offered as newer than every real release.
void TestDeviceVersion::outOfRangeFields_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QString>("shown");

    QTest::newRow("negative major") << "C-01.02.001" << '?' << "?000.02.001";
    QTest::newRow("negative minor") << "D001.-2.003" << '?' << "?001.00.003";
    QTest::newRow("negative build") << "X001.02.-03" << '?' << "?001.02.000";
    QTest::newRow("blank before the sign") << "P -1.00.000" << '?' << "?000.00.000";
    QTest::newRow("every field negative, suffix kept") << "W-99.-9.-99rc" << '?' << "?000.00.000rc";
    QTest::newRow("negative bundle") << "B001.00.-01" << '?' << "?001.00.000";
    // Not below zero: no wrap, the version stands.
    QTest::newRow("minus zero") << "C-00.02.003" << 'C' << "C000.02.003";
    QTest::newRow("plus signs") << "C+01.+2.+03" << 'C' << "C001.02.003";
    QTest::newRow("largest of each field") << "C999.99.999" << 'C' << "C999.99.999";
}

void TestDeviceVersion::outOfRangeFields() {
    QFETCH(QString, raw);
    QFETCH(char, letter);
    QFETCH(QString, shown);

    TVersionInfo Info;
    Info.SetVersion(raw);
    QCOMPARE(Info.DeviceType(), letter);
    QCOMPARE(Info.ValidVersion(), letter != '?');
    QCOMPARE(Info.VersionStr(), shown);
    QVERIFY(Info.Major() <= 999 && Info.Minor() <= 99 && Info.Build() <= 999);

    // In a file name a blank ends the prefix, so such a text cannot stand there whole.
    if (raw.contains(QLatin1Char(' ')))
        return;
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Path = Dir.filePath("Fw " + raw + ".hex");
    QVERIFY(CreateFile(Path));
    TVersionInfo Named;
    QCOMPARE(Named.SetVersionByFilename(Path), letter);
    QCOMPARE(Named.VersionStr(), shown);
    QCOMPARE(Named.FilenamePrefix(), QStringLiteral("Fw"));
}

// A prefix with a blank or a dot at an end gives no file name: such a name would start with a blank,
// be hidden, or read back as another prefix. The prefix comes from a database's "FilenamePrefix"
// (through SetFilenamePrefix) or from an image's own name (through SetVersionByFilename).
void TestDeviceVersion::filenamePrefixEnds_data() {
    QTest::addColumn<bool>("fromFileName");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");

    QTest::newRow("database: a dot") << false << "."
                                     << ""
                                     << "";
    QTest::newRow("database: extension only") << false << ".hex"
                                              << ""
                                              << "";
    QTest::newRow("database: dot dot") << false << ".."
                                       << "."
                                       << "";
    QTest::newRow("database: leading dots") << false << "..x.y"
                                            << "..x"
                                            << "";
    QTest::newRow("database: trailing dot") << false << "Fw..hex"
                                            << "Fw."
                                            << "";
    QTest::newRow("database: leading blank") << false << " Fw"
                                             << " Fw"
                                             << "";
    QTest::newRow("database: trailing blank") << false << "Fw .bin"
                                              << "Fw "
                                              << "";
    QTest::newRow("database: inner dot and blank") << false << "My.Fw x.old"
                                                   << "My.Fw x"
                                                   << "My.Fw x C001.02.003.hex";
    QTest::newRow("file: a dot") << true << ". C001.02.003.hex"
                                 << "."
                                 << "";
    QTest::newRow("file: trailing dot") << true << "Fw. C001.02.003.hex"
                                        << "Fw."
                                        << "";
    QTest::newRow("file: leading dot") << true << ".Fw C001.02.003.hex"
                                       << ".Fw"
                                       << "";
    QTest::newRow("file: blanks trimmed") << true << "  Fw  C001.02.003.hex"
                                          << "Fw"
                                          << "Fw C001.02.003.hex";
}

void TestDeviceVersion::filenamePrefixEnds() {
    QFETCH(bool, fromFileName);
    QFETCH(QString, raw);
    QFETCH(QString, prefix);
    QFETCH(QString, name);

    TVersionInfo Info;
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    if (fromFileName) {
        const QString Path = Dir.filePath(raw);
        QVERIFY(CreateFile(Path));
        QCOMPARE(Info.SetVersionByFilename(Path), 'C');
    } else {
        Info.SetVersion(QStringLiteral("C001.02.003"));
        Info.SetFilenamePrefix(raw);
    }
    QCOMPARE(Info.FilenamePrefix(), prefix);
    QCOMPARE(Info.FullFilename(), name);
    QCOMPARE(IsPlainFilenamePrefix(prefix), !name.isEmpty());
}

// Copying takes version, suffix, prefix and short version, but the target keeps its own title and
// notes. Its two note lines are joined by a carriage return.
void TestDeviceVersion::copyObjFromKeepsReleaseNotes() {
    TVersionInfo Source;
    FillNonDefault(Source);

    TVersionInfo Target;
    Target.SetInfoTitle(QStringLiteral("Own title"));
    Target.AddInfoLine(QStringLiteral("own 1"));
    Target.AddInfoLine(QStringLiteral("own 2"));
    Target.CopyObjFrom(Source);

    QCOMPARE(Describe(Target), QStringLiteral("X|4|5|6|zz|Custom|9|Own title|own 1\rown 2"));
    QCOMPARE(Target.VersionStr(), Source.VersionStr());
    QCOMPARE(Target.FullFilename(), Source.FullFilename());
}

// A carriage return goes in front of a new line only when there is already text, so an empty first
// line leaves no trace, while later empty ones count: "a", "", "b" becomes "a\r\rb", three lines.
// Empty text counts as no lines, not one.
void TestDeviceVersion::addInfoLine_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("info");
    QTest::addColumn<int>("lineCount");

    QTest::newRow("none") << QStringList() << "" << 0;
    QTest::newRow("one") << QStringList{"a"} << "a" << 1;
    QTest::newRow("empty line inside") << QStringList{"a", "", "b"} << "a\r\rb" << 3;
    QTest::newRow("empty first line vanishes") << QStringList{"", "a"} << "a" << 1;
    QTest::newRow("only empty lines") << QStringList{"", ""} << "" << 0;
    QTest::newRow("empty last line kept") << QStringList{"a", ""} << "a\r" << 2;
}

void TestDeviceVersion::addInfoLine() {
    QFETCH(QStringList, lines);
    QFETCH(QString, info);
    QFETCH(int, lineCount);

    TVersionInfo Info;
    // The stale line and title prove that ClearInfo empties both before the row's own lines are
    // added.
    Info.AddInfoLine(QStringLiteral("stale"));
    Info.SetInfoTitle(QStringLiteral("stale title"));
    Info.ClearInfo();
    QVERIFY(Info.InfoTitle().isEmpty());
    for (const QString& Line : lines)
        Info.AddInfoLine(Line);
    QCOMPARE(Info.Info(), info);
    QCOMPARE(Info.InfoLines().size(), lineCount);
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDeviceVersion)
#include "test_version.moc"
