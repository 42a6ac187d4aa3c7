#include "firmware/DeviceVersion.h"

#include "firmware/Targets.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString DefaultFilenamePrefix = QStringLiteral("Firmware");

// Layout of a raw version text, 0-based: letter, major, separator, minor, separator, build, suffix.
constexpr int MajorPos = 1;
constexpr int MajorLen = 3;
constexpr int MinorPos = 5;
constexpr int MinorLen = 2;
constexpr int BuildPos = 8;
constexpr int BuildLen = 3;
constexpr int SpecialPos = 11;
// The largest value each field holds.
constexpr int MajorMax = 999;
constexpr int MinorMax = 99;
constexpr int BuildMax = 999;

char TargetLetter(const QString& Text) {
    // The range test comes before the cast, which would cut U+0141 down to 0x41 and take it for
    // 'A'.
    if (Text.isEmpty() || Text.at(0).unicode() > 0x7F)
        return '?';
    const char Letter = static_cast<char>(Text.at(0).unicode());
    return TargetOfLetter(Letter) ? Letter : '?';
}

// Decimal integer after optional blanks and one sign, with nothing behind the digits; anything
// else, erased-memory runs of U+00FF included, reads as 0.
int ReadNumberField(const QString& Text, int Pos, int Len) {
    // A text that ends early gives a shorter or empty field; an empty one reads as 0.
    const QString Field = Text.mid(Pos, Len);
    int I = 0;
    while (I < Field.size() && Field.at(I) == QLatin1Char(' '))
        ++I;
    bool Negative = false;
    if (I < Field.size() && (Field.at(I) == QLatin1Char('+') || Field.at(I) == QLatin1Char('-'))) {
        Negative = Field.at(I) == QLatin1Char('-');
        ++I;
    }
    if (I == Field.size())
        return 0;
    int Value = 0;
    for (; I < Field.size(); ++I) {
        const char16_t Ch = Field.at(I).unicode();
        // One stray character voids the field: "12x" is 0, not 12.
        if (Ch < u'0' || Ch > u'9')
            return 0;
        Value = Value * 10 + (Ch - u'0');
    }
    return Negative ? -Value : Value;
}

int LastPathDelimiter(const QString& Path) {
    return std::max(Path.lastIndexOf(QLatin1Char('/')), Path.lastIndexOf(QLatin1Char('\\')));
}

QString WithoutExtension(const QString& Name) {
    const int Dot = Name.lastIndexOf(QLatin1Char('.'));
    return Dot < 0 ? Name : Name.left(Dot);
}

// The folders are cut off first, so that a dot in a folder name is not taken for the start of the
// extension.
QString BaseNameOf(const QString& Path) {
    return WithoutExtension(Path.mid(LastPathDelimiter(Path) + 1));
}

// Strips blanks and control characters at both ends.
QString TrimLowChars(const QString& Text) {
    int First = 0;
    int Last = Text.size();
    while (First < Last && Text.at(First).unicode() <= u' ')
        ++First;
    while (Last > First && Text.at(Last - 1).unicode() <= u' ')
        --Last;
    return Text.mid(First, Last - First);
}

} // namespace

TString4::TString4(const QString& Text) {
    const int Count = std::min<int>(Text.size(), MaxLength);
    for (int I = 0; I < Count; ++I) {
        const char16_t Ch = Text.at(I).unicode();
        FChars[static_cast<std::size_t>(I)] = Ch <= 0xFF ? static_cast<char>(Ch) : '?';
    }
    FLength = static_cast<std::uint8_t>(Count);
}

QString TString4::toString() const {
    return QString::fromLatin1(FChars.data(), FLength);
}

bool TString4::operator==(const TString4& Other) const {
    return FLength == Other.FLength &&
           std::equal(FChars.begin(), FChars.begin() + FLength, Other.FChars.begin());
}

