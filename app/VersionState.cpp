/*
 * Looks up how a status is shown from one table. The word is kept as an untranslated key and
 * translated only on request, so the table works before a translator is installed.
 */
#include "app/VersionState.h"

#include "app/ZadirStyle.h"

#include <QCoreApplication>

TStateLook VersionStateLook(TTargetStatus Status) {
    switch (Status) {
    case TTargetStatus::Current:
        return {ZadirLimeGreen, QStringLiteral("\u2713"), QT_TRANSLATE_NOOP("TfrmMain", "current")};
    case TTargetStatus::Outdated:
        return {ZadirOrange, QStringLiteral("\u2191"), QT_TRANSLATE_NOOP("TfrmMain", "outdated")};
    case TTargetStatus::InBetween:
        return {ZadirOrange, QStringLiteral("\u25D0"), QT_TRANSLATE_NOOP("TfrmMain", "update not finished")};
    // Leaves the switch to share the final return.
    case TTargetStatus::Unknown:
        break;
    }
    return {ZadirWhite, QStringLiteral("?"), QT_TRANSLATE_NOOP("TfrmMain", "unknown")};
}

QString VersionStateWord(TTargetStatus Status) {
    return QCoreApplication::translate("TfrmMain", VersionStateLook(Status).Word);
}
