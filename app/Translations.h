// The window's language: the program's own translation and Qt's (the standard buttons and texts of
// the file dialogs), chosen by the user's languages in their order. English is the source and needs
// no translation; the command line loads none, so that what it prints stays English.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The languages shipped with the program ("de", "zh_CN"), from its resources.
QStringList ShippedLanguages();

// The shipped language to use for these user languages ("de-DE", "zh-Hans-CN", as QLocale's
// uiLanguages gives them): the first that is shipped, or none where English comes first.
QString ChooseLanguage(const QStringList& UiLanguages);

// Installs the translations for Locale in place of any installed before; returns the language
// loaded, empty for English.
QString InstallTranslations(const QLocale& Locale);
