#include "database/DatabaseIniFile.h"

#include "database/SizeLimits.h"
#include "database/UpdateDatabaseError.h"
#include "files/ProgramFiles.h"

#include <QList>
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

TLineKind Classify(const QByteArray& Line) {
    TLineKind Result;
    qsizetype At = 0;
    if (Line.startsWith(Utf8Bom))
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

} // namespace

struct TDatabaseIniFile::TImpl {
    // Case-insensitive names, one value per key, single-line values without quote parsing.
    CSimpleIniA Ini{true, false, false};
    // The file as it was read, line by line without line ends, changed only where written.
    QList<QByteArray> Lines;
    QByteArray LineEnd = "\n";
    bool Latin1 = false;

    QByteArray Encode(const QString& Value) const { return Latin1 ? Value.toLatin1() : Value.toUtf8(); }
    void SetLine(const char* Section, const char* Key, const QByteArray& Value);
};

void TDatabaseIniFile::TImpl::SetLine(const char* Section, const char* Key, const QByteArray& Value) {
    bool InSection = false;
    bool Found = false;
    qsizetype InsertAt = -1;
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        const TLineKind Line = Classify(Lines[I]);
        if (Line.Kind == TLineKind::Section) {
            InSection = SameName(Line.Name, Section);
            if (InSection)
                InsertAt = I + 1;
        } else if (Line.Kind == TLineKind::Key && InSection) {
            InsertAt = I + 1;
            if (SameName(Line.Name, Key)) {
                Lines[I] = Lines[I].left(Line.ValueStart) + Value;
                Found = true;
            }
        }
    }
    if (Found)
        return;
    const QByteArray NewLine = QByteArray(Key) + '=' + Value;
    if (InsertAt >= 0) {
        Lines.insert(InsertAt, NewLine);
        return;
    }
    if (!Lines.isEmpty() && !Lines.last().trimmed().isEmpty())
        Lines.append(QByteArray());
    Lines.append(QByteArray("[") + Section + ']');
    Lines.append(NewLine);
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
    // Files written by older tools may be in a single-byte code page, which is taken as Latin-1
    // rather than turned into replacement marks.
    FImpl->Latin1 = !IsValidUtf8(Raw);
    const QByteArray Utf8 = FImpl->Latin1 ? QString::fromLatin1(Raw).toUtf8() : Raw;
    if (FImpl->Ini.LoadData(Utf8.constData(), static_cast<size_t>(Utf8.size())) < 0)
        throw EUpdateDatabaseError(QStringLiteral("Cannot parse %1").arg(Path).toStdString());

    FImpl->LineEnd = Raw.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    if (Raw.isEmpty())
        return;
    FImpl->Lines = Raw.split('\n');
    // The last line end closes the last line rather than opening an empty one.
    if (Raw.endsWith('\n'))
        FImpl->Lines.removeLast();
    for (QByteArray& Line : FImpl->Lines)
        if (Line.endsWith('\r'))
            Line.chop(1);
}

void TDatabaseIniFile::Save(const QString& Path) const {
    QByteArray Text;
    for (const QByteArray& Line : FImpl->Lines)
        Text += Line + FImpl->LineEnd;
    const TFileResult Written = WriteProgramFile(Path, Text);
    if (!Written)
        throw EUpdateDatabaseError(Written.Reason.toStdString());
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
    FImpl->SetLine(Section, Key, FImpl->Encode(Line));
}

void TDatabaseIniFile::WriteInteger(const char* Section, const char* Key, int Value) {
    WriteString(Section, Key, QString::number(Value));
}
