// The look shared by every window of the updater: one style sheet in the
// program's resources over a dark palette.
#pragma once

#include <QColor>

class QApplication;
class QIcon;
class QWidget;

// Label colours of the windows.
inline const QColor ZadirDarkOrange{0xFF, 0x8C, 0x00};
inline const QColor ZadirOrange{0xFF, 0xA5, 0x00};
// A version that is current, and one with nothing to compare.
inline const QColor ZadirLimeGreen{0x32, 0xCD, 0x32};
inline const QColor ZadirWhite{0xFF, 0xFF, 0xFF};
// A failure, where it must stand out.
inline const QColor ZadirRed{0xFF, 0x4A, 0x3D};

// Registers the resources compiled into the application library. Call once
// before the first window; repeated calls do nothing.
void ZadirInitResources();

// The program's icon, the one its desktop entry names.
QIcon ZadirIcon();

// Applies the style sheet and palette to every window of `App`. Returns false
// when the style sheet is missing from the resources.
bool ApplyZadirStyle(QApplication& App);

// Sets a widget's text colour in a way the application style sheet does not
// override (it leaves text colours of labels to the windows).
void SetTextColor(QWidget& Widget, const QColor& Color);
// The colour last set with SetTextColor; invalid when none was set.
QColor TextColor(const QWidget& Widget);
