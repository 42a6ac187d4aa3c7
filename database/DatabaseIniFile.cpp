#include "database/DatabaseIniFile.h"

#include "database/SizeLimits.h"
#include "database/UpdateDatabaseError.h"
#include "files/ProgramFiles.h"

#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <SimpleIni.h>

#include <string>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool IsValidUtf8(const QByteArray& Data) {
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString Text = Decoder.decode(Data);
    return !Decoder.hasError();
}

bool IsAscii(const QByteArray& Data) {
    for (const char Byte : Data)
        if (static_cast<unsigned char>(Byte) >= 0x80)
            return false;
    return true;
}

// Each line is read as UTF-8 when it is valid UTF-8 and as Latin-1 otherwise, so that what one line
// means never depends on another: a rewrite that removes the only Latin-1 byte of a file must not
// change how its other lines read.
QString DecodeLine(const QByteArray& Line) {
    return IsValidUtf8(Line) ? QString::fromUtf8(Line) : QString::fromLatin1(Line);
}

// Text in the line's own encoding where that reads back as Text, else in UTF-8, which always does.
QByteArray EncodeLine(const QString& Text, bool Latin1) {
    if (Latin1) {
        const QByteArray Bytes = Text.toLatin1();
        if (QString::fromLatin1(Bytes) == Text && (IsAscii(Bytes) || !IsValidUtf8(Bytes)))
            return Bytes;
    }
    return Text.toUtf8();
}

QString OneLine(QString Value) {
    Value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    Value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Value;
}

bool IsBlank(char Ch) {
    return Ch == ' ' || Ch == '\t';
}

// What one line of the file is, read the way the parser reads it.
struct TLineKind {
    enum { Other, Section, Key } Kind = Other;
    QByteArray Name;
    // Key lines: where the value starts (after '=' and its blanks).
    qsizetype ValueStart = 0;
};

// The parser skips a byte order mark only at the very start of the file.
TLineKind Classify(const QByteArray& Line, bool First) {
    TLineKind Result;
    qsizetype At = 0;
    if (First && Line.startsWith(Utf8Bom))
        At = Utf8Bom.size();
    while (At < Line.size() && IsBlank(Line[At]))
        ++At;
    if (At >= Line.size() || Line[At] == ';' || Line[At] == '#')
        return Result;
    if (Line[At] == '[') {
        const qsizetype Close = Line.indexOf(']', At);
        if (Close < 0)
            return Result;
        Result.Kind = TLineKind::Section;
        Result.Name = Line.mid(At + 1, Close - At - 1).trimmed();
        return Result;
    }
    const qsizetype Equals = Line.indexOf('=', At);
    if (Equals <= At)
        return Result;
    Result.Kind = TLineKind::Key;
    Result.Name = Line.mid(At, Equals - At).trimmed();
    Result.ValueStart = Equals + 1;
    while (Result.ValueStart < Line.size() && IsBlank(Line[Result.ValueStart]))
        ++Result.ValueStart;
    return Result;
}

bool SameName(const QByteArray& A, const char* B) {
    return A.compare(QByteArray(B), Qt::CaseInsensitive) == 0;
}

// A file may hold a section twice, or a key twice in a section. The parser, left to itself, merges
// the copies of a section and keeps the last value of a key, so that one entry could take its version
// from one copy and its prefix from another. Only the first copy of a section and the first line of
// a key are read; the lines of the others are not given to the parser.
class TFirstCopies {
public:
    bool Read(const TLineKind& Line) {
        if (Line.Kind == TLineKind::Section) {
            const QByteArray Name = Line.Name.toLower();
            FInFirstCopy = !FSections.contains(Name);
            FSections.insert(Name);
            FKeys.clear();
            return FInFirstCopy;
        }
        if (Line.Kind != TLineKind::Key)
            return true;
        if (!FInFirstCopy)
            return false;
        const QByteArray Name = Line.Name.toLower();
        if (FKeys.contains(Name))
            return false;
        FKeys.insert(Name);
        return true;
    }

private:
    // Keys before the first header belong to the unnamed section.
    QSet<QByteArray> FSections{QByteArray()};
    QSet<QByteArray> FKeys;
    bool FInFirstCopy = true;
};

} // namespace

