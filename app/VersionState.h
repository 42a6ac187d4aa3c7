// How the window shows a module version's state: a colour, and for those who cannot tell the
// colours apart a mark after the version and a word (in its tooltip and its accessible name).
#pragma once

#include "update/TargetChoice.h"

#include <QColor>
#include <QString>

struct TStateLook {
    QColor Colour;
    QString Mark;
    // Untranslated; VersionStateWord gives it in the user's language.
    const char* Word;
};

// Only what is known to be current is green; what cannot be judged stays neutral.
TStateLook VersionStateLook(TTargetStatus Status);
QString VersionStateWord(TTargetStatus Status);
