// The window in every shipped language, German (whose texts run longest) first: in every state a user meets
// (no module, a module read, in its bootloader, the question, a run, the final message, About) each text
// shown fits its control whole and stays clear of its neighbours.
#include "AppTestMain.h"
#include "UpdateRig.h"

#include "app/About.h"
#include "app/Translations.h"

#include <QGroupBox>
#include <QProgressBar>
#include <QSet>

using namespace updaterig;

namespace {

// Labels with a picture (the About artwork, the message's icon) have no text to cut.
bool HasText(const QWidget* Widget) {
    if (auto* Label = qobject_cast<const QLabel*>(Widget))
        return Label->pixmap().isNull() && !Label->text().isEmpty();
    if (auto* Button = qobject_cast<const QAbstractButton*>(Widget))
        return !Button->text().isEmpty();
    if (auto* Group = qobject_cast<const QGroupBox*>(Widget))
        return !Group->title().isEmpty();
    if (auto* Bar = qobject_cast<const QProgressBar*>(Widget))
        return Bar->isTextVisible() && !Bar->text().isEmpty();
    return false;
}

QString TextOf(const QWidget* Widget) {
    if (auto* Label = qobject_cast<const QLabel*>(Widget))
        return Label->text();
    if (auto* Button = qobject_cast<const QAbstractButton*>(Widget))
        return Button->text();
    if (auto* Group = qobject_cast<const QGroupBox*>(Widget))
        return Group->title();
    if (auto* Bar = qobject_cast<const QProgressBar*>(Widget))
        return Bar->text();
    return QString();
}

// A progress bar's text may take two lines, broken at a blank or a comma: the room the longer of
// them needs, and the two lines' height.
QSize TwoLinesNeeded(const QProgressBar& Bar) {
    const QFontMetrics Metrics = Bar.fontMetrics();
    const QString Text = Bar.text();
    const int Room = Bar.width() - 8;
    const int Whole = Metrics.horizontalAdvance(Text) + 8;
    if (Whole <= Bar.width())
        return QSize(Whole, Metrics.height());
    int Best = Whole;
    for (qsizetype At = 1; At < Text.size(); ++At) {
        const QChar C = Text.at(At);
        if (C != ' ' && C != QChar(0x3001) && C != QChar(0xFF0C))
            continue;
        const int First = Metrics.horizontalAdvance(Text.left(C == ' ' ? At : At + 1));
        const int Second = Metrics.horizontalAdvance(Text.mid(At + 1));
        if (First <= Room)
            Best = std::min(Best, std::max(First, Second) + 8);
    }
    return QSize(Best, 2 * Metrics.lineSpacing());
}

// The room the text needs, as the control itself works it out. A message that wraps lies in an area
// that scrolls: only its width counts.
QSize Needed(const QWidget* Widget) {
    if (auto* Label = qobject_cast<const QLabel*>(Widget))
        return Label->wordWrap() ? QSize(Label->width(), 0) : Label->sizeHint();
    if (auto* Group = qobject_cast<const QGroupBox*>(Widget))
        return QSize(Group->minimumSizeHint().width(), 0);
    if (auto* Bar = qobject_cast<const QProgressBar*>(Widget))
        return TwoLinesNeeded(*Bar);
    return QSize(Widget->sizeHint().width(), 0);
}

// Two controls side by side whose places cross; rows that touch at their edges, as the install
// boxes of the version table do, are no such thing.
bool RunsInto(const QWidget* A, const QWidget* B) {
    const QRect Common = A->geometry().intersected(B->geometry());
    return !Common.isEmpty() && Common.height() * 2 > std::min(A->height(), B->height());
}

} // namespace

class TestTranslatedWindow : public QObject, public TUpdateRig {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void nothingCut_data();
    void nothingCut();

private:
    // Notes every text of Top's that is cut or runs into a neighbour, once each.
    void Check(const QWidget& Top, const QString& State);
    QStringList FCut;
    QSet<QString> FSeen;
};

void TestTranslatedWindow::initTestCase() {
    StartRig();
    // Every window is looked at as it is about to show; the question is answered Yes.
    SetDialogResponder([this](QDialog& Dialog) {
        Dialog.ensurePolished();
        if (qobject_cast<TAboutForm*>(&Dialog)) {
            Check(Dialog, "About");
            return int(mrClose);
        }
        auto* Message = qobject_cast<TFrmMessageDialog*>(&Dialog);
        if (!Message)
            return int(QDialog::Rejected);
        const bool Question = !Message->bNo->isHidden();
        Check(Dialog, Question ? "question" : "message " + Message->lblTitle->text());
        if (!Question)
            FMessages << Message->LblInfo->text();
        return int(mrYes);
    });
}

void TestTranslatedWindow::cleanupTestCase() {
    StopRig();
    InstallTranslations(QLocale::c());
}

void TestTranslatedWindow::init() {
    InitRun();
    FCut.clear();
    FSeen.clear();
    FMessages.clear();
}

