// The outcome of one of the program's own checks or file operations: whether it succeeded and, when
// not, a line for the log that says why ("line 12: checksum error").
#pragma once

#include <QString>

struct TCheckResult {
    bool Ok = false;
    // Empty when Ok.
    QString Reason;

    explicit operator bool() const { return Ok; }
    static TCheckResult Success() { return {true, QString()}; }
    static TCheckResult Failure(const QString& Reason) { return {false, Reason}; }
};
