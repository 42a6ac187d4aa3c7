#include "app/ZadirStyle.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QWidget>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitZadirResourceFile() {
    Q_INIT_RESOURCE(zadir);
}

void ZadirInitResources() {
    static std::once_flag once;
    std::call_once(once, InitZadirResourceFile);
}

namespace {

QPalette DarkPalette() {
    QPalette palette;
    const QColor window(0x1C, 0x1C, 0x1E);
    const QColor text(0xF2, 0xF2, 0xF2);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x11, 0x11, 0x13));
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x2D, 0x2D, 0x31));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, ZadirDarkOrange);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, ZadirOrange);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x7A, 0x7A, 0x7E));
    return palette;
}

} // namespace

bool ApplyZadirStyle(QApplication& App) {
    ZadirInitResources();
    QFile sheet(QStringLiteral(":/zadir/zadir.qss"));
    if (!sheet.open(QIODevice::ReadOnly))
        return false;
    // Fusion draws the same on every platform, so the sheet looks alike everywhere.
    QApplication::setStyle(QStringLiteral("Fusion"));
    App.setPalette(DarkPalette());
    App.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

void SetTextColor(QWidget& Widget, const QColor& Color) {
    Widget.setStyleSheet(QStringLiteral("color: %1;").arg(Color.name(QColor::HexArgb)));
    Widget.setProperty("textColor", Color);
}

QColor TextColor(const QWidget& Widget) {
    return Widget.property("textColor").value<QColor>();
}
