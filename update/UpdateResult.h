// The outcome of a programming step and the waiting phases of an update run.
#pragma once

#include "common/CheckResult.h"

#include <QString>

enum TUpdateState { usUpdateActive, usDeviceBoot, usInitUpdate, usPwmDacCollect };

// The words that the summary and the log use for an outcome; empty for ufPwmdacPrepare.
QString UpdateResultText(TUpdateResult Result);

// A summary line as the window shows it: the target's words and the outcome's in the user's language,
// the versions and the reasons as they stand. The log and the command line keep the line in English.
QString SummaryLineShown(const QString& Line);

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
