// The shipped translations as lrelease and lupdate judge them, their placeholders, mnemonics and
// names, and the choice of language at start-up.
#include "app/Translations.h"
#include "update/UpdateResult.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Root of the source tree, set at build time. The shipped .ts files and the folders given to
// lupdate are both reached from here, so the tests read the sources themselves and not copies in
// the build folder.
const QString kSourceDir = QStringLiteral(ZADIR_SOURCE_DIR);

// The build's list of languages, parted by blanks; empty parts are skipped, so a doubled blank
// makes no nameless language. installedTranslationsSpeak holds this list against the one in the
// resources.
QStringList Languages() {
    return QString(ZADIR_LANGUAGES).split(' ', Qt::SkipEmptyParts);
}

// One naming rule for the shipped folder and the scratch folder, so that a copy updated by lupdate
// can be found again by its language.
QString TsFile(const QString& Folder, const QString& Language) {
    return Folder + QStringLiteral("/vendrel-zadir_") + Language + QStringLiteral(".ts");
}

QString ShippedTs(const QString& Language) {
    return TsFile(kSourceDir + QStringLiteral("/app/translations"), Language);
}

// One message element of a .ts file. Context and Source together tell messages apart: the same
// words may stand in several contexts, each with its own translation.
struct TMessage {
    QString Context;
    QString Source;
    QStringList Translations; // one, or one per plural form
    bool Unfinished = false;
    bool Numerus = false;
};

// Reads the file as a stream of start tags. A message is appended as soon as its tag opens, and
// the tags that follow fill in the last one; an unreadable or malformed file ends the test
// program.
QList<TMessage> ReadTs(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(Path));
    QXmlStreamReader Xml(&File);
    QList<TMessage> Messages;
    QString Context;
    while (!Xml.atEnd()) {
        Xml.readNext();
        if (!Xml.isStartElement())
            continue;
        // The context's name comes before its messages in the file, so it is kept and given to
        // each message until the next name.
        if (Xml.name() == QLatin1String("name")) {
            Context = Xml.readElementText();
        } else if (Xml.name() == QLatin1String("message")) {
            TMessage Message;
            Message.Context = Context;
            Message.Numerus = Xml.attributes().value("numerus") == QLatin1String("yes");
            Messages << Message;
        } else if (Xml.name() == QLatin1String("source") && !Messages.isEmpty()) {
            Messages.last().Source = Xml.readElementText();
        } else if (Xml.name() == QLatin1String("translation") && !Messages.isEmpty()) {
            const QString Type = Xml.attributes().value("type").toString();
            Messages.last().Unfinished = Type == QLatin1String("unfinished");
            // Texts that lupdate found gone from the sources count as unfinished too, so one left
            // in the file fails the same checks as a missing translation.
            if (Type == QLatin1String("vanished") || Type == QLatin1String("obsolete"))
                Messages.last().Unfinished = true;
            // A plural message has numerusform elements inside its translation. Reading the text
            // here would meet them as an error, so they are left to the branch below, one entry
            // per form.
            if (!Messages.last().Numerus)
                Messages.last().Translations << Xml.readElementText();
        } else if (Xml.name() == QLatin1String("numerusform") && !Messages.isEmpty()) {
            Messages.last().Translations << Xml.readElementText();
        }
    }
    // The loop also ends on a parse error, as atEnd is true then; without this check a damaged
    // file would pass as a shorter list.
    if (Xml.hasError())
        qFatal("%s: %s", qPrintable(Path), qPrintable(Xml.errorString()));
    return Messages;
}

// Runs a Qt tool and gives its output; a tool that fails ends the test.
QString RunTool(const QString& Program, const QStringList& Arguments) {
    QProcess Tool;
    // Warnings on the error channel must be in the returned report as well: the lrelease test
    // searches it for them, and a failure prints it.
    Tool.setProcessChannelMode(QProcess::MergedChannels);
    Tool.start(Program, Arguments);
    // The wait, two minutes at most, also fails when the tool cannot be started. A crash is asked
    // for separately, since the exit code means nothing after one.
    if (!Tool.waitForFinished(120000) || Tool.exitStatus() != QProcess::NormalExit || Tool.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(Program), Tool.readAll().constData());
    return QString::fromLocal8Bit(Tool.readAll());
}

