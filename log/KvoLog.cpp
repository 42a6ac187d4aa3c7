#include "log/KvoLog.h"

#include "files/ProgramFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocale>

TKvoLog* ProgramLog = nullptr;

namespace {

const QString kLogFileName = QStringLiteral("vendrellog.txt");

// One piece of a date-time pattern: a field (a run of one ASCII letter), quoted text, or any
// other single character.
struct TPatternPiece {
    QString text;
    bool field = false;
};

bool IsAsciiLetter(QChar C) {
    return (C >= QLatin1Char('a') && C <= QLatin1Char('z')) ||
           (C >= QLatin1Char('A') && C <= QLatin1Char('Z'));
}

QList<TPatternPiece> SplitPattern(const QString& Pattern) {
    const QChar Quote = QLatin1Char('\'');
    QList<TPatternPiece> Pieces;
    qsizetype At = 0;
    while (At < Pattern.size()) {
        const QChar C = Pattern.at(At);
        qsizetype End = At + 1;
        if (C == Quote) {
            // Up to the closing quote; a doubled quote inside stands for one.
            while (End < Pattern.size()) {
                if (Pattern.at(End) != Quote) {
                    ++End;
                } else if (End + 1 < Pattern.size() && Pattern.at(End + 1) == Quote) {
                    End += 2;
                } else {
                    ++End;
                    break;
                }
            }
        } else if (IsAsciiLetter(C)) {
            while (End < Pattern.size() && Pattern.at(End) == C)
                ++End;
        }
        Pieces.append({Pattern.mid(At, End - At), IsAsciiLetter(C)});
        At = End;
    }
    return Pieces;
}

QString JoinPattern(const QList<TPatternPiece>& Pieces) {
    QString Pattern;
    for (const TPatternPiece& Piece : Pieces)
        Pattern += Piece.text;
    return Pattern;
}

bool IsField(const TPatternPiece& Piece, char Letter) {
    return Piece.field && Piece.text.at(0) == QLatin1Char(Letter);
}

bool IsOneOf(const TPatternPiece& Piece, const QString& Characters) {
    return !Piece.field && Piece.text.size() == 1 && Characters.contains(Piece.text.at(0));
}

bool IsBlank(const TPatternPiece& Piece) {
    return !Piece.field && Piece.text.size() == 1 && Piece.text.at(0).isSpace();
}

// The zone's name changes with the season and the machine, and a reader of the log cannot parse
// it back: it is left out, with the blanks and brackets that only framed it.
QString WithoutZone(const QString& Pattern) {
    QList<TPatternPiece> Pieces = SplitPattern(Pattern);
    qsizetype At = 0;
    while (At < Pieces.size()) {
        if (!IsField(Pieces.at(At), 't')) {
            ++At;
            continue;
        }
        qsizetype First = At;
        qsizetype Last = At;
        if (First > 0 && Last + 1 < Pieces.size() &&
            IsOneOf(Pieces.at(First - 1), QStringLiteral("([\uFF08")) &&
            IsOneOf(Pieces.at(Last + 1), QStringLiteral(")]\uFF09"))) {
            --First;
            ++Last;
        }
        qsizetype Before = First;
        while (Before > 0 && IsBlank(Pieces.at(Before - 1)))
            --Before;
        qsizetype After = Last + 1;
        while (After < Pieces.size() && IsBlank(Pieces.at(After)))
            ++After;
        // Between two parts of the pattern the blanks after the zone stay as their separator.
        if (Before > 0 && After < Pieces.size())
            After = Last + 1;
        Pieces.remove(Before, After - Before);
        At = Before;
    }
    return JoinPattern(Pieces);
}

// The milliseconds belong to the seconds, not after an AM/PM marker or a unit word.
QString WithMilliseconds(const QString& TimePattern) {
    QList<TPatternPiece> Pieces = SplitPattern(TimePattern);
    for (qsizetype At = 0; At < Pieces.size(); ++At) {
        if (IsField(Pieces.at(At), 's')) {
            Pieces.insert(At + 1, {QStringLiteral(",zzz"), false});
            return JoinPattern(Pieces);
        }
    }
    return TimePattern + QStringLiteral(",zzz");
}

// Tools that read the log expect the digits 0-9, whatever digits the user's locale writes.
QString WithAsciiDigits(const QString& Text) {
    QList<uint> Codes = Text.toUcs4();
    for (uint& Code : Codes) {
        if (QChar::isDigit(char32_t(Code)))
            Code = uint('0' + QChar::digitValue(char32_t(Code)));
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(Codes.constData()), Codes.size());
}

} // namespace