void TestTranslatedWindow::cleanup() {
    CleanupRun();
}

void TestTranslatedWindow::Check(const QWidget& Top, const QString& State) {
    QList<const QWidget*> Shown;
    for (const QWidget* Widget : Top.findChildren<QWidget*>())
        if (Widget->isVisibleTo(&Top) && HasText(Widget))
            Shown << Widget;
    const auto Note = [this, &State](const QString& Problem) {
        if (!FSeen.contains(Problem)) {
            FSeen.insert(Problem);
            FCut << State + ": " + Problem;
        }
    };
    for (const QWidget* Widget : Shown) {
        const QSize Need = Needed(Widget);
        if (Need.width() > Widget->width() || Need.height() > Widget->height())
            Note(QString("%1 \"%2\" needs %3x%4, has %5x%6")
                     .arg(Widget->objectName(), TextOf(Widget))
                     .arg(Need.width())
                     .arg(Need.height())
                     .arg(Widget->width())
                     .arg(Widget->height()));
        for (const QWidget* Other : Shown)
            if (Other != Widget && Other->parentWidget() == Widget->parentWidget() && Widget < Other &&
                !qobject_cast<const QGroupBox*>(Widget) && !qobject_cast<const QGroupBox*>(Other) &&
                RunsInto(Widget, Other))
                Note(QString("%1 \"%2\" runs into %3 \"%4\"")
                         .arg(Widget->objectName(), TextOf(Widget), Other->objectName(), TextOf(Other)));
    }
}

void TestTranslatedWindow::nothingCut_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("durnic");
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<QString>("succeeded");
    // German runs longest, and the Pelvar's group caption names its model; the others are looked at
    // with the board's rows as well.
    QTest::newRow("de, Pelvar, application") << "de_DE" << false << false << "Das Update wurde erfolgreich";
    // One run each for the others, and for Japanese, whose characters are widest, the bootloader's
    // captions as well.
    const std::tuple<const char*, bool, const char*> Others[] = {
        {"de_DE", false, "Das Update wurde erfolgreich"},
        {"de_DE", true, "Das Update wurde erfolgreich"},
        {"fr_FR", false, "La mise à jour a réussi"},
        {"es_ES", false, "La actualización se completó"},
        {"it_IT", false, "L'aggiornamento è stato completato"},
        {"ja_JP", false, "更新が正常に完了しました"},
        {"ja_JP", true, "更新が正常に完了しました"},
        {"zh_CN", false, "更新已成功完成"}};
    for (const auto& [Locale, Bootloader, Succeeded] : Others)
        QTest::addRow("%s, Durnic, %s", Locale, Bootloader ? "bootloader" : "application")
            << Locale << true << Bootloader << QString::fromUtf8(Succeeded);
}

void TestTranslatedWindow::nothingCut() {
    QFETCH(QString, language);
    QFETCH(bool, durnic);
    QFETCH(bool, bootloader);
    QFETCH(QString, succeeded);
    QCOMPARE(InstallTranslations(QLocale(language)),
             language.left(2) == "zh" ? QString("zh_CN") : language.left(2));
    FWindow = std::make_unique<TfrmMain>(QStringList());
    FWindow->show();
    QTRY_VERIFY(LogText(*FWindow).contains("Connect the ZADIR module over USB"));
    Check(*FWindow, "no module");

    PlugOutdated(durnic ? L"ZD12A001" : L"ZD1A0001", bootloader);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(*FWindow).contains(" connected"), 5000);
    Check(*FWindow, "collecting data");
    EndCountdown(*FWindow);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(*FWindow).contains("Firmware versions loaded:"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(UpdateButton()->isEnabled(), 5000);
    Check(*FWindow, "module read");
    QCOMPARE(Control<QLabel>(*FWindow, "LblAttachedXMOS")->text(), QString("X002.00.001"));

    MenuAction(*FWindow, "miAbout")->trigger();

    // The run's window is looked at as it goes, the question and the final message as they open.
    QTimer During;
    During.setInterval(20);
    connect(&During, &QTimer::timeout, this, [this] {
        if (Control<QProgressBar>(*FWindow, "pbRun")->isVisible())
            Check(*FWindow, "run");
    });
    During.start();
    QTest::mouseClick(UpdateButton(), Qt::LeftButton);
    During.stop();
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages.first().startsWith(succeeded), qPrintable(FMessages.first()));
    // The summary's lines too; the log keeps them in English.
    QVERIFY2(!FMessages.first().contains("firmware updated to: "), qPrintable(FMessages.first()));
    QVERIFY(LogText(*FWindow).contains("Controller firmware updated to: C001.02.004"));
    Check(*FWindow, "after the run");
    QVERIFY2(FCut.isEmpty(), qPrintable(FCut.join('\n')));
}

ZADIR_WINDOW_TEST_MAIN(TestTranslatedWindow)
#include "test_translated_window.moc"
