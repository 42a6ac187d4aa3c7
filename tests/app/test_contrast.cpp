// Every text of the program against what it stands on, at WCAG 2.x's 4.5:1 for normal text. The
// colours are read where the program takes them from: the style sheet as applied, the palette, the
// windows' own labels and the window's table of version states.
#include "app/About.h"
#include "app/MessageDialog.h"
#include "app/VersionState.h"
#include "app/ZadirStyle.h"

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

namespace {

double Channel(int Value) {
    const double C = Value / 255.0;
    return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& C) {
    return 0.2126 * Channel(C.red()) + 0.7152 * Channel(C.green()) + 0.0722 * Channel(C.blue());
}

double Contrast(const QColor& A, const QColor& B) {
    const double La = Luminance(A), Lb = Luminance(B);
    return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// Colour over a ground, as it is painted.
QColor Over(QColor Top, int Alpha, const QColor& Ground) {
    const auto Mix = [Alpha](int T, int G) { return (T * Alpha + G * (255 - Alpha) + 127) / 255; };
    return QColor(Mix(Top.red(), Ground.red()), Mix(Top.green(), Ground.green()),
                  Mix(Top.blue(), Ground.blue()));
}

// The style sheet's rules: each selector with its declarations.
using TRules = QMap<QString, QMap<QString, QString>>;

TRules ParseSheet(QString Sheet) {
    Sheet.remove(
        QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    TRules Rules;
    static const QRegularExpression Rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (const QRegularExpressionMatch& Found : Rule.globalMatch(Sheet)) {
        QMap<QString, QString> Declarations;
        for (const QString& Declaration : Found.captured(2).split(';', Qt::SkipEmptyParts)) {
            const qsizetype Colon = Declaration.indexOf(':');
            if (Colon > 0)
                Declarations[Declaration.left(Colon).trimmed()] = Declaration.mid(Colon + 1).trimmed();
        }
        for (const QString& Selector : Found.captured(1).split(',', Qt::SkipEmptyParts))
            for (auto It = Declarations.cbegin(); It != Declarations.cend(); ++It)
                Rules[Selector.trimmed()][It.key()] = It.value();
    }
    return Rules;
}

const QStringList kTextProperties = {"color", "selection-color"};

} // namespace

class TestContrast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextReads_data();
    void everyTextReads();
    void everyTextOfTheSheetIsInTheTable();
    void sheetNamesOnlyKnownColours();

private:
    QColor Sheet(const char* Selector, const char* Property);
    TRules FRules;
    // The sheet's text declarations that the table reads.
    QSet<QString> FRead;
};

QColor TestContrast::Sheet(const char* Selector, const char* Property) {
    FRead << QStringLiteral("%1/%2").arg(Selector, Property);
    const QString Value = FRules.value(Selector).value(Property);
    if (Value.isEmpty())
        qFatal("the style sheet gives %s no %s", Selector, Property);
    return QColor(Value.section(' ', -1));
}

void TestContrast::initTestCase() {
    QVERIFY(ApplyZadirStyle(*qApp));
    FRules = ParseSheet(qApp->styleSheet());
    QVERIFY(FRules.size() > 10);
}

void TestContrast::everyTextReads_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("ground");
    const auto Row = [](const QString& Name, const QColor& Text, const QColor& Ground) {
        QTest::newRow(qPrintable(Name)) << Text << Ground;
    };
    const QPalette Palette = qApp->palette();
    const QColor Window = Sheet("QMainWindow", "background-color");
    const QColor Dialog = Sheet("QDialog", "background-color");

    // The style sheet's own pairs.
    Row("menu bar item, selected", Sheet("QMenuBar::item:selected", "color"),
        Sheet("QMenuBar::item:selected", "background-color"));
    Row("menu item, selected", Sheet("QMenu::item:selected", "color"),
        Sheet("QMenu::item:selected", "background-color"));
    Row("menu item, disabled", Sheet("QMenu::item:disabled", "color"), Sheet("QMenu", "background-color"));
    Row("button", Sheet("QPushButton", "color"), Sheet("QPushButton", "background-color"));
    Row("button, pressed", Sheet("QPushButton:pressed", "color"),
        Sheet("QPushButton:pressed", "background-color"));
    Row("button, disabled", Sheet("QPushButton:disabled", "color"),
        Sheet("QPushButton:disabled", "background-color"));
    Row("tooltip", Sheet("QToolTip", "color"), Sheet("QToolTip", "background-color"));
    Row("log, selected", Sheet("QPlainTextEdit", "selection-color"),
        Sheet("QPlainTextEdit", "selection-background-color"));
    Row("text, selected", Sheet("QTextEdit", "selection-color"),
        Sheet("QTextEdit", "selection-background-color"));
    Row("text", Palette.color(QPalette::Text), Sheet("QTextEdit", "background-color"));

