/*
 * Dresses the application and its widgets. The style sheet and the icon come out of the
 * compiled-in resources, and each function that reads them registers the resources first, so
 * neither depends on the other being called before it. A single widget's text colour is kept
 * twice, as a style rule that paints it and as a property that TextColor reads back.
 */
#include "app/ZadirStyle.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPalette>
#include <QWidget>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitZadirResourceFile() {
    Q_INIT_RESOURCE(zadir);
}

void ZadirInitResources() {
    // Safe from several threads: a caller that comes during the first registration waits until it
    // is done.
    static std::once_flag Once;
    std::call_once(Once, InitZadirResourceFile);
}

namespace {

QPalette DarkPalette() {
    QPalette Palette;
    const QColor Window(0x1C, 0x1C, 0x1E);
    const QColor Text(0xF2, 0xF2, 0xF2);
    Palette.setColor(QPalette::Window, Window);
    Palette.setColor(QPalette::WindowText, Text);
    Palette.setColor(QPalette::Base, QColor(0x11, 0x11, 0x13));
    Palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    Palette.setColor(QPalette::Text, Text);
    Palette.setColor(QPalette::Button, QColor(0x2D, 0x2D, 0x31));
    Palette.setColor(QPalette::ButtonText, Text);
    Palette.setColor(QPalette::BrightText, Qt::white);
    Palette.setColor(QPalette::Highlight, ZadirDarkOrange);
    Palette.setColor(QPalette::HighlightedText, Qt::black);
    Palette.setColor(QPalette::ToolTipBase, Window);
    Palette.setColor(QPalette::ToolTipText, Text);
    Palette.setColor(QPalette::Link, ZadirOrange);
    // Must follow the calls above: setColor without a group sets a role for the disabled state
    // too, and would undo this grey.
    for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Palette.setColor(QPalette::Disabled, Role, QColor(0x7A, 0x7A, 0x7E));
    return Palette;
}

} // namespace

QIcon ZadirIcon() {
    ZadirInitResources();
    return QIcon(QStringLiteral(":/zadir/vendrel-zadir.svg"));
}

bool ApplyZadirStyle(QApplication& App) {
    ZadirInitResources();
    // Opened before anything is changed, so a missing sheet leaves style and palette as they were.
    QFile Sheet(QStringLiteral(":/zadir/zadir.qss"));
    if (!Sheet.open(QIODevice::ReadOnly))
        return false;
    // Fusion draws the same on every platform, so the sheet looks alike everywhere.
    QApplication::setStyle(QStringLiteral("Fusion"));
    App.setPalette(DarkPalette());
    App.setStyleSheet(QString::fromUtf8(Sheet.readAll()));
    return true;
}

void SetTextColor(QWidget& Widget, const QColor& Color) {
    // Replaces the widget's whole own style sheet. HexArgb puts alpha first: ZadirDarkOrange
    // becomes "color: #ffff8c00;".
    Widget.setStyleSheet(QStringLiteral("color: %1;").arg(Color.name(QColor::HexArgb)));
    Widget.setProperty("textColor", Color);
}

QColor TextColor(const QWidget& Widget) {
    return Widget.property("textColor").value<QColor>();
}
