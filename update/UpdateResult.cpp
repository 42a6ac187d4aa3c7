/*
 * Words an update's outcomes in English, gathers the result lines and translates a finished line
 * for display. Translation matches the English line against the same texts it was built from, so
 * lines must be stored untranslated.
 */
#include "update/UpdateResult.h"

#include "device/KorvoDriver.h"
#include "firmware/Targets.h"

#include <QCoreApplication>

QString UpdateResultText(TUpdateResult Result) {
    switch (Result) {
    case ufNoFailure:
        // QT_TRANSLATE_NOOP only marks the literal for the translation files; the English text
        // itself is returned.
        return QT_TRANSLATE_NOOP("TUpdateResult", "success");
    case ufBootloaderSwitch:
        return QT_TRANSLATE_NOOP("TUpdateResult", "bootloader failure");
    case ufDownload:
        return QT_TRANSLATE_NOOP("TUpdateResult", "firmware download failure");
    case ufErase:
        return QT_TRANSLATE_NOOP("TUpdateResult", "erase failure");
    case ufProgram:
    // Shares its words with ufProgram, so the list in ResultWordsShown needs no entry for it.
    case ufSignApp:
        return QT_TRANSLATE_NOOP("TUpdateResult", "program failure");
    case ufVerify:
        return QT_TRANSLATE_NOOP("TUpdateResult", "verify failure");
    case ufWriteVersion:
        return QT_TRANSLATE_NOOP("TUpdateResult", "write version failure");
    case ufEraseVersion:
        return QT_TRANSLATE_NOOP("TUpdateResult", "erase version failure");
    case ufPwmdacPrepare:
        return QString();
    }
    return QString();
}

void TUpdateSummary::Add(const QString& Line) {
    const QString Cut = LimitResultStr(Line);
    // The separator goes in only between lines, so the first one gets no leading carriage return.
    FText = FText.isEmpty() ? Cut : FText + QChar(0x0D) + Cut;
}

namespace {

// The outcome's words at the start of Rest ("erase failure: ..."), in the user's language.
QString ResultWordsShown(const QString& Rest) {
    for (TUpdateResult Result : {ufNoFailure, ufBootloaderSwitch, ufDownload, ufErase, ufProgram, ufVerify,
                                 ufWriteVersion, ufEraseVersion}) {
        const QString Words = UpdateResultText(Result);
        // Requiring the whole rest or a following ": " keeps longer words from matching by their
        // beginning. With "erase failure: no answer", "erase failure" is translated and ": no
        // answer" is appended as it stands.
        if (!Words.isEmpty() && (Rest == Words || Rest.startsWith(Words + QStringLiteral(": "))))
            return QCoreApplication::translate("TUpdateResult", Words.toUtf8().constData()) +
                   Rest.mid(Words.size());
    }
    // Reached by a version number, for example, which follows the words of a successful update.
    return Rest;
}

} // namespace

QString SummaryLineShown(const QString& Line) {
    for (TTarget Target : ImageTargets) {
        const TTargetRunTexts& Texts = TargetInfo(Target).RunTexts;
        for (const char* Words : {Texts.Updated, Texts.UpdateFailed}) {
            const QString Prefix = QLatin1String(Words);
            if (Line.startsWith(Prefix))
                return TargetWords(Words) + ResultWordsShown(Line.mid(Prefix.size()));
        }
    }
    return Line;
}