// "%1".."%9" and "%n", sorted: each translation keeps the same ones as its source.
QStringList Placeholders(const QString& Text) {
    // "%L1" is a marker of its own, different from "%1". The "%p%" of a progress bar does not
    // match and is compared separately by the caller.
    static const QRegularExpression Marker(QStringLiteral("%(?:[1-9]|n|L[1-9])"));
    QStringList Found;
    for (auto It = Marker.globalMatch(Text); It.hasNext();)
        Found << It.next().captured();
    // A translation may change the order, so "%2 of %1" and "%1: %2" both give "%1", "%2". Repeats
    // stay in the list: a marker used twice must be there twice.
    Found.sort();
    return Found;
}

// The mnemonic markers of a text: single "&" (a "&&" shows an ampersand).
int Mnemonics(const QString& Text) {
    // The pairs go first, from a copy because remove changes the string in place: "Save && &Exit"
    // keeps one "&" and gives 1.
    return QString(Text).remove(QStringLiteral("&&")).count(QLatin1Char('&'));
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void languages_data();
    void lreleaseFindsNothingMissing();
    // Qt Test finds a test's rows by the "_data" name, so each test that runs per language needs
    // its own function, even if it only passes the call on.
    void lreleaseFindsNothingMissing_data() { languages_data(); }
    void upToDateWithTheSources();
    void placeholdersAndMnemonicsKept();
    void placeholdersAndMnemonicsKept_data() { languages_data(); }
    void namesStayUntranslated();
    void namesStayUntranslated_data() { languages_data(); }
    void languageChosen_data();
    void languageChosen();
    void installedTranslationsSpeak();
    // Installed translations belong to the whole process. They are taken away here too, in case a
    // failed check left the last test before its return to English.
    void cleanupTestCase() { InstallTranslations(QLocale::c()); }
};

void TestTranslations::languages_data() {
    QTest::addColumn<QString>("language");
    for (const QString& Language : Languages())
        QTest::newRow(qPrintable(Language)) << Language;
}

// lrelease's own count: every source text has its finished translation.
void TestTranslations::lreleaseFindsNothingMissing() {
    QFETCH(QString, language);
    QTemporaryDir Work;
    QVERIFY(Work.isValid());
    const QList<TMessage> Messages = ReadTs(ShippedTs(language));
    QVERIFY(!Messages.isEmpty());
    // The .qm file goes to the scratch folder and is not looked at; only the printed report
    // matters.
    const QString Report =
        RunTool(ZADIR_LRELEASE, {ShippedTs(language), "-qm", Work.filePath(language + ".qm")});
    // "Generated 120 translation(s) (120 finished and 0 unfinished)" would give 120, 120 and 0.
    // The wording is lrelease's own; if it changes, the match fails and the report is shown.
    const QRegularExpression Generated(
        QStringLiteral(R"(Generated (\d+) translation\(s\) \((\d+) finished and (\d+) unfinished\))"));
    const QRegularExpressionMatch Counts = Generated.match(Report);
    QVERIFY2(Counts.hasMatch(), qPrintable(Report));
    // The total is compared with our own reading of the file, so a message that lrelease leaves
    // out shows as a difference.
    QCOMPARE(Counts.captured(1).toInt(), int(Messages.size()));
    QCOMPARE(Counts.captured(2).toInt(), int(Messages.size()));
    QCOMPARE(Counts.captured(3).toInt(), 0);
    // Texts without any translation are left out of the count and reported apart.
    QVERIFY2(!Report.contains("untranslated"), qPrintable(Report));
    for (const TMessage& Message : Messages)
        for (const QString& Translation : Message.Translations)
            QVERIFY2(!Translation.trimmed().isEmpty(), qPrintable(Message.Context + ": " + Message.Source));
}

