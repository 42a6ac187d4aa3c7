// The outcome of a programming step and the waiting phases of an update run.
#pragma once

#include "common/CheckResult.h"

#include <QString>

enum TUpdateState { usUpdateActive, usDeviceBoot, usInitUpdate, usPwmDacCollect };

// The words that the summary and the log use for an outcome; empty for ufPwmdacPrepare.
QString UpdateResultText(TUpdateResult Result);

// The run's summary: one line per target, joined by carriage returns. A line holds at most
// MaxResultStrLength (255) characters; no line is ever dropped, so a failure always shows.
class TUpdateSummary {
public:
    void Clear() { FText.clear(); }
    void Add(const QString& Line);
    const QString& Text() const { return FText; }

private:
    QString FText;
};
