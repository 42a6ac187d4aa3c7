// The program log: a plain-text file "vendrellog.txt" that grows from run to run,
// one time-stamped line per call. The file is opened and closed again for every
// line, so other programs can read or copy it while the updater runs.
#pragma once

#include "common/CheckResult.h"

#include <QLocale>
#include <QString>
#include <atomic>
#include <mutex>
#include <stdexcept>

// Raised by WriteToLog when an open log cannot take a line (folder gone, disk
// full); the log stays open, so the next line tries again.
class EKvoLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKvoLog {
public:
    TKvoLog();
    ~TKvoLog();
    TKvoLog(const TKvoLog&) = delete;
    TKvoLog& operator=(const TKvoLog&) = delete;

    // Opens "vendrellog.txt" (or FileName) in the folder `LogFilePath` (the current directory when
    // empty) and writes "Log opened". Returns whether the log is open; a folder that
    // cannot be written, or a link or special file of that name, leaves it closed without notice.
    bool OpenLog(const QString& LogFilePath, const QString& FileName = QString());
    // Text put between the time stamp and each line ("[4711] "), so that the lines of several
    // processes in one file can be told apart.
    void SetLineTag(const QString& Tag);
    // Appends one line; returns whether the log was open. Any thread may call it.
    // Throws EKvoLogError, after releasing the lock, when an open log cannot be written.
    bool WriteToLog(const QString& aStr);
    // Writes "Log closed" when open and closes the log. Never throws.
    bool CloseLog();
    // Copies the log file to `aDestinationFilename`, replacing a file of that name.
    // Never throws; returns whether the copy was made.
    bool SaveLogToFile(const QString& aDestinationFilename);

    // The pattern of the time stamps in Locale: its short date and long time, without the time
    // zone, and with ",zzz" after the seconds when UseMsec. The stamps carry the digits 0-9 in
    // every locale, so reading one back with Locale needs the locale's own digits put back first.
    static QString StampPattern(const QLocale& Locale, bool UseMsec);

    bool UseMsec() const { return FUseMsec; }
    void SetUseMsec(bool Value) { FUseMsec = Value; }
    bool LogOpen() const;
    QString LogFilename() const;

private:
    TCheckResult AppendLine(const QString& aStr);
    QString TimeStamp() const;

    QString FLogFilename;
    QString FLineTag;
    bool FLogOpen = false;
    mutable std::mutex FCriticalSection;
    std::atomic<bool> FUseMsec{false};
};

// The one program log. It exists from program start to program end, so that
// "Log closed" is its last line; TProgramLogScope makes it exist.
extern TKvoLog* ProgramLog;

// Owns ProgramLog for the lifetime of the scope: declare one first thing in the
// program entry (and in tests that build the main window).
class TProgramLogScope {
public:
    TProgramLogScope();
    ~TProgramLogScope();
    TProgramLogScope(const TProgramLogScope&) = delete;
    TProgramLogScope& operator=(const TProgramLogScope&) = delete;

private:
    TKvoLog FLog;
    TKvoLog* FPrevious;
};
