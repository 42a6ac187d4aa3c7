/*
 * Turns the style sheet in the resources and the header's colours into the application's look. The
 * sheet's @names are resolved to hex colours first; the widget style, palette and sheet are set
 * only if that succeeds. Single widgets get their text colour through a small sheet of their own,
 * with the colour kept in a dynamic property so that it can be read back.
 */
#include "app/ZadirStyle.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QWidget>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitZadirResourceFile() {
    Q_INIT_RESOURCE(zadir);
}

void ZadirInitResources() {
    // The sheet and the icon both come through here before they use a resource path, in either
    // order; the flag lets only the first call register.
    static std::once_flag Once;
    std::call_once(Once, InitZadirResourceFile);
}

const std::vector<std::pair<QString, QColor>>& ZadirSheetColours() {
    static const std::vector<std::pair<QString, QColor>> Colours = {
        {"Window", ZadirWindow},
        {"Panel", ZadirPanel},
        {"Button", ZadirButton},
        {"Field", ZadirField},
        {"FieldDisabled", ZadirFieldDisabled},
        {"Black", ZadirBlack},
        {"Line", ZadirLine},
        {"LineDark", ZadirLineDark},
        {"LineButton", ZadirLineButton},
        {"LineDisabled", ZadirLineDisabled},
        {"LineBox", ZadirLineBox},
        {"LineBoxDisabled", ZadirLineBoxDisabled},
        {"Text", ZadirText},
        {"DisabledText", ZadirDisabledText},
        {"DarkOrange", ZadirDarkOrange},
        {"OnAccent", ZadirOnAccent},
        {"Orange", ZadirOrange},
    };
    return Colours;
}

QString ZadirStyleSheet() {
    ZadirInitResources();
    QFile Sheet(QStringLiteral(":/zadir/zadir.qss"));
    if (!Sheet.open(QIODevice::ReadOnly))
        return {};
    const QString Named = QString::fromUtf8(Sheet.readAll());
    // Takes the longest run of letters, so "@LineDark" is looked up whole and not as "@Line"
    // followed by "Dark".
    static const QRegularExpression Name(QStringLiteral("@([A-Za-z]+)"));
    QString Resolved;
    qsizetype Done = 0;
    for (const QRegularExpressionMatch& Found : Name.globalMatch(Named)) {
        // Starts invalid and stays so when no name matches, which gives up the whole sheet.
        QColor Colour;
        for (const auto& [Known, Value] : ZadirSheetColours())
            if (Known == Found.captured(1))
                Colour = Value;
        if (!Colour.isValid())
            return {};
        // With "a:@Line;" the match spans 2 to 7: "a:" and "#3a3a3f" are appended, Done becomes 7,
        // and the final return adds ";".
        Resolved += Named.mid(Done, Found.capturedStart() - Done) + Colour.name(QColor::HexRgb);
        Done = Found.capturedEnd();
    }
    return Resolved + Named.mid(Done);
}

QPalette ZadirPalette() {
    QPalette Palette;
    Palette.setColor(QPalette::Window, ZadirWindow);
    Palette.setColor(QPalette::WindowText, ZadirText);
    Palette.setColor(QPalette::Base, ZadirField);
    Palette.setColor(QPalette::AlternateBase, ZadirFieldAlternate);
    Palette.setColor(QPalette::Text, ZadirText);
    Palette.setColor(QPalette::Button, ZadirButton);
    Palette.setColor(QPalette::ButtonText, ZadirText);
    Palette.setColor(QPalette::BrightText, ZadirWhite);
    Palette.setColor(QPalette::Highlight, ZadirDarkOrange);
    Palette.setColor(QPalette::HighlightedText, ZadirOnAccent);
    Palette.setColor(QPalette::ToolTipBase, ZadirPanel);
    Palette.setColor(QPalette::ToolTipText, ZadirText);
    Palette.setColor(QPalette::Link, ZadirOrange);
    // Must follow the calls above: setColor without a group sets the disabled group too and would
    // overwrite these.
    for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Palette.setColor(QPalette::Disabled, Role, ZadirDisabledText);
    return Palette;
}

QIcon ZadirIcon() {
    ZadirInitResources();
    return QIcon(QStringLiteral(":/zadir/vendrel-zadir.svg"));
}

bool ApplyZadirStyle(QApplication& App) {
    // Resolved before anything is changed, so a failure leaves the application's look as it was.
    const QString Sheet = ZadirStyleSheet();
    if (Sheet.isEmpty())
        return false;
    // Fusion draws the same on every platform, so the sheet looks alike everywhere.
    QApplication::setStyle(QStringLiteral("Fusion"));
    App.setPalette(ZadirPalette());
    App.setStyleSheet(Sheet);
    return true;
}

// Replaces the widget's whole own sheet, including rules set by others. The early return also
// needs a sheet in place, since the property would still match after the sheet was cleared.
void SetTextColor(QWidget& Widget, const QColor& Color) {
    // Each new sheet polishes the widget anew; the tables set the same colours again and again.
    if (TextColor(Widget) == Color && !Widget.styleSheet().isEmpty())
        return;
    // The widget's own sheet outranks the palette, so the disabled look is said here as well.
    Widget.setStyleSheet(QStringLiteral("*:enabled { color: %1; } *:disabled { color: %2; }")
                             .arg(Color.name(QColor::HexArgb), ZadirDisabledText.name(QColor::HexArgb)));
    Widget.setProperty("textColor", Color);
}

QColor TextColor(const QWidget& Widget) {
    // Without the property the empty variant converts to an invalid colour.
    return Widget.property("textColor").value<QColor>();
}