TKvoLog::TKvoLog() = default;

TKvoLog::~TKvoLog() {
    CloseLog();
}

bool TKvoLog::OpenLog(const QString& LogFilePath, const QString& FileName) {
    const QString Name = FileName.isEmpty() ? kLogFileName : FileName;
    QString Filename = Name;
    if (!LogFilePath.isEmpty()) {
        Filename = LogFilePath;
        if (!Filename.endsWith(QLatin1Char('/')))
            Filename += QLatin1Char('/');
        Filename += Name;
    }
    std::lock_guard<std::mutex> Lock(FCriticalSection);
    FLogFilename = Filename;
    // The opening line is written under the same lock, so no other thread's line precedes it.
    FLogOpen = AppendLine(QStringLiteral("Log opened")).Ok;
    if (!FLogOpen)
        FLogFilename.clear();
    return FLogOpen;
}

bool TKvoLog::WriteToLog(const QString& aStr) {
    TCheckResult Written;
    {
        std::lock_guard<std::mutex> Lock(FCriticalSection);
        if (!FLogOpen)
            return false;
        Written = AppendLine(aStr);
        if (Written)
            return true;
    }
    throw EKvoLogError(Written.Reason.toStdString());
}

bool TKvoLog::CloseLog() {
    std::lock_guard<std::mutex> Lock(FCriticalSection);
    // A closing line that cannot be written is dropped: closing runs in the destructor.
    if (FLogOpen)
        AppendLine(QStringLiteral("Log closed"));
    FLogOpen = false;
    FLogFilename.clear();
    return true;
}

bool TKvoLog::SaveLogToFile(const QString& aDestinationFilename) {
    // The lock keeps a half-written line out of the copy.
    std::lock_guard<std::mutex> Lock(FCriticalSection);
    if (FLogFilename.isEmpty())
        return false;
    const QFileInfo Source(FLogFilename);
    const QFileInfo Destination(aDestinationFilename);
    // Deleting the destination first would destroy the log itself.
    if (Source.exists() && Destination.exists() &&
        Source.canonicalFilePath() == Destination.canonicalFilePath())
        return true;
    if (Destination.exists() || Destination.isSymLink()) {
        if (!QFile::remove(aDestinationFilename))
            return false;
    }
    return QFile::copy(FLogFilename, aDestinationFilename);
}

void TKvoLog::SetLineTag(const QString& Tag) {
    std::lock_guard<std::mutex> Lock(FCriticalSection);
    FLineTag = Tag;
}

bool TKvoLog::LogOpen() const {
    std::lock_guard<std::mutex> Lock(FCriticalSection);
    return FLogOpen;
}

QString TKvoLog::LogFilename() const {
    std::lock_guard<std::mutex> Lock(FCriticalSection);
    return FLogFilename;
}

QString TKvoLog::StampPattern(const QLocale& Locale, bool UseMsec) {
    QString Time = WithoutZone(Locale.timeFormat(QLocale::LongFormat));
    if (UseMsec)
        Time = WithMilliseconds(Time);
    return WithoutZone(Locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') + Time;
}

QString TKvoLog::TimeStamp() const {
    // The default locale is the system's unless the program chose another.
    const QLocale Locale;
    return WithAsciiDigits(Locale.toString(QDateTime::currentDateTime(), StampPattern(Locale, FUseMsec)));
}

// Runs under the lock.
TCheckResult TKvoLog::AppendLine(const QString& aStr) {
    const QByteArray Line =
        (TimeStamp() + QStringLiteral(">> ") + FLineTag + aStr + QLatin1Char('\n')).toUtf8();
    return AppendProgramFile(FLogFilename, Line)
        .Prefixed(QStringLiteral("Unable to write to the log file: "));
}

TProgramLogScope::TProgramLogScope() : FPrevious(ProgramLog) {
    ProgramLog = &FLog;
}

// The log's own destructor follows and writes "Log closed".
TProgramLogScope::~TProgramLogScope() {
    ProgramLog = FPrevious;
}
