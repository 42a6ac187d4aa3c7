/*
 * Words the outcomes of programming steps and builds the run's summary line by line.
 */
#include "update/UpdateResult.h"

#include "device/KorvoDriver.h"

QString UpdateResultText(TUpdateResult Result) {
    switch (Result) {
    case ufNoFailure:
        return "success";
    case ufBootloaderSwitch:
        return "bootloader failure";
    case ufDownload:
        return "firmware download failure";
    case ufErase:
        return "erase failure";
    // Both outcomes share one text, so the summary alone cannot tell them apart.
    case ufProgram:
    case ufSignApp:
        return "program failure";
    case ufVerify:
        return "verify failure";
    case ufWriteVersion:
        return "write version failure";
    case ufEraseVersion:
        return "erase version failure";
    case ufPwmdacPrepare:
        return QString();
    }
    return QString();
}

void TUpdateSummary::Add(const QString& Line) {
    // Cutting before joining applies the limit to each line, not to the whole summary.
    const QString Cut = LimitResultStr(Line);
    FText = FText.isEmpty() ? Cut : FText + QChar(0x0D) + Cut;
}
