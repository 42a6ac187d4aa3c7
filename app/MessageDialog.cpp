#include "app/MessageDialog.h"

#include "app/ZadirStyle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <memory>

namespace {

constexpr int kClientWidth = 461;
constexpr int kClientHeight = 161;
constexpr int kButtonTop = 134;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 22;
constexpr int kOkLeft = 192;
constexpr int kNoLeft = 278;
constexpr int kCancelLeft = 368;

TDialogResponder& Responder() {
    static TDialogResponder responder;
    return responder;
}

template <typename T> T* Named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& place, int pixelSize, const QString& text) {
    auto* label = Named(new QLabel(parent), name);
    label->setGeometry(place);
    // Messages carry file names, error texts and downloaded release notes: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    SetTextColor(*label, ZadirDarkOrange);
    label->setText(text);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, const QString& text) {
    auto* button = Named(new QPushButton(text, parent), name);
    button->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
    return button;
}

void MoveButtonTo(QPushButton* button, int left) {
    button->move(left, button->y());
}

// Builds the single-button form shared by the message and the release notes.
std::unique_ptr<TFrmMessageDialog> MakeMessage(const QString& Caption, const QString& Title,
                                               const QString& Msg) {
    auto dialog = std::make_unique<TFrmMessageDialog>();
    dialog->bNo->hide();
    dialog->bOk->setText(QStringLiteral("Ok"));
    dialog->setWindowTitle(Caption);
    dialog->SetTitle(Title);
    dialog->SetLabelText(Msg);
    return dialog;
}

} // namespace

TFrmMessageDialog::TFrmMessageDialog(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("FrmMessageDialog"));
    setWindowTitle(QStringLiteral("Information"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);

    lblTitle = MakeLabel(this, "lblTitle", QRect(24, 8, 411, 25), 16, QStringLiteral("Title"));
    LblInfo = MakeLabel(this, "LblInfo", QRect(24, 32, 411, 97), 14, QStringLiteral("Info"));
    LblInfo->setWordWrap(true);
    bOk = MakeButton(this, "bOk", kOkLeft, QStringLiteral("Yes"));
    bNo = MakeButton(this, "bNo", kNoLeft, QStringLiteral("No"));
    bCancel = MakeButton(this, "bCancel", kCancelLeft, QStringLiteral("Cancel"));
    setTabOrder(bCancel, bNo);
    setTabOrder(bNo, bOk);
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(bOk); });
    connect(bNo, &QPushButton::clicked, this, [this] { bNoClick(bNo); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(bCancel); });

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFrmMessageDialog::SetTitle(const QString& Value) {
    lblTitle->setText(Value);
}

void TFrmMessageDialog::SetLabelText(const QString& Value) {
    QString text = Value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    LblInfo->setText(text);
}

void TFrmMessageDialog::bOkClick(QObject*) {
    done(mrYes);
}

void TFrmMessageDialog::bNoClick(QObject*) {
    done(mrNo);
}

void TFrmMessageDialog::bCancelClick(QObject*) {
    done(mrCancel);
}

void TFrmMessageDialog::reject() {}

void ShowKorvoMessage(const QString& Caption, const QString& Title, const QString& Msg, bool ShowCancel) {
    const std::unique_ptr<TFrmMessageDialog> dialog = MakeMessage(Caption, Title, Msg);
    MoveButtonTo(dialog->bOk, kNoLeft);
    if (!ShowCancel) {
        dialog->bCancel->hide();
        MoveButtonTo(dialog->bOk, kCancelLeft);
    }
    ExecDialog(*dialog);
}

void ShowKorvoReleaseNotes(const QString& Caption, const QString& Title, const QString& Msg) {
    const std::unique_ptr<TFrmMessageDialog> dialog = MakeMessage(Caption, Title, Msg);
    dialog->bCancel->hide();
    MoveButtonTo(dialog->bOk, (kClientWidth - dialog->bOk->width()) / 2);
    dialog->LblInfo->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    ExecDialog(*dialog);
}

void ShowKorvoNotice(QWidget* Owner, const QString& Caption, const QString& Title, const QString& Msg) {
    // One notice at a time: asking again brings the open one to the front.
    static QPointer<TFrmMessageDialog> open;
    if (!open) {
        open = MakeMessage(Caption, Title, Msg).release();
        // Owned by the window, so that it neither outlives it nor keeps the program running.
        open->setParent(Owner, open->windowFlags());
        open->setObjectName("KorvoNotice");
        open->bCancel->hide();
        MoveButtonTo(open->bOk, kCancelLeft);
        open->setModal(false);
        QObject::connect(open.data(), &QDialog::finished, open.data(), &QObject::deleteLater);
    }
    open->SetLabelText(Msg);
    open->show();
    open->raise();
}

TModalResult ShowKorvoConfirmation(const QString& Caption, const QString& Title, const QString& Msg) {
    TFrmMessageDialog dialog;
    dialog.setWindowTitle(Caption);
    dialog.SetTitle(Title);
    dialog.SetLabelText(Msg);
    return ExecDialog(dialog);
}

void SetDialogResponder(TDialogResponder aResponder) {
    Responder() = std::move(aResponder);
}

int ExecDialog(QDialog& Dialog) {
    // A copy, so a responder may replace itself while it answers.
    const TDialogResponder responder = Responder();
    return responder ? responder(Dialog) : Dialog.exec();
}