struct TDatabaseIniFile::TImpl {
    // Case-insensitive names, one value per key, single-line values without quote parsing.
    CSimpleIniA Ini{true, false, false};
    // The file as it was read, line by line, changed only where written. Each line keeps its own
    // end, so that a file with mixed ends, or none after its last line, keeps its bytes.
    struct TLine {
        QByteArray Text;
        QByteArray End;
        bool Latin1 = false;
    };
    QList<TLine> Lines;
    // The end of lines added: the file's first.
    QByteArray LineEnd = "\n";
    // Lines added take Latin-1 when the file has any Latin-1 line.
    bool Latin1 = false;

    void SetLine(const char* Section, const char* Key, const QString& Value);
};

void TDatabaseIniFile::TImpl::SetLine(const char* Section, const char* Key, const QString& Value) {
    // Only the first copy of the section is read, so a missing key goes there; the key's lines in
    // later copies are rewritten too, so that no copy tells another value.
    bool InSection = false;
    bool InFirstCopy = false;
    bool SectionSeen = false;
    bool Found = false;
    qsizetype InsertAt = -1;
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        const TLineKind Line = Classify(Lines[I].Text, I == 0);
        if (Line.Kind == TLineKind::Section) {
            InSection = SameName(Line.Name, Section);
            InFirstCopy = InSection && !SectionSeen;
            SectionSeen = SectionSeen || InSection;
            if (InFirstCopy)
                InsertAt = I + 1;
        } else if (Line.Kind == TLineKind::Key && InSection) {
            if (InFirstCopy)
                InsertAt = I + 1;
            if (SameName(Line.Name, Key)) {
                TLine& Changed = Lines[I];
                Changed.Text =
                    EncodeLine(DecodeLine(Changed.Text.left(Line.ValueStart)) + Value, Changed.Latin1);
                Changed.Latin1 = !IsValidUtf8(Changed.Text);
                Found = Found || InFirstCopy;
            }
        }
    }
    if (Found)
        return;
    const bool NewSection = InsertAt < 0;
    if (NewSection)
        InsertAt = Lines.size();
    // A last line without an end would run into what follows it.
    if (InsertAt > 0 && Lines[InsertAt - 1].End.isEmpty())
        Lines[InsertAt - 1].End = LineEnd;
    if (NewSection) {
        if (!Lines.isEmpty() && !Lines.last().Text.trimmed().isEmpty())
            Lines.append({QByteArray(), LineEnd});
        Lines.append({QByteArray("[") + Section + ']', LineEnd});
        InsertAt = Lines.size();
    }
    const QByteArray Text = EncodeLine(QLatin1String(Key) + QLatin1Char('=') + Value, Latin1);
    Lines.insert(InsertAt, {Text, LineEnd, !IsValidUtf8(Text)});
}

TDatabaseIniFile::TDatabaseIniFile() : FImpl(std::make_unique<TImpl>()) {
    FImpl->Ini.SetSpaces(false);
    FImpl->Ini.SetQuotes(false);
}

TDatabaseIniFile::~TDatabaseIniFile() = default;

bool TDatabaseIniFile::Load(const QString& Path) {
    FImpl->Ini.Reset();
    FImpl->Lines.clear();
    FImpl->Latin1 = false;
    const TFileContent File = ReadProgramFile(Path, MaxDatabaseSize);
    if (File.Missing)
        return false;
    if (File.TooLarge)
        throw EDatabaseTooLargeError(QStringLiteral("Update database %1 refused: larger than the %2 allowed")
                                         .arg(Path, SizeText(MaxDatabaseSize))
                                         .toStdString());
    if (!File)
        throw EUpdateDatabaseError(File.Reason.toStdString());
    LoadData(File.Data, Path);
    return true;
}