bool IsPlainFileName(const QString& Name) {
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String(".."))
        return false;
    for (const QChar Ch : Name) {
        // Format characters (bidirectional overrides, zero-width marks) and line separators make a
        // name show as another than the one on disk.
        const QChar::Category Category = Ch.category();
        if (Ch == QLatin1Char('/') || Ch == QLatin1Char('\\') || Category == QChar::Other_Control ||
            Category == QChar::Other_Format || Category == QChar::Separator_Line ||
            Category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

bool IsPlainFilenamePrefix(const QString& Prefix) {
    const auto AtEnd = [](QChar Ch) { return Ch == QLatin1Char(' ') || Ch == QLatin1Char('.'); };
    return !Prefix.isEmpty() && !AtEnd(Prefix.front()) && !AtEnd(Prefix.back());
}

TVersionInfo::TVersionInfo() {
    DefaultVersion();
}

TVersionInfo::~TVersionInfo() = default;

bool TVersionInfo::SetVersion(const QString& RawVersionStr) {
    if (RawVersionStr.isEmpty()) {
        DefaultVersion();
        return true;
    }
    FDeviceType = TargetLetter(RawVersionStr);
    // A negative number would wrap in the unsigned field into a version newer than any real one: it
    // reads as 0, and the record holds no valid version.
    bool InRange = true;
    const auto Field = [&](int Pos, int Len, int Max) {
        const int Value = ReadNumberField(RawVersionStr, Pos, Len);
        if (Value >= 0 && Value <= Max)
            return Value;
        InRange = false;
        return 0;
    };
    FMajor = static_cast<T3DigitEnum>(Field(MajorPos, MajorLen, MajorMax));
    FMinor = static_cast<T2DigitEnum>(Field(MinorPos, MinorLen, MinorMax));
    FBuild = static_cast<T3DigitEnum>(Field(BuildPos, BuildLen, BuildMax));
    if (!InRange)
        FDeviceType = '?';
    QString Special = RawVersionStr.mid(SpecialPos, TString4::MaxLength);
    const int Nul = Special.indexOf(QChar(u'\0'));
    if (Nul >= 0)
        Special.truncate(Nul);
    FSpecial = TString4(Special);
    return true;
}

void TVersionInfo::SetFilenamePrefix(const QString& RawFilename) {
    FFilenamePrefix = RawFilename.isEmpty() ? DefaultFilenamePrefix : BaseNameOf(RawFilename);
}

void TVersionInfo::DefaultVersion() {
    FDeviceType = '?';
    FMajor = 0;
    FMinor = 0;
    FBuild = 0;
    FSpecial = TString4();
    FFilenamePrefix = DefaultFilenamePrefix;
    FShortVersion = 0;
    FInfoTitle.clear();
    FInfo.clear();
}

char TVersionInfo::SetVersionByFilename(const QString& Path) {
    // A missing file leaves the record as it was, while a name without a version resets it.
    if (!QFileInfo(Path).isFile())
        return '?';
    const QString Name = BaseNameOf(Path);
    // The version starts after the last blank before the last dot, so a blank in the suffix does
    // not split it. "Firmware L012.03.045.hex" loses ".hex", then gives the prefix "Firmware" and
    // the text "L012.03.045".
    const int Dot = Name.lastIndexOf(QLatin1Char('.'));
    const int Space = Dot < 0 ? -1 : Name.lastIndexOf(QLatin1Char(' '), Dot);
    if (Space < 0) {
        DefaultVersion();
        return '?';
    }
    SetVersion(Name.mid(Space + 1));
    FFilenamePrefix = TrimLowChars(Name.left(Space));
    return FDeviceType;
}

void TVersionInfo::CopyObjFrom(const TVersionInfo& SourceVersionInfo) {
    FDeviceType = SourceVersionInfo.FDeviceType;
    FMajor = SourceVersionInfo.FMajor;
    FMinor = SourceVersionInfo.FMinor;
    FBuild = SourceVersionInfo.FBuild;
    FSpecial = SourceVersionInfo.FSpecial;
    FFilenamePrefix = SourceVersionInfo.FFilenamePrefix;
    FShortVersion = SourceVersionInfo.FShortVersion;
}

void TVersionInfo::ClearInfo() {
    FInfo.clear();
    FInfoTitle.clear();
}

void TVersionInfo::SetInfoTitle(const QString& Title) {
    FInfoTitle = Title;
}

// Only leading empty lines are dropped; later ones stay, so "", "a", "", "b" is kept as "a", "",
// "b".
void TVersionInfo::AddInfoLine(const QString& Line) {
    if (FInfo.isEmpty() && Line.isEmpty())
        return;
    FInfo.append(Line);
}

QString TVersionInfo::Info() const {
    return FInfo.join(QChar(u'\r'));
}

// Valid fields sort by major, minor, build, since 99 * 1000 + 999 stays below 100000: 12, 3, 45
// gives 1203045. Letter and suffix do not count.
std::uint32_t TVersionInfo::GetVersionInt() const {
    // Unsigned arithmetic: out-of-range numbers wrap instead of overflowing.
    return std::uint32_t{FMajor} * 100000u + std::uint32_t{FMinor} * 1000u + std::uint32_t{FBuild};
}

QString TVersionInfo::GetVersionStr() const {
    const QString Text = QString::asprintf("%c%03u.%02u.%03u", FDeviceType, unsigned{FMajor},
                                           unsigned{FMinor}, unsigned{FBuild}) +
                         FSpecial.toString();
    // Valid fields take 11 characters and the suffix up to 4, which just fits 15. A wrapped major
    // such as 65524 adds two, so with a full suffix the text is dropped.
    return Text.size() > MaxVersionStrLength ? QString() : Text;
}

QString TVersionInfo::GetFilename() const {
    const QString Version = GetVersionStr();
    if (Version.isEmpty())
        return QString();
    // A prefix with a blank or a dot at either end gives a name that starts with a blank or hides the
    // file (a leading dot), or one that reads back as another prefix (blanks are trimmed) or is
    // changed by file systems that drop trailing dots.
    if (!IsPlainFilenamePrefix(FFilenamePrefix))
        return QString();
    const QString Name = FFilenamePrefix + QLatin1Char(' ') + Version + QLatin1String(".hex");
    // Prefix and suffix come from the module, a database or a file name: a separator or control
    // character in them must not turn the name into a path out of the database folder.
    if (Name.size() > MaxFilenameLength || !IsPlainFileName(Name))
        return QString();
    return Name;
}
