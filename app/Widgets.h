// Small helpers that build the windows' controls the same way everywhere.
#pragma once

#include <QFont>
#include <QLabel>
#include <QPoint>
#include <QString>

template <typename T> T* Named(T* Object, const char* Name) {
    Object->setObjectName(QString::fromLatin1(Name));
    return Object;
}

struct TLabelFont {
    int PixelSize = 0; // 0: the window's own size
    bool Bold = false;
};

// A one-line plain-text label at At, sized to its text. Labels show versions, names and texts from
// the module, the server and files: markup in them must show as the characters it is.
template <typename TLabel = QLabel>
TLabel* MakeLabel(QWidget* Parent, const char* Name, const QPoint& At, const QString& Text,
                  TLabelFont Look = {}) {
    auto* Label = Named(new TLabel(Parent), Name);
    Label->setTextFormat(Qt::PlainText);
    Label->setWordWrap(false);
    if (Look.PixelSize > 0 || Look.Bold) {
        QFont Font = Label->font();
        if (Look.PixelSize > 0)
            Font.setPixelSize(Look.PixelSize);
        Font.setBold(Look.Bold);
        Label->setFont(Font);
    }
    Label->move(At);
    Label->setText(Text);
    Label->adjustSize();
    return Label;
}