    // The palette's texts on the sheet's grounds.
    Row("menu bar item", Palette.color(QPalette::ButtonText), Sheet("QMenuBar", "background-color"));
    Row("menu item", Palette.color(QPalette::Text), Sheet("QMenu", "background-color"));
    Row("menu item, other role", Palette.color(QPalette::WindowText), Sheet("QMenu", "background-color"));
    Row("log", Palette.color(QPalette::Text), Sheet("QPlainTextEdit", "background-color"));
    Row("labels and group titles", Palette.color(QPalette::WindowText), Window);
    Row("labels of dialogs", Palette.color(QPalette::WindowText), Dialog);
    Row("labels, disabled", Palette.color(QPalette::Disabled, QPalette::WindowText), Window);
    Row("labels of dialogs, disabled", Palette.color(QPalette::Disabled, QPalette::WindowText), Dialog);
    // The palette with itself, for what the sheet leaves to it.
    Row("palette: text on base", Palette.color(QPalette::Text), Palette.color(QPalette::Base));
    Row("palette: disabled text on base", Palette.color(QPalette::Disabled, QPalette::Text),
        Palette.color(QPalette::Base));
    Row("palette: button text", Palette.color(QPalette::ButtonText), Palette.color(QPalette::Button));
    Row("palette: disabled button text", Palette.color(QPalette::Disabled, QPalette::ButtonText),
        Palette.color(QPalette::Button));
    Row("palette: window text", Palette.color(QPalette::WindowText), Palette.color(QPalette::Window));
    Row("palette: highlighted text", Palette.color(QPalette::HighlightedText),
        Palette.color(QPalette::Highlight));
    Row("palette: tooltip", Palette.color(QPalette::ToolTipText), Palette.color(QPalette::ToolTipBase));
    Row("palette: link", Palette.color(QPalette::Link), Window);

    // The bars' texts, drawn in two colours: over the fill and over the groove.
    Row("bar text over the fill", ZadirOnAccent, Sheet("QProgressBar::chunk", "background-color"));
    Row("bar text over the groove", ZadirText, Sheet("QProgressBar", "background-color"));

    // The module's versions in each state, and the install boxes' captions, which take the same
    // colours (and the disabled one, which SetTextColor gives a disabled widget).
    for (TTargetStatus Status :
         {TTargetStatus::Current, TTargetStatus::Outdated, TTargetStatus::InBetween, TTargetStatus::Unknown})
        Row(QStringLiteral("version, %1").arg(VersionStateLook(Status).Word), VersionStateLook(Status).Colour,
            Window);
    Row("install box, disabled", ZadirDisabledText, Window);

    // The message dialog's title, text and warning, for each kind of message.
    for (const auto& [Kind, Name] :
         {std::pair{TMessageKind::Plain, "plain"}, std::pair{TMessageKind::Success, "success"},
          std::pair{TMessageKind::Failure, "failure"}}) {
        TFrmMessageDialog Message;
        Message.SetKind(Kind);
        Row(QStringLiteral("message title, %1").arg(Name), TextColor(*Message.lblTitle), Dialog);
        Row(QStringLiteral("message text, %1").arg(Name), TextColor(*Message.LblInfo), Dialog);
        Row(QStringLiteral("message warning, %1").arg(Name), TextColor(*Message.lblWarning), Dialog);
    }

    // The About window: its texts on black, and on the artwork's glow where it is strongest.
    TAboutForm About(nullptr, 2.017, 2.5);
    const QColor Black = Sheet("QDialog#AboutForm", "background-color");
    const QColor Glow = Over(ZadirDarkOrange, ZadirAboutGlowAlpha, Black);
    for (QLabel* Label :
         {About.Label1, About.lblUrl, About.lblSoftwareVersion, About.LblNewVersionAvailable}) {
        Row(QStringLiteral("About %1").arg(Label->objectName()), TextColor(*Label), Black);
        Row(QStringLiteral("About %1 on the glow").arg(Label->objectName()), TextColor(*Label), Glow);
    }
    Row("About Label2", About.Label2->palette().color(QPalette::WindowText), Black);
    Row("About Label2 on the glow", About.Label2->palette().color(QPalette::WindowText), Glow);
}

void TestContrast::everyTextReads() {
    QFETCH(QColor, text);
    QFETCH(QColor, ground);
    QVERIFY(text.isValid() && ground.isValid());
    const double Ratio = Contrast(text, ground);
    QVERIFY2(
        Ratio >= 4.5,
        qPrintable(QStringLiteral("%1 on %2: %3:1").arg(text.name(), ground.name()).arg(Ratio, 0, 'f', 2)));
}

// A text colour that the sheet gains is checked too: the table above must read it.
void TestContrast::everyTextOfTheSheetIsInTheTable() {
    QStringList Unread;
    for (auto Rule = FRules.cbegin(); Rule != FRules.cend(); ++Rule)
        for (const QString& Property : kTextProperties)
            if (Rule.value().contains(Property) && !FRead.contains(Rule.key() + '/' + Property))
                Unread << Rule.key() + '/' + Property;
    QVERIFY2(Unread.isEmpty(), qPrintable(Unread.join(", ")));
}

// Every colour of the sheet is one of the program's named ones, so none escapes the table.
void TestContrast::sheetNamesOnlyKnownColours() {
    QFile File(QStringLiteral(":/zadir/zadir.qss"));
    QVERIFY(File.open(QIODevice::ReadOnly));
    const QString Named = QString::fromUtf8(File.readAll());
    QVERIFY2(!Named.contains(QRegularExpression(QStringLiteral("#[0-9a-fA-F]{3,8}\\b|rgba?\\("))),
             "a colour written out in the style sheet");
    QVERIFY(Named.contains('@'));
    QVERIFY(!ZadirStyleSheet().contains('@'));
}

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TestContrast Test;
    return QTest::qExec(&Test, argc, argv);
}
#include "test_contrast.moc"
