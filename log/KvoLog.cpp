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

bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QList<TPatternPiece> SplitPattern(const QString& pattern) {
    const QChar quote = QLatin1Char('\'');
    QList<TPatternPiece> pieces;
    qsizetype at = 0;
    while (at < pattern.size()) {
        const QChar c = pattern.at(at);
        qsizetype end = at + 1;
        if (c == quote) {
            // Up to the closing quote; a doubled quote inside stands for one.
            while (end < pattern.size()) {
                if (pattern.at(end) != quote) {
                    ++end;
                } else if (end + 1 < pattern.size() && pattern.at(end + 1) == quote) {
                    end += 2;
                } else {
                    ++end;
                    break;
                }
            }
        } else if (IsAsciiLetter(c)) {
            while (end < pattern.size() && pattern.at(end) == c)
                ++end;
        }
        pieces.append({pattern.mid(at, end - at), IsAsciiLetter(c)});
        at = end;
    }
    return pieces;
}

QString JoinPattern(const QList<TPatternPiece>& pieces) {
    QString pattern;
    for (const TPatternPiece& piece : pieces)
        pattern += piece.text;
    return pattern;
}

bool IsField(const TPatternPiece& piece, char letter) {
    return piece.field && piece.text.at(0) == QLatin1Char(letter);
}

bool IsOneOf(const TPatternPiece& piece, const QString& characters) {
    return !piece.field && piece.text.size() == 1 && characters.contains(piece.text.at(0));
}

bool IsBlank(const TPatternPiece& piece) {
    return !piece.field && piece.text.size() == 1 && piece.text.at(0).isSpace();
}

// The zone's name changes with the season and the machine, and a reader of the log cannot parse
// it back: it is left out, with the blanks and brackets that only framed it.
QString WithoutZone(const QString& pattern) {
    QList<TPatternPiece> pieces = SplitPattern(pattern);
    qsizetype at = 0;
    while (at < pieces.size()) {
        if (!IsField(pieces.at(at), 't')) {
            ++at;
            continue;
        }
        qsizetype first = at;
        qsizetype last = at;
        if (first > 0 && last + 1 < pieces.size() &&
            IsOneOf(pieces.at(first - 1), QStringLiteral("([\uFF08")) &&
            IsOneOf(pieces.at(last + 1), QStringLiteral(")]\uFF09"))) {
            --first;
            ++last;
        }
        qsizetype before = first;
        while (before > 0 && IsBlank(pieces.at(before - 1)))
            --before;
        qsizetype after = last + 1;
        while (after < pieces.size() && IsBlank(pieces.at(after)))
            ++after;
        // Between two parts of the pattern the blanks after the zone stay as their separator.
        if (before > 0 && after < pieces.size())
            after = last + 1;
        pieces.remove(before, after - before);
        at = before;
    }
    return JoinPattern(pieces);
}

// The milliseconds belong to the seconds, not after an AM/PM marker or a unit word.
QString WithMilliseconds(const QString& timePattern) {
    QList<TPatternPiece> pieces = SplitPattern(timePattern);
    for (qsizetype at = 0; at < pieces.size(); ++at) {
        if (IsField(pieces.at(at), 's')) {
            pieces.insert(at + 1, {QStringLiteral(",zzz"), false});
            return JoinPattern(pieces);
        }
    }
    return timePattern + QStringLiteral(",zzz");
}

// Tools that read the log expect the digits 0-9, whatever digits the user's locale writes.
QString WithAsciiDigits(const QString& text) {
    QList<uint> codes = text.toUcs4();
    for (uint& code : codes) {
        if (QChar::isDigit(char32_t(code)))
            code = uint('0' + QChar::digitValue(char32_t(code)));
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()), codes.size());
}

} // namespace

TKvoLog::TKvoLog() = default;

TKvoLog::~TKvoLog() {
    CloseLog();
}

bool TKvoLog::OpenLog(const QString& LogFilePath) {
    QString filename = kLogFileName;
    if (!LogFilePath.isEmpty()) {
        filename = LogFilePath;
        if (!filename.endsWith(QLatin1Char('/')))
            filename += QLatin1Char('/');
        filename += kLogFileName;
    }
    std::lock_guard<std::mutex> lock(FCriticalSection);
    FLogFilename = filename;
    // The opening line is written under the same lock, so no other thread's line precedes it.
    FLogOpen = AppendLine(QStringLiteral("Log opened"));
    if (!FLogOpen)
        FLogFilename.clear();
    return FLogOpen;
}

bool TKvoLog::WriteToLog(const QString& aStr) {
    QString error;
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        if (!FLogOpen)
            return false;
        if (AppendLine(aStr, &error))
            return true;
    }
    throw EKvoLogError(error.toStdString());
}

bool TKvoLog::CloseLog() {
    std::lock_guard<std::mutex> lock(FCriticalSection);
    // A closing line that cannot be written is dropped: closing runs in the destructor.
    if (FLogOpen)
        AppendLine(QStringLiteral("Log closed"));
    FLogOpen = false;
    FLogFilename.clear();
    return true;
}

bool TKvoLog::SaveLogToFile(const QString& aDestinationFilename) {
    // The lock keeps a half-written line out of the copy.
    std::lock_guard<std::mutex> lock(FCriticalSection);
    if (FLogFilename.isEmpty())
        return false;
    const QFileInfo source(FLogFilename);
    const QFileInfo destination(aDestinationFilename);
    // Deleting the destination first would destroy the log itself.
    if (source.exists() && destination.exists() &&
        source.canonicalFilePath() == destination.canonicalFilePath())
        return true;
    if (destination.exists() || destination.isSymLink()) {
        if (!QFile::remove(aDestinationFilename))
            return false;
    }
    return QFile::copy(FLogFilename, aDestinationFilename);
}

bool TKvoLog::LogOpen() const {
    std::lock_guard<std::mutex> lock(FCriticalSection);
    return FLogOpen;
}

QString TKvoLog::LogFilename() const {
    std::lock_guard<std::mutex> lock(FCriticalSection);
    return FLogFilename;
}

QString TKvoLog::StampPattern(const QLocale& Locale, bool UseMsec) {
    QString time = WithoutZone(Locale.timeFormat(QLocale::LongFormat));
    if (UseMsec)
        time = WithMilliseconds(time);
    return WithoutZone(Locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') + time;
}

QString TKvoLog::TimeStamp() const {
    // The default locale is the system's unless the program chose another.
    const QLocale locale;
    return WithAsciiDigits(locale.toString(QDateTime::currentDateTime(), StampPattern(locale, FUseMsec)));
}

// Runs under the lock.
bool TKvoLog::AppendLine(const QString& aStr, QString* ErrorText) {
    const QByteArray line = (TimeStamp() + QStringLiteral(">> ") + aStr + QLatin1Char('\n')).toUtf8();
    const TFileResult written = AppendProgramFile(FLogFilename, line);
    if (!written && ErrorText)
        *ErrorText = QStringLiteral("Unable to write to the log file: %1").arg(written.Reason);
    return written.Ok;
}

TProgramLogScope::TProgramLogScope() : FPrevious(ProgramLog) {
    ProgramLog = &FLog;
}

// The log's own destructor follows and writes "Log closed".
TProgramLogScope::~TProgramLogScope() {
    ProgramLog = FPrevious;
}
