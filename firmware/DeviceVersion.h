#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// 0..999. A version text whose field is out of range gives no valid version (see SetVersion).
using T3DigitEnum = std::uint16_t;
// 0..99, likewise.
using T2DigitEnum = std::uint8_t;

// Counted string of at most four single-byte characters: the version suffix.
class TString4 {
public:
    static constexpr int MaxLength = 4;

    TString4() = default;
    // Keeps the first four characters; one that does not fit in a byte becomes '?'.
    explicit TString4(const QString& Text);

    int length() const { return FLength; }
    bool isEmpty() const { return FLength == 0; }
    char at(int Index) const { return FChars.at(static_cast<std::size_t>(Index)); }
    QString toString() const;

    bool operator==(const TString4& Other) const;
    bool operator!=(const TString4& Other) const { return !(*this == Other); }

private:
    std::array<char, MaxLength> FChars{};
    std::uint8_t FLength = 0;
};

// True when Name can only denote a plain file directly inside the folder it is joined to, and shows
// as the name it is (no control, format or line-separator characters).
bool IsPlainFileName(const QString& Name);
// True when Prefix can start a firmware file name: not empty, and neither a blank nor a dot at
// either end.
bool IsPlainFilenamePrefix(const QString& Prefix);

// The version of one firmware target, as read from the module, listed in a database or
// encoded in an image file name.
class TVersionInfo {
public:
    TVersionInfo();
    TVersionInfo(const TVersionInfo&) = default;
    TVersionInfo& operator=(const TVersionInfo&) = default;
    TVersionInfo(TVersionInfo&&) = default;
    TVersionInfo& operator=(TVersionInfo&&) = default;
    virtual ~TVersionInfo();

    // Always true; fields the text does not fill hold '?' or 0. A number that is negative or too
    // large for its field reads as 0 and makes the letter '?'. An empty text resets the record.
    bool SetVersion(const QString& RawVersionStr);
    void SetFilenamePrefix(const QString& RawFilename);
    void DefaultVersion();
    // Returns the target letter, '?' when the file is missing or its name has no version (or one
    // that SetVersion finds invalid).
    char SetVersionByFilename(const QString& Path);
    // Takes over everything except the release notes.
    void CopyObjFrom(const TVersionInfo& SourceVersionInfo);

    void ClearInfo();
    void SetInfoTitle(const QString& Title);
    void AddInfoLine(const QString& Line);

    std::uint32_t GetVersionInt() const;
    QString GetVersionStr() const;
    QString GetFilename() const;
    bool GetValidVersion() const { return FDeviceType != '?'; }
    std::uint8_t GetShortVersion() const { return FShortVersion; }
    void SetShortVersion(std::uint8_t Value) { FShortVersion = Value; }

    std::uint32_t VersionInt() const { return GetVersionInt(); }
    QString VersionStr() const { return GetVersionStr(); }
    QString FullFilename() const { return GetFilename(); }
    bool ValidVersion() const { return GetValidVersion(); }
    std::uint8_t ShortVersion() const { return GetShortVersion(); }
    char DeviceType() const { return FDeviceType; }
    const QString& FilenamePrefix() const { return FFilenamePrefix; }
    T3DigitEnum Major() const { return FMajor; }
    T2DigitEnum Minor() const { return FMinor; }
    T3DigitEnum Build() const { return FBuild; }
    const TString4& Special() const { return FSpecial; }
    // Release-notes lines joined by carriage returns.
    QString Info() const;
    const QStringList& InfoLines() const { return FInfo; }
    const QString& InfoTitle() const { return FInfoTitle; }

    static constexpr int MaxVersionStrLength = 15;
    static constexpr int MaxFilenameLength = 31;

private:
    char FDeviceType = '?';
    T3DigitEnum FMajor = 0;
    T2DigitEnum FMinor = 0;
    T3DigitEnum FBuild = 0;
    TString4 FSpecial;
    QString FFilenamePrefix;
    std::uint8_t FShortVersion = 0;
    QString FInfoTitle;
    // Never starts with an empty line: an empty first line is dropped.
    QStringList FInfo;
};