void TDatabaseIniFile::LoadData(const QByteArray& Raw, const QString& Path) {
    FImpl->Ini.Reset();
    FImpl->Lines.clear();
    if (Raw.size() > MaxDatabaseSize)
        throw EDatabaseTooLargeError(QStringLiteral("Update database %1 refused: larger than the %2 allowed")
                                         .arg(Path, SizeText(MaxDatabaseSize))
                                         .toStdString());
    if (Raw.contains('\0'))
        throw EUpdateDatabaseError(
            QStringLiteral("Update database %1 is unreadable: it holds a NUL byte").arg(Path).toStdString());
    // Lines end where the parser ends them: at CR LF, LF or a lone CR.
    FImpl->LineEnd = QByteArray();
    qsizetype Start = 0;
    for (qsizetype At = 0; At < Raw.size(); ++At) {
        if (Raw[At] != '\n' && Raw[At] != '\r')
            continue;
        const qsizetype EndSize = Raw[At] == '\r' && At + 1 < Raw.size() && Raw[At + 1] == '\n' ? 2 : 1;
        FImpl->Lines.append({Raw.mid(Start, At - Start), Raw.mid(At, EndSize)});
        if (FImpl->LineEnd.isEmpty())
            FImpl->LineEnd = FImpl->Lines.last().End;
        At += EndSize - 1;
        Start = At + 1;
    }
    if (Start < Raw.size())
        FImpl->Lines.append({Raw.mid(Start), QByteArray()});
    if (FImpl->LineEnd.isEmpty())
        FImpl->LineEnd = "\n";

    // Files written by older tools may be in a single-byte code page, which is taken as Latin-1
    // rather than turned into replacement marks, line by line. A byte order mark before such text
    // stays one for the parser, which skips it only as UTF-8 bytes.
    QByteArray Utf8;
    FImpl->Latin1 = false;
    TFirstCopies FirstCopies;
    for (qsizetype I = 0; I < FImpl->Lines.size(); ++I) {
        TImpl::TLine& Line = FImpl->Lines[I];
        const qsizetype Mark = I == 0 && Line.Text.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
        const QByteArray Text = Line.Text.mid(Mark);
        Line.Latin1 = !IsValidUtf8(Text);
        FImpl->Latin1 = FImpl->Latin1 || Line.Latin1;
        if (FirstCopies.Read(Classify(Line.Text, I == 0)))
            Utf8 +=
                Line.Text.left(Mark) + (Line.Latin1 ? QString::fromLatin1(Text).toUtf8() : Text) + Line.End;
    }
    if (FImpl->Ini.LoadData(Utf8.constData(), static_cast<size_t>(Utf8.size())) < 0)
        throw EUpdateDatabaseError(QStringLiteral("Cannot parse %1").arg(Path).toStdString());
}

void TDatabaseIniFile::Save(const QString& Path) const {
    QByteArray Text;
    for (const TImpl::TLine& Line : FImpl->Lines)
        Text += Line.Text + Line.End;
    const TCheckResult Written = WriteProgramFile(Path, Text);
    if (!Written)
        throw EUpdateDatabaseError(Written.Reason.toStdString());
}

bool TDatabaseIniFile::HasSection(const char* Section) const {
    return FImpl->Ini.GetSectionSize(Section) >= 0;
}

QString TDatabaseIniFile::ReadString(const char* Section, const char* Key, const QString& Default) const {
    const char* Value = FImpl->Ini.GetValue(Section, Key, nullptr);
    return Value ? QString::fromUtf8(Value) : Default;
}

int TDatabaseIniFile::ReadInteger(const char* Section, const char* Key, int Default) const {
    bool Ok = false;
    const int Value = ReadString(Section, Key).trimmed().toInt(&Ok, 10);
    return Ok ? Value : Default;
}

void TDatabaseIniFile::WriteString(const char* Section, const char* Key, const QString& Value) {
    const QString Line = OneLine(Value);
    // The parser takes values trimmed; so is what it would read back.
    const QByteArray Utf8 = Line.trimmed().toUtf8();
    if (FImpl->Ini.SetValue(Section, Key, Utf8.constData()) < 0)
        throw EUpdateDatabaseError(QStringLiteral("Cannot store %1 of [%2]")
                                       .arg(QLatin1String(Key), QLatin1String(Section))
                                       .toStdString());
    FImpl->SetLine(Section, Key, Line);
}

void TDatabaseIniFile::WriteInteger(const char* Section, const char* Key, int Value) {
    WriteString(Section, Key, QString::number(Value));
}
