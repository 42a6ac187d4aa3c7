#include "app/MessageDialog.h"

#include "app/Widgets.h"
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
    static TDialogResponder Responder;
    return Responder;
}

QLabel* MakeMessageLabel(QWidget* Parent, const char* Name, const QRect& Place, int PixelSize,
                         const QString& Text) {
    auto* Label = MakeLabel(Parent, Name, Place.topLeft(), Text, {PixelSize, false});
    Label->setGeometry(Place);
    Label->setAlignment(Qt::AlignCenter);
    SetTextColor(*Label, ZadirDarkOrange);
    return Label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, const QString& text) {
    auto* Button = Named(new QPushButton(text, parent), name);
    Button->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
    return Button;
}

void MoveButtonTo(QPushButton* button, int left) {
    button->move(left, button->y());
}

// Builds the single-button form shared by the message and the release notes.
std::unique_ptr<TFrmMessageDialog> MakeMessage(const QString& Caption, const QString& Title,
                                               const QString& Msg) {
    auto Dialog = std::make_unique<TFrmMessageDialog>();
    Dialog->bNo->hide();
    Dialog->bOk->setText(QStringLiteral("Ok"));
    Dialog->setWindowTitle(Caption);
    Dialog->SetTitle(Title);
    Dialog->SetLabelText(Msg);
    return Dialog;
}

} // namespace

TFrmMessageDialog::TFrmMessageDialog(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("FrmMessageDialog"));
    setWindowTitle(QStringLiteral("Information"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);

    lblTitle = MakeMessageLabel(this, "lblTitle", QRect(24, 8, 411, 25), 16, QStringLiteral("Title"));
    LblInfo = MakeMessageLabel(this, "LblInfo", QRect(24, 32, 411, 97), 14, QStringLiteral("Info"));
    LblInfo->setWordWrap(true);
    bOk = MakeButton(this, "bOk", kOkLeft, QStringLiteral("Yes"));
    bNo = MakeButton(this, "bNo", kNoLeft, QStringLiteral("No"));
    bCancel = MakeButton(this, "bCancel", kCancelLeft, QStringLiteral("Cancel"));
    setTabOrder(bCancel, bNo);
    setTabOrder(bNo, bOk);
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(bOk); });
    connect(bNo, &QPushButton::clicked, this, [this] { bNoClick(bNo); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(bCancel); });

    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

void TFrmMessageDialog::SetTitle(const QString& Value) {
    lblTitle->setText(Value);
}

void TFrmMessageDialog::SetLabelText(const QString& Value) {
    QString Text = Value;
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    LblInfo->setText(Text);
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
    const std::unique_ptr<TFrmMessageDialog> Dialog = MakeMessage(Caption, Title, Msg);
    MoveButtonTo(Dialog->bOk, kNoLeft);
    if (!ShowCancel) {
        Dialog->bCancel->hide();
        MoveButtonTo(Dialog->bOk, kCancelLeft);
    }
    ExecDialog(*Dialog);
}

void ShowKorvoReleaseNotes(const QString& Caption, const QString& Title, const QString& Msg) {
    const std::unique_ptr<TFrmMessageDialog> Dialog = MakeMessage(Caption, Title, Msg);
    Dialog->bCancel->hide();
    MoveButtonTo(Dialog->bOk, (kClientWidth - Dialog->bOk->width()) / 2);
    Dialog->LblInfo->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    ExecDialog(*Dialog);
}

void ShowKorvoNotice(QWidget* Owner, const QString& Caption, const QString& Title, const QString& Msg) {
    // One notice at a time: asking again brings the open one to the front.
    static QPointer<TFrmMessageDialog> Open;
    if (!Open) {
        Open = MakeMessage(Caption, Title, Msg).release();
        // Owned by the window, so that it neither outlives it nor keeps the program running.
        Open->setParent(Owner, Open->windowFlags());
        Open->setObjectName("KorvoNotice");
        Open->bCancel->hide();
        MoveButtonTo(Open->bOk, kCancelLeft);
        Open->setModal(false);
        QObject::connect(Open.data(), &QDialog::finished, Open.data(), &QObject::deleteLater);
    }
    Open->SetLabelText(Msg);
    Open->show();
    Open->raise();
}

TModalResult ShowKorvoConfirmation(const QString& Caption, const QString& Title, const QString& Msg) {
    TFrmMessageDialog Dialog;
    Dialog.setWindowTitle(Caption);
    Dialog.SetTitle(Title);
    Dialog.SetLabelText(Msg);
    return ExecDialog(Dialog);
}

void SetDialogResponder(TDialogResponder aResponder) {
    Responder() = std::move(aResponder);
}

int ExecDialog(QDialog& Dialog) {
    // A copy, so a responder may replace itself while it answers.
    const TDialogResponder Current = Responder();
    return Current ? Current(Dialog) : Dialog.exec();
}
