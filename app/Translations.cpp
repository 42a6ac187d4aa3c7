/*
 * Picks one shipped language from the user's ordered list and installs up to two translators for
 * it, the program's own and Qt's. The resource folder's file names are the list of languages, so
 * the choice follows what is built in. The installed pair lives in one function-local static,
 * which each new installation empties first.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

const QString kFolder = QStringLiteral(":/zadir/translations");
const QString kPrefix = QStringLiteral("vendrel-zadir_");

// Qt does not take ownership of an installed translator, so these pointers keep both alive while
// in use.
struct TInstalled {
    std::unique_ptr<QTranslator> Own;
    std::unique_ptr<QTranslator> Qt;
};

TInstalled& Installed() {
    static TInstalled Translators;
    return Translators;
}

void Remove(std::unique_ptr<QTranslator>& Translator) {
    if (Translator)
        QCoreApplication::removeTranslator(Translator.get());
    Translator.reset();
}

} // namespace

QStringList ShippedLanguages() {
    QStringList Languages;
    // "vendrel-zadir_zh_CN.qm" loses its prefix and the three characters of ".qm", leaving
    // "zh_CN".
    for (const QString& File : QDir(kFolder).entryList({kPrefix + QStringLiteral("*.qm")}, QDir::Files))
        Languages << File.mid(kPrefix.size()).chopped(3);
    return Languages;
}

QString ChooseLanguage(const QStringList& UiLanguages) {
    const QStringList Shipped = ShippedLanguages();
    for (const QString& Ui : UiLanguages) {
        const QLocale Locale(Ui);
        // English ends the search: "en-US" before "de-DE" gives an empty result even with German
        // shipped.
        if (Locale.language() == QLocale::English || Locale.language() == QLocale::C)
            return QString();
        // "zh-Hans-CN" and "zh-CN" are Simplified Chinese; "de-AT" takes German.
        const QString Name = Locale.name();
        if (Shipped.contains(Name))
            return Name;
        const QString Language = Name.section(QLatin1Char('_'), 0, 0);
        if (Shipped.contains(Language))
            return Language;
        // "zh-SG" gets "zh_CN" here, while "zh-TW" moves on to the user's next language.
        if (Locale.language() == QLocale::Chinese && Locale.script() != QLocale::TraditionalChineseScript &&
            Shipped.contains(QStringLiteral("zh_CN")))
            return QStringLiteral("zh_CN");
    }
    return QString();
}

QString InstallTranslations(const QLocale& Locale) {
    TInstalled& Now = Installed();
    // Removed before choosing, so English or a failed load leaves no former translation active.
    Remove(Now.Own);
    Remove(Now.Qt);
    const QString Language = ChooseLanguage(Locale.uiLanguages());
    if (Language.isEmpty())
        return QString();
    auto Own = std::make_unique<QTranslator>();
    if (!Own->load(kPrefix + Language, kFolder))
        return QString();
    QCoreApplication::installTranslator(Own.get());
    Now.Own = std::move(Own);
    // Qt's own words for the file dialogs' buttons; a system without them shows those in English.
    auto Qt = std::make_unique<QTranslator>();
    if (Qt->load(QStringLiteral("qtbase_") + Language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(Qt.get());
        Now.Qt = std::move(Qt);
    }
    return Language;
}
