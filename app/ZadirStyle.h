// The look shared by every window of the updater: one style sheet in the
// program's resources over a dark palette. Every colour of the program is named
// here, once; the style sheet names them too ("@Window"), so that each text and
// what it stands on can be checked against each other.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <utility>
#include <vector>

class QApplication;
class QIcon;
class QWidget;

// What texts stand on: windows and groups, menus, tooltips and disabled buttons, buttons, and the
// fields (the log, a bar's groove, a box's square). The About window is black.
inline const QColor ZadirWindow{0x1C, 0x1C, 0x1E};
inline const QColor ZadirPanel{0x23, 0x23, 0x26};
inline const QColor ZadirButton{0x2D, 0x2D, 0x31};
inline const QColor ZadirField{0x11, 0x11, 0x13};
inline const QColor ZadirFieldAlternate{0x26, 0x26, 0x29};
inline const QColor ZadirBlack{0x00, 0x00, 0x00};
// Lines and frames, which carry no text.
inline const QColor ZadirLine{0x3A, 0x3A, 0x3F};
inline const QColor ZadirLineDark{0x34, 0x34, 0x38};
inline const QColor ZadirLineButton{0x4A, 0x4A, 0x50};
inline const QColor ZadirLineDisabled{0x55, 0x55, 0x5B};
inline const QColor ZadirLineBox{0x8A, 0x8A, 0x90};
inline const QColor ZadirLineBoxDisabled{0x8A, 0x6A, 0x40};
inline const QColor ZadirFieldDisabled{0x16, 0x16, 0x18};

// Plain text, and the text of what cannot be used now: dimmer, and still readable.
inline const QColor ZadirText{0xF2, 0xF2, 0xF2};
inline const QColor ZadirDisabledText{0x9A, 0x9A, 0xA0};
// The accent: selections, a bar's fill, a pressed button, and the messages' text. What stands on it
// is black.
inline const QColor ZadirDarkOrange{0xFF, 0x8C, 0x00};
inline const QColor ZadirOnAccent = ZadirBlack;
// A module version that the database has a newer one of, or one left half written; an install box
// proposed but not ticked. Also the About window's texts.
inline const QColor ZadirOrange{0xFF, 0xA5, 0x00};
// A version that is current; an install box that is ticked or not proposed.
inline const QColor ZadirLimeGreen{0x32, 0xCD, 0x32};
// A version with nothing to compare it with.
inline const QColor ZadirWhite{0xFF, 0xFF, 0xFF};
// A failure, where it must stand out.
inline const QColor ZadirRed{0xFF, 0x4A, 0x3D};
// A warning before something that must not be interrupted: apart from the orange of the text
// around it.
inline const QColor ZadirCaution{0xFF, 0xD2, 0x3F};
// The About artwork's glow behind its texts, at its strongest: the accent at this alpha over black.
constexpr int ZadirAboutGlowAlpha = 56;
// The rest of the artwork, behind no text: the end of its wave, and its grid (white at this alpha).
inline const QColor ZadirArtworkLime{0x9A, 0xCD, 0x32};
constexpr int ZadirAboutGridAlpha = 20;

// The colours that the style sheet names, by the name it uses ("@Window" for ZadirWindow).
const std::vector<std::pair<QString, QColor>>& ZadirSheetColours();
// The style sheet as the program applies it, its names replaced by their colours; empty when it is
// missing from the resources or names a colour that is not in ZadirSheetColours.
QString ZadirStyleSheet();
// The palette that ApplyZadirStyle gives the application.
QPalette ZadirPalette();

// Registers the resources compiled into the application library. Call once
// before the first window; repeated calls do nothing.
void ZadirInitResources();

// The program's icon, the one its desktop entry names.
QIcon ZadirIcon();

// Applies the style sheet and palette to every window of `App`. Returns false
// when the style sheet is missing from the resources.
bool ApplyZadirStyle(QApplication& App);

// Sets a widget's text colour in a way the application style sheet does not
// override (it leaves text colours of labels to the windows). While the widget
// is disabled its text shows in ZadirDisabledText.
void SetTextColor(QWidget& Widget, const QColor& Color);
// The colour last set with SetTextColor; invalid when none was set.
QColor TextColor(const QWidget& Widget);
