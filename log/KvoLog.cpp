#include "log/KvoLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

TKvoLog* ProgramLog = nullptr;

namespace {
const QString kLogFileName = QStringLiteral("vendrellog.txt");
}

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

QString TKvoLog::TimeStamp() const {
    const QLocale locale = QLocale::system();
    QString pattern =
        locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + locale.timeFormat(QLocale::LongFormat);
    if (FUseMsec)
        pattern += QStringLiteral(",zzz");
    return locale.toString(QDateTime::currentDateTime(), pattern);
}

// Runs under the lock.
bool TKvoLog::AppendLine(const QString& aStr, QString* ErrorText) {
    QFile file(FLogFilename);
    const QByteArray line = (TimeStamp() + QStringLiteral(">> ") + aStr + QLatin1Char('\n')).toUtf8();
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size() &&
                   file.flush();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written && ErrorText)
        *ErrorText =
            QStringLiteral("Unable to write to the log file %1: %2").arg(FLogFilename, file.errorString());
    return written;
}

TProgramLogScope::TProgramLogScope() : FPrevious(ProgramLog) {
    ProgramLog = &FLog;
}

// The log's own destructor follows and writes "Log closed".
TProgramLogScope::~TProgramLogScope() {
    ProgramLog = FPrevious;
}
