// Version texts and firmware file names, as they come from the module, a database or the user's
// folder: SetVersion, SetFilenamePrefix, the canonical text and file name, and SetVersionByFilename
// on a real file.
#include "FuzzSupport.h"

#include "firmware/DeviceVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString Describe(const TVersionInfo& Info) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(QChar::fromLatin1(Info.DeviceType()))
        .arg(Info.Major())
        .arg(Info.Minor())
        .arg(Info.Build())
        .arg(Info.Special().toString(), Info.FilenamePrefix())
        .arg(Info.ShortVersion())
        .arg(Info.InfoTitle(), Info.Info());
}

// The input's first byte chooses how the rest reads as text, so that Latin-1 (erased 0xFF runs),
// UTF-8 and UTF-16 (lone surrogates included) all occur.
QString DecodeText(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return QString();
    const QByteArray Rest = FuzzBytes(Data + 1, Size - 1);
    switch (Data[0] % 3) {
    case 0:
        return QString::fromLatin1(Rest);
    case 1:
        return QString::fromUtf8(Rest);
    default:
        return QString(reinterpret_cast<const QChar*>(Rest.constData()), Rest.size() / 2);
    }
}

bool IsLowChar(QChar Ch) {
    return Ch.unicode() <= u' ';
}

bool InRange(const TVersionInfo& Info) {
    return Info.Major() <= 999 && Info.Minor() <= 99 && Info.Build() <= 999;
}

void CheckRecord(const TVersionInfo& Info) {
    FUZZ_CHECK(QStringLiteral("BCDXPW?").contains(QChar::fromLatin1(Info.DeviceType())));
    // No text gives a field beyond its range: it would wrap into a version newer than any release.
    FUZZ_CHECK(InRange(Info));
    FUZZ_CHECK(Info.Special().length() <= TString4::MaxLength);
    FUZZ_CHECK(!Info.Special().toString().contains(QChar(u'\0')));
    FUZZ_CHECK(Info.VersionStr().size() <= TVersionInfo::MaxVersionStrLength);
    FUZZ_CHECK(Info.VersionInt() ==
               uint32_t{Info.Major()} * 100000u + uint32_t{Info.Minor()} * 1000u + uint32_t{Info.Build()});
    const QString Name = Info.FullFilename();
    FUZZ_CHECK(Name.isEmpty() ||
               (Name.size() <= TVersionInfo::MaxFilenameLength && IsPlainFileName(Name) &&
                Name.endsWith(QLatin1String(".hex")) && IsPlainFilenamePrefix(Info.FilenamePrefix())));
}

// The canonical text of a version whose numbers fit their fields reads back into that version.
void CheckCanonicalText(const TVersionInfo& Info) {
    const QString Text = Info.VersionStr();
    if (Text.isEmpty() || !InRange(Info))
        return;
    TVersionInfo Back;
    Back.SetVersion(Text);
    FUZZ_CHECK(Back.DeviceType() == Info.DeviceType() && Back.Major() == Info.Major() &&
               Back.Minor() == Info.Minor() && Back.Build() == Info.Build() &&
               Back.Special() == Info.Special());
}

bool CanHoldName(const QString& Name) {
    const QByteArray Encoded = QFile::encodeName(Name);
    return IsPlainFileName(Name) && Encoded.size() <= 200 && QFile::decodeName(Encoded) == Name;
}

// A file named as FullFilename names it reads back into the same letter, numbers, suffix and
// prefix, unless the prefix has blanks at an end (they are trimmed) or a suffix blank before a
// dot makes the name split elsewhere.
void CheckFilenameRoundTrip(const TVersionInfo& Info) {
    const QString Name = Info.FullFilename();
    if (Name.isEmpty() || !InRange(Info) || !CanHoldName(Name))
        return;
    const QString Prefix = Info.FilenamePrefix();
    if (!Prefix.isEmpty() && (IsLowChar(Prefix.front()) || IsLowChar(Prefix.back())))
        return;
    const QString Special = Info.Special().toString();
    const int Blank = Special.indexOf(QLatin1Char(' '));
    if (Blank >= 0 && Special.indexOf(QLatin1Char('.'), Blank) >= 0)
        return;

    const QString Path = FuzzScratchDir() + QLatin1Char('/') + Name;
    WriteScratchFile(Path, QByteArray());
    TVersionInfo Back;
    const char Letter = Back.SetVersionByFilename(Path);
    QFile::remove(Path);
    FUZZ_CHECK(Letter == Info.DeviceType());
    FUZZ_CHECK(Back.Major() == Info.Major() && Back.Minor() == Info.Minor() && Back.Build() == Info.Build());
    FUZZ_CHECK(Back.Special() == Info.Special());
    FUZZ_CHECK(Back.FilenamePrefix() == Prefix);
}

// Any name of an existing file: a letter consistent with the record, a trimmed prefix.
void CheckNamedFile(const QString& Name) {
    if (!CanHoldName(Name))
        return;
    const QString Path = FuzzScratchDir() + QLatin1Char('/') + Name;
    WriteScratchFile(Path, QByteArray());
    TVersionInfo Info;
    const char Letter = Info.SetVersionByFilename(Path);
    QFile::remove(Path);
    FUZZ_CHECK(Letter == Info.DeviceType());
    CheckRecord(Info);
    const QString Prefix = Info.FilenamePrefix();
    FUZZ_CHECK(Prefix.isEmpty() || (!IsLowChar(Prefix.front()) && !IsLowChar(Prefix.back())));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InstallQuietMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QString Text = DecodeText(Data, Size);

    TVersionInfo Info;
    Info.SetInfoTitle(QStringLiteral("notes"));
    FUZZ_CHECK(Info.SetVersion(Text));
    CheckRecord(Info);
    if (Text.isEmpty())
        FUZZ_CHECK(Describe(Info) == Describe(TVersionInfo()));
    else
        FUZZ_CHECK(Info.InfoTitle() == QLatin1String("notes") &&
                   Info.FilenamePrefix() == QLatin1String("Firmware"));
    CheckCanonicalText(Info);
    CheckFilenameRoundTrip(Info);

    TVersionInfo Prefixed;
    Prefixed.SetVersion(QStringLiteral("C001.02.003"));
    Prefixed.SetFilenamePrefix(Text);
    const QString Prefix = Prefixed.FilenamePrefix();
    FUZZ_CHECK(!Prefix.contains(QLatin1Char('/')) && !Prefix.contains(QLatin1Char('\\')));
    FUZZ_CHECK(!Text.isEmpty() || Prefix == QLatin1String("Firmware"));
    CheckRecord(Prefixed);
    CheckFilenameRoundTrip(Prefixed);

    // A path to nothing changes nothing.
    if (!QFileInfo(Text).exists()) {
        const QString Before = Describe(Info);
        FUZZ_CHECK(Info.SetVersionByFilename(Text) == '?');
        FUZZ_CHECK(Describe(Info) == Before);
    }
    CheckNamedFile(Text);
    return 0;
}
