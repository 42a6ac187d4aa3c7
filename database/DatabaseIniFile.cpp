#include "database/DatabaseIniFile.h"

#include "database/SizeLimits.h"
#include "database/UpdateDatabaseError.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <SimpleIni.h>

#include <string>

namespace {

// The program writes UTF-8 (ASCII in practice); files written by older tools may be in a
// single-byte code page, which is taken as Latin-1 rather than turned into replacement marks.
QByteArray AsUtf8(const QByteArray& Data) {
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString Text = Decoder.decode(Data);
    if (!Decoder.hasError())
        return Data;
    return QString::fromLatin1(Data).toUtf8();
}

QString OneLine(QString Value) {
    Value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    Value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Value;
}

} // namespace

struct TDatabaseIniFile::TImpl {
    // Case-insensitive names, one value per key, single-line values without quote parsing.
    CSimpleIniA Ini{true, false, false};
};

TDatabaseIniFile::TDatabaseIniFile() : FImpl(std::make_unique<TImpl>()) {
    FImpl->Ini.SetSpaces(false);
    FImpl->Ini.SetQuotes(false);
}

TDatabaseIniFile::~TDatabaseIniFile() = default;

void TDatabaseIniFile::Load(const QString& Path) {
    FImpl->Ini.Reset();
    QFile File(Path);
    if (!File.exists())
        return;
    if (!File.open(QIODevice::ReadOnly))
        throw EUpdateDatabaseError(
            QStringLiteral("Cannot read %1: %2").arg(Path, File.errorString()).toStdString());
    const auto TooLarge = [&Path] {
        return EDatabaseTooLargeError(QStringLiteral("Update database %1 refused: larger than the %2 allowed")
                                          .arg(Path, SizeText(MaxDatabaseSize))
                                          .toStdString());
    };
    if (File.size() > MaxDatabaseSize)
        throw TooLarge();
    // The size alone would miss a file that grows while it is read, or a device that never ends.
    const QByteArray Raw = File.read(MaxDatabaseSize + 1);
    if (File.error() != QFileDevice::NoError)
        throw EUpdateDatabaseError(
            QStringLiteral("Cannot read %1: %2").arg(Path, File.errorString()).toStdString());
    if (Raw.size() > MaxDatabaseSize)
        throw TooLarge();
    const QByteArray Data = AsUtf8(Raw);
    if (FImpl->Ini.LoadData(Data.constData(), static_cast<size_t>(Data.size())) < 0)
        throw EUpdateDatabaseError(QStringLiteral("Cannot parse %1").arg(Path).toStdString());
}

void TDatabaseIniFile::Save(const QString& Path) const {
    std::string Text;
    if (FImpl->Ini.Save(Text) < 0)
        throw EUpdateDatabaseError(QStringLiteral("Cannot format %1").arg(Path).toStdString());
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) ||
        File.write(Text.data(), static_cast<qint64>(Text.size())) != static_cast<qint64>(Text.size()) ||
        !File.commit())
        throw EUpdateDatabaseError(
            QStringLiteral("Cannot write %1: %2").arg(Path, File.errorString()).toStdString());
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
    const QByteArray Utf8 = OneLine(Value).toUtf8();
    if (FImpl->Ini.SetValue(Section, Key, Utf8.constData()) < 0)
        throw EUpdateDatabaseError(QStringLiteral("Cannot store %1 of [%2]")
                                       .arg(QLatin1String(Key), QLatin1String(Section))
                                       .toStdString());
}

void TDatabaseIniFile::WriteInteger(const char* Section, const char* Key, int Value) {
    WriteString(Section, Key, QString::number(Value));
}
