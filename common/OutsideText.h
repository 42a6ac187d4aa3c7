// Text that comes from outside the program (a server's database, the module's strings, another
// program's name) is shown on a terminal, in a label and in the log only once it is cleaned: a
// control character or an escape sequence could move the cursor, hide a line or retitle the
// terminal, and a bidirectional mark could make "C001.02.003" read as another version. Each such
// character becomes "?", so that the text keeps its length and the change is visible.
#pragma once

#include <QList>
#include <QString>

inline bool IsUnsafeOutsideChar(char32_t C) {
    // C0 controls (tab and newline too: one line stays one line), DEL and the C1 controls, among
    // them the one-character CSI.
    if (C < 0x20 || (C >= 0x7F && C <= 0x9F))
        return true;
    // The bidirectional marks, embeddings, overrides and isolates.
    if (C == 0x061C || C == 0x200E || C == 0x200F || (C >= 0x202A && C <= 0x202E) ||
        (C >= 0x2066 && C <= 0x2069))
        return true;
    // Line and paragraph separators, and the byte-order mark inside a text.
    return C == 0x2028 || C == 0x2029 || C == 0xFEFF;
}

inline QString CleanOutsideText(const QString& Text) {
    QString Clean;
    Clean.reserve(Text.size());
    for (const char32_t C : Text.toUcs4())
        if (IsUnsafeOutsideChar(C))
            Clean += QLatin1Char('?');
        else
            Clean += QString::fromUcs4(&C, 1);
    return Clean;
}
