// The one result of the program's own operations: whether one succeeded and, when not, what kind of
// failure it was and a line for the log that says why ("line 12: checksum error"). A caller that
// knows more than the callee adds it in front of the reason on the way up ("DSP: erase of block
// 3 failed: " + the command's reason), so the line that support needs arrives whole.
#pragma once

#include <QString>

// The kind of a failure, as an update run's summary names it; ufNoFailure for a success and for a
// failure that no run step gave a kind of its own.
enum TUpdateResult {
    ufNoFailure,
    ufBootloaderSwitch,
    ufDownload,
    ufErase,
    ufProgram,
    ufVerify,
    ufSignApp,
    ufWriteVersion,
    ufEraseVersion,
    ufPwmdacPrepare
};

struct TCheckResult {
    bool Ok = false;
    // Empty when Ok.
    QString Reason;
    TUpdateResult Kind = ufNoFailure;

    explicit operator bool() const { return Ok; }
    static TCheckResult Success() { return {true, QString(), ufNoFailure}; }
    static TCheckResult Failure(const QString& Reason, TUpdateResult Kind = ufNoFailure) {
        return {false, Reason, Kind};
    }
    // The same failure with Context in front of its reason; a success stays as it is.
    TCheckResult Prefixed(const QString& Context) const {
        return Ok ? *this : TCheckResult{false, Context + Reason, Kind};
    }
    // The same failure, of this kind; a success stays as it is.
    TCheckResult As(TUpdateResult NewKind) const { return Ok ? *this : TCheckResult{false, Reason, NewKind}; }
};
