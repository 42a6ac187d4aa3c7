// Update database files of hostile shapes, read by the database's tests and timed by its
// benchmarks: one very long release-note line, and a great many sections before the ones read.
#pragma once

#include <QByteArray>

// The controller's entry up to the text of its one release-note line.
inline const QByteArray LongNoteHead = "[PIC_FIRMWARE]\nVersion=C001.02.003\nInfoLines=1\nInfo1=";

// A database of exactly Size bytes: the controller's entry, whose note line fills the rest.
inline QByteArray DatabaseWithLongNote(qsizetype Size) {
    return LongNoteHead + QByteArray(Size - LongNoteHead.size() - 1, 'x') + '\n';
}

// Count empty sections, then the controller's entry with the note "notes".
inline QByteArray DatabaseWithManySections(qsizetype Count) {
    QByteArray Data;
    for (qsizetype I = 0; I < Count; ++I)
        Data += "[S" + QByteArray::number(I) + "]\n";
    return Data + LongNoteHead + "notes\n";
}