// lupdate over today's sources adds no text and drops none: no text of the window lacks its
// translation, and none is translated that the window no longer has.
void TestTranslations::upToDateWithTheSources() {
    // lupdate rewrites the .ts files it is given, so it works on copies and the shipped ones stay
    // as they are.
    QTemporaryDir Work;
    QVERIFY(Work.isValid());
    QStringList Arguments = QString(ZADIR_LUPDATE_OPTIONS).split(' ', Qt::SkipEmptyParts);
    Arguments << "-I" << kSourceDir;
    for (const QString& Folder : QString(ZADIR_TRANSLATED_FOLDERS).split(' ', Qt::SkipEmptyParts))
        Arguments << kSourceDir + '/' + Folder;
    // File names after this option are the ones to update, so the source folders must already be
    // in the list.
    Arguments << "-ts";
    for (const QString& Language : Languages()) {
        QVERIFY(QFile::copy(ShippedTs(Language), TsFile(Work.path(), Language)));
        Arguments << TsFile(Work.path(), Language);
    }
    RunTool(ZADIR_LUPDATE, Arguments);
    for (const QString& Language : Languages()) {
        // A text is known by context and source, not by its translation: a reworded translation is
        // no difference here, a reworded source is one text gone and one new.
        const auto Keys = [](const QList<TMessage>& Messages) {
            QStringList Found;
            for (const TMessage& Message : Messages)
                Found << Message.Context + QStringLiteral(" | ") + Message.Source;
            Found.sort();
            return Found;
        };
        const QList<TMessage> Now = ReadTs(TsFile(Work.path(), Language));
        const QStringList Shipped = Keys(ReadTs(ShippedTs(Language)));
        const QStringList Wanted = Keys(Now);
        for (const QString& Key : Wanted)
            QVERIFY2(Shipped.contains(Key), qPrintable(Language + ": not in the .ts file: " + Key));
        for (const QString& Key : Shipped)
            QVERIFY2(Wanted.contains(Key), qPrintable(Language + ": no longer in the sources: " + Key));
        // This also catches a dropped text that lupdate keeps in the copy marked as vanished; its
        // key would still be found in both lists.
        for (const TMessage& Message : Now)
            QVERIFY2(!Message.Unfinished, qPrintable(Language + ": unfinished: " + Message.Source));
    }
}

void TestTranslations::placeholdersAndMnemonicsKept() {
    QFETCH(QString, language);
    for (const TMessage& Message : ReadTs(ShippedTs(language))) {
        const QString Where = Message.Context + ": " + Message.Source;
        for (const QString& Translation : Message.Translations) {
            // Each plural form is held to the source by itself, so a singular form must keep "%n"
            // too.
            QVERIFY2(Placeholders(Translation) == Placeholders(Message.Source),
                     qPrintable(Where + " -> " + Translation));
            // Only the number of mnemonics counts; the letter may differ, as "&File" and "&Datei"
            // do.
            QVERIFY2(Mnemonics(Translation) == Mnemonics(Message.Source),
                     qPrintable(Where + " -> " + Translation));
            // A progress bar's own figure.
            QCOMPARE(Translation.contains("%p%"), Message.Source.contains("%p%"));
        }
    }
}

// Brand, model and part names read the same in every language.
void TestTranslations::namesStayUntranslated() {
    QFETCH(QString, language);
    // The search minds case and blanks, so "ZADIR" and "Zadir", "PWMDAC" and "PWM DAC" are
    // separate entries: a translation may not swap one spelling for the other.
    const QStringList Names = {"Vendrel", "ZADIR",   "Zadir", "Pelvar", "Durnic",
                               "PWMDAC",  "PWM DAC", "DSP",   "XMOS"};
    for (const TMessage& Message : ReadTs(ShippedTs(language)))
        for (const QString& Name : Names)
            if (Message.Source.contains(Name))
                for (const QString& Translation : Message.Translations)
                    QVERIFY2(Translation.contains(Name),
                             qPrintable(Name + " in " + Message.Source + " -> " + Translation));
}

