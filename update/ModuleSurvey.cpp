/*
 * Tells a module's model and mode from its serial number and product string, reads the PWM DAC
 * board's two versions, and formats version records as log lines. The string helpers keep no
 * state. The board read is a fixed sequence: stop the front transmission, ping, read both
 * versions, then switch the transmission on again unless the ping reported the bootloader.
 */
#include "update/ModuleSurvey.h"

#include "device/KvoWait.h"

TVendrelDevice ModelOfSerial(const QString& Serial) {
    // The size test comes first because at(3) needs four characters: "AB12" gives mdDurnic, "AB1"
    // falls through to mdPelvar.
    return Serial.size() >= 4 && Serial.at(3) == QLatin1Char('2') ? mdDurnic : mdPelvar;
}

const char* ModelName(TVendrelDevice Model) {
    switch (Model) {
    case mdPelvar:
        return "Pelvar";
    case mdDurnic:
        return "Durnic";
    case mdUnknown:
        break;
    }
    return "unknown";
}

bool IsBootloaderProduct(const QString& ProductName) {
    return ProductName.contains(QLatin1String(BootloaderProductWord), Qt::CaseInsensitive);
}

TPWMDACActive ReadPwmDacVersions(TVersionInfo& Controller, TVersionInfo& Dsp,
                                 const std::function<void(const QString&)>& FileNote) {
    // Both records are reset before the first command, so an early return cannot leave versions of
    // an earlier read in them.
    Controller.DefaultVersion();
    Dsp.DefaultVersion();
    TPWMDACActive Mode = pwmNone;
    QString Result;
    // The second call runs only when the first one fails, which makes it a single retry.
    if (!KDLL_PWMDAC_FrontTransmission(false, Result) && !KDLL_PWMDAC_FrontTransmission(false, Result)) {
        FileNote("-- PWMDAC board not reached: " + Result);
        return Mode;
    }
    // A failed ping does not return: the transmission was stopped above and still has to be
    // switched on again below.
    if (KDLL_PWMDAC_Ping(Mode, Result)) {
        kvo::WaitMs(10);
        if (KDLL_PWMDAC_ReadPwmDacVersion(1, Result))
            Controller.SetVersion(Result);
        else
            FileNote("-- failed to get PWMDAC controller version: " + Result);
        kvo::WaitMs(10);
        if (KDLL_PWMDAC_ReadPwmDacVersion(2, Result))
            Dsp.SetVersion(Result);
        else
            FileNote("-- failed to get PWMDAC DSP version: " + Result);
    } else {
        FileNote("-- PWMDAC board did not answer: " + Result);
    }
    // A board in its bootloader waits for an image: the module's own traffic must not reach it, so the
    // transmission stays off until a run has restarted the board.
    if (Mode == pwmBootloader) {
        FileNote("-- PWMDAC board runs its bootloader: front transmission left off");
        return Mode;
    }
    kvo::WaitMs(10);
    if (!KDLL_PWMDAC_FrontTransmission(true, Result) && !KDLL_PWMDAC_FrontTransmission(true, Result))
        FileNote("-- PWMDAC front transmission not restored: " + Result);
    return Mode;
}

QStringList VersionReadLines(const TModuleRecords& Records) {
    QStringList Lines{QStringLiteral("Firmware versions loaded:")};
    for (const TTargetInfo& Info : Targets) {
        const TVersionInfo& Record = Records[Info.Target];
        Lines << QStringLiteral("- %1 version: %2")
                     .arg(QLatin1String(Info.Title),
                          Record.ValidVersion() ? Record.VersionStr() : QStringLiteral("not found"));
    }
    return Lines;
}