// Each row gives the user's languages, the preferred one first, and the expected choice; an empty
// choice means that the texts stay in English.
void TestTranslations::languageChosen_data() {
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("language");
    QTest::newRow("German") << QStringList{"de-DE", "de"} << "de";
    QTest::newRow("Austrian German") << QStringList{"de-AT"} << "de";
    QTest::newRow("Swiss French") << QStringList{"fr-CH"} << "fr";
    QTest::newRow("Mexican Spanish") << QStringList{"es-MX"} << "es";
    QTest::newRow("Italian") << QStringList{"it-IT"} << "it";
    QTest::newRow("Japanese") << QStringList{"ja-JP"} << "ja";
    QTest::newRow("Simplified Chinese") << QStringList{"zh-Hans-CN"} << "zh_CN";
    QTest::newRow("Chinese in Singapore") << QStringList{"zh-SG"} << "zh_CN";
    QTest::newRow("English") << QStringList{"en-US"} << "";
    // The user's order counts: English first is English, though German is shipped.
    QTest::newRow("English before German") << QStringList{"en-GB", "de-DE"} << "";
    // A language that is not shipped is passed over and the next one is tried, whereas English
    // above ends the search.
    QTest::newRow("unshipped, then French") << QStringList{"pt-BR", "fr-FR"} << "fr";
    // Simplified Chinese is no substitute for Traditional: the script decides, not the language
    // alone.
    QTest::newRow("Traditional Chinese") << QStringList{"zh-Hant-TW"} << "";
    QTest::newRow("C locale") << QStringList{"C"} << "";
    QTest::newRow("none") << QStringList{} << "";
}

void TestTranslations::languageChosen() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, language);
    QCOMPARE(ChooseLanguage(uiLanguages), language);
}

// The resources carry every language, and installing one turns the window's texts and Qt's own
// into it; English afterwards takes both away again.
void TestTranslations::installedTranslationsSpeak() {
    // Both lists are sorted because only their content matters, not the order in which the
    // resources give them.
    QStringList Shipped = ShippedLanguages();
    QStringList Expected = Languages();
    Shipped.sort();
    Expected.sort();
    QCOMPARE(Shipped, Expected);
    QCOMPARE(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)), QString("de"));
    QCOMPARE(QCoreApplication::translate("TargetChoice", "Not found"), QString("Nicht gefunden"));
    QCOMPARE(QCoreApplication::translate("TTargetInfo", "Controller"), QString("Controller"));
    // This text is in one of Qt's own contexts, so it shows that Qt's translation was installed
    // along with the program's.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));
    // Why a version cannot be judged, as the window's tooltips show it.
    QCOMPARE(QCoreApplication::translate("TModuleSession", "the version block was not read: %1").arg("!x"),
             QString("der Versionsblock wurde nicht gelesen: !x"));
    // A summary line: the target's and the outcome's words translated, the reason as it stands.
    QCOMPARE(
        SummaryLineShown("DSP firmware update FAILED: erase failure: no answer from the module"),
        QString("Update der DSP-Firmware FEHLGESCHLAGEN: Fehler beim Löschen: no answer from the module"));
    QCOMPARE(SummaryLineShown("PWMDAC DSP firmware updated to: W001.00.002"),
             QString("PWMDAC-DSP-Firmware aktualisiert auf: W001.00.002"));
    // This line names no target, so it stays in English although German is installed.
    QCOMPARE(SummaryLineShown("Update FAILED: the module does not answer"),
             QString("Update FAILED: the module does not answer"));
    // Japanese is installed straight over German, with no return to English between: the new
    // language must replace the old one.
    QCOMPARE(InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan)), QString("ja"));
    QCOMPARE(QCoreApplication::translate("TargetChoice", "Not found"), QString("見つかりません"));
    // An empty result means that no translation is in use; translate then gives back the source
    // text, which the next two checks rely on.
    QCOMPARE(InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates)), QString());
    QCOMPARE(QCoreApplication::translate("TargetChoice", "Not found"), QString("Not found"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
}

// No widgets are made here, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
