#include "app/MessageDialog.h"

#include "app/Widgets.h"
#include "app/ZadirStyle.h"
#include "common/OutsideText.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <memory>

namespace {

constexpr int kClientWidth = 461;
constexpr int kClientHeight = 161;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 22;
constexpr int kButtonTop = 134;
// The buttons keep their distance from the bottom edge, however tall the window grows.
constexpr int kButtonBottomGap = kClientHeight - kButtonTop;
constexpr int kOkLeft = 192;
constexpr int kNoLeft = 278;
constexpr int kCancelLeft = 368;
// The narrowest gap between two buttons, as between No and Yes.
constexpr int kButtonGap = kNoLeft - kOkLeft - kButtonWidth;
const QRect kTitlePlace(24, 8, 411, 25);
const QRect kInfoPlace(24, 32, 411, 97);
// Keeps the first line of a message that fills its area clear of the title.
constexpr int kInfoTopMargin = 6;
// Between the text and a warning below it.
constexpr int kWarningGap = 4;
// Before a warning, so that it reads as one without its colour.
const QString kWarningMark = QStringLiteral("\u26A0 ");
constexpr int kKindIconSize = 22;
constexpr int kKindIconGap = 6;

TDialogResponder& Responder() {
    static TDialogResponder Responder;
    return Responder;
}

// QPointer turns null when the window is destroyed, so a later dialog gets no dangling parent.
QPointer<QWidget>& Owner() {
    static QPointer<QWidget> Owner;
    return Owner;
}

// A success's text is in the plain text colour: the orange warns, and in the window it marks what
// is out of date. The title and the icon tell the kind.
QColor BodyColor(TMessageKind Kind) {
    return Kind == TMessageKind::Success ? ZadirText : ZadirDarkOrange;
}

QColor TitleColor(TMessageKind Kind) {
    switch (Kind) {
    case TMessageKind::Success:
        return ZadirLimeGreen;
    case TMessageKind::Failure:
        return ZadirRed;
    case TMessageKind::Plain:
        break;
    }
    return ZadirDarkOrange;
}

const char* KindName(TMessageKind Kind) {
    switch (Kind) {
    case TMessageKind::Success:
        return "success";
    case TMessageKind::Failure:
        return "failure";
    case TMessageKind::Plain:
        break;
    }
    return "plain";
}

// A ring with a tick (success) or a cross (failure) in the kind's colour, sharp at the given ratio.
QPixmap KindIcon(TMessageKind Kind, qreal Ratio) {
    // The bitmap is measured in physical pixels, 33 by 33 at a ratio of 1.5, while the ratio set
    // on it lets the drawing below keep to 22 logical units.
    QPixmap Pixmap(QSize(kKindIconSize, kKindIconSize) * Ratio);
    Pixmap.setDevicePixelRatio(Ratio);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    const QColor Color = TitleColor(Kind);
    const qreal S = kKindIconSize;
    Painter.setPen(QPen(Color, 2.0));
    // Inset by half the pen's width: a 2-unit line along 1 and 21 covers 0 to 22 and is not cut
    // off at the edge.
    Painter.drawEllipse(QRectF(1, 1, S - 2, S - 2));
    Painter.setPen(QPen(Color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath Mark;
    if (Kind == TMessageKind::Success) {
        Mark.moveTo(S * 0.28, S * 0.52);
        Mark.lineTo(S * 0.44, S * 0.68);
        Mark.lineTo(S * 0.73, S * 0.34);
    } else {
        Mark.moveTo(S * 0.34, S * 0.34);
        Mark.lineTo(S * 0.66, S * 0.66);
        Mark.moveTo(S * 0.66, S * 0.34);
        Mark.lineTo(S * 0.34, S * 0.66);
    }
    Painter.drawPath(Mark);
    return Pixmap;
}

// With a null Parent the label has no owner, so the caller must hand it on, as the constructor
// does by giving LblInfo to the scroll area.
QLabel* MakeMessageLabel(QWidget* Parent, const char* Name, const QRect& Place, int PixelSize,
                         const QString& Text) {
    auto* Label = MakeLabel(Parent, Name, Place.topLeft(), Text, {PixelSize, false});
    Label->setGeometry(Place);
    Label->setAlignment(Qt::AlignCenter);
    SetTextColor(*Label, ZadirDarkOrange);
    return Label;
}

// A caption longer than the designed width (in some languages) widens its button; the buttons then
// move left as far as needed to keep their gaps and the window's right margin.
void FitButtons(TFrmMessageDialog& Dialog) {
    QList<QPushButton*> Shown;
    for (QPushButton* Button : {Dialog.bOk, Dialog.bNo, Dialog.bCancel})
        if (!Button->isHidden()) {
            Button->resize(std::max(kButtonWidth, Button->sizeHint().width()), kButtonHeight);
            Shown << Button;
        }
    std::sort(Shown.begin(), Shown.end(), [](QPushButton* A, QPushButton* B) { return A->x() > B->x(); });
    int Right = kCancelLeft + kButtonWidth;
    for (QPushButton* Button : Shown) {
        if (Button->x() + Button->width() > Right)
            Button->move(Right - Button->width(), Button->y());
        Right = Button->x() - kButtonGap;
    }
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, const QString& text) {
    auto* Button = Named(new QPushButton(text, parent), name);
    Button->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
    return Button;
}

// Keeps the current height, since FitToText may already have moved the buttons down: MakeMessage
// sets the text before its callers move anything.
void MoveButtonTo(QPushButton* button, int left) {
    button->move(left, button->y());
}

// Builds the single-button form shared by the message and the release notes.
std::unique_ptr<TFrmMessageDialog> MakeMessage(const QString& Caption, const QString& Title,
                                               const QString& Msg) {
    auto Dialog = std::make_unique<TFrmMessageDialog>();
    Dialog->bNo->hide();
    Dialog->bOk->setText(TFrmMessageDialog::tr("&Ok"));
    // Enter acknowledges, also where a Cancel stands beside the Ok, until the user moves the focus.
    Dialog->bOk->setDefault(true);
    Dialog->bOk->setFocus();
    Dialog->setWindowTitle(Caption);
    Dialog->SetTitle(Title);
    Dialog->SetLabelText(Msg);
    return Dialog;
}

} // namespace

// Without a position of its own the dialog opens centred over its owner (or the screen).
TFrmMessageDialog::TFrmMessageDialog(QWidget* Owner) : QDialog(Owner ? Owner : DialogOwner()) {
    setObjectName(QStringLiteral("FrmMessageDialog"));
    setWindowTitle(tr("Information"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);

    lblTitle = MakeMessageLabel(this, "lblTitle", kTitlePlace, 16, QStringLiteral("Title"));
    imgKind = Named(new QLabel(this), "imgKind");
    imgKind->setFixedSize(kKindIconSize, kKindIconSize);
    imgKind->hide();
    saInfo = Named(new QScrollArea(this), "saInfo");
    saInfo->setGeometry(kInfoPlace);
    saInfo->setFrameShape(QFrame::NoFrame);
    saInfo->setFocusPolicy(Qt::NoFocus);
    saInfo->setWidgetResizable(true);
    saInfo->viewport()->setAutoFillBackground(false);
    LblInfo =
        MakeMessageLabel(nullptr, "LblInfo", QRect(QPoint(), kInfoPlace.size()), 14, QStringLiteral("Info"));
    LblInfo->setWordWrap(true);
    LblInfo->setContentsMargins(0, kInfoTopMargin, 0, 0);
    LblInfo->setAutoFillBackground(false);
    saInfo->setWidget(LblInfo);
    lblWarning =
        MakeMessageLabel(this, "lblWarning",
                         QRect(kInfoPlace.left(), kInfoPlace.bottom(), kInfoPlace.width(), 0), 14, QString());
    lblWarning->setWordWrap(true);
    SetTextColor(*lblWarning, ZadirCaution);
    lblWarning->hide();
    bOk = MakeButton(this, "bOk", kOkLeft, tr("&Yes"));
    bNo = MakeButton(this, "bNo", kNoLeft, tr("&No"));
    bCancel = MakeButton(this, "bCancel", kCancelLeft, tr("&Cancel"));
    setTabOrder(bCancel, bNo);
    setTabOrder(bNo, bOk);
    // Enter presses the default button while the focus stays where the dialog put it, and the
    // focused one once the user has moved it there: what a screen reader just announced.
    for (QPushButton* Button : {bOk, bNo, bCancel}) {
        Button->setAutoDefault(true);
        Button->installEventFilter(this);
    }
    installEventFilter(this);
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(bOk); });
    connect(bNo, &QPushButton::clicked, this, [this] { bNoClick(bNo); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(bCancel); });
    SetKind(TMessageKind::Plain);
}

// The repeats of an Enter held down since the window behind, whose press opened this dialog, are
// no answer to it.
bool TFrmMessageDialog::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        if (Key->isAutoRepeat() && (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// Titles and texts carry release notes and versions from the server and the module.
void TFrmMessageDialog::SetTitle(const QString& Value) {
    lblTitle->setText(CleanOutsideText(Value));
    PlaceKindIcon();
}

void TFrmMessageDialog::SetLabelText(const QString& Value) {
    QString Text = Value;
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList Lines = Text.split(QLatin1Char('\n'));
    for (QString& Line : Lines)
        Line = CleanOutsideText(Line);
    LblInfo->setText(Lines.join(QLatin1Char('\n')));
    FitToText();
}

void TFrmMessageDialog::SetWarning(const QString& Value) {
    lblWarning->setText(Value.isEmpty() ? QString() : kWarningMark + CleanOutsideText(Value));
    lblWarning->setVisible(!Value.isEmpty());
    FitToText();
}

void TFrmMessageDialog::SetKind(TMessageKind Kind) {
    setProperty("messageKind", QString::fromLatin1(KindName(Kind)));
    SetTextColor(*lblTitle, TitleColor(Kind));
    SetTextColor(*LblInfo, BodyColor(Kind));
    imgKind->setVisible(Kind != TMessageKind::Plain);
    if (Kind == TMessageKind::Plain)
        return;
    imgKind->setAccessibleName(Kind == TMessageKind::Success ? tr("Succeeded") : tr("Failed"));
    const QWidget* Owner = parentWidget();
    imgKind->setPixmap(KindIcon(Kind, Owner ? Owner->devicePixelRatioF() : qApp->devicePixelRatio()));
    PlaceKindIcon();
}

void TFrmMessageDialog::PlaceKindIcon() {
    // Just before the centred title, as far left as the window allows.
    const int TextWidth = lblTitle->fontMetrics().horizontalAdvance(lblTitle->text());
    // A title 100 wide starts at 24 + 155 = 179 and puts the icon at 151. One that fills the 411
    // would give -4, which the limit below raises to 4.
    const int TextLeft = kTitlePlace.x() + (kTitlePlace.width() - TextWidth) / 2;
    const int Left = std::max(4, TextLeft - kKindIconGap - kKindIconSize);
    imgKind->move(Left, kTitlePlace.y() + (kTitlePlace.height() - kKindIconSize) / 2);
}

void TFrmMessageDialog::FitToText() {
    const int Warning =
        lblWarning->isHidden() ? 0 : lblWarning->heightForWidth(kInfoPlace.width()) + kWarningGap;
    const int Needed = LblInfo->heightForWidth(kInfoPlace.width()) + Warning;
    int Height = kClientHeight;
    if (Needed > kInfoPlace.height()) {
        const QWidget* Owner = parentWidget();
        const QScreen* Screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen();
        const int Tallest = Screen ? std::max(kClientHeight, Screen->availableGeometry().height() * 2 / 3)
                                   : kClientHeight + Needed;
        // A scroll bar across the bottom, for a word wider than the area, takes height of its own.
        const int Across = LblInfo->minimumSizeHint().width() > kInfoPlace.width()
                               ? saInfo->horizontalScrollBar()->sizeHint().height()
                               : 0;
        Height = std::min(kClientHeight + Needed + Across - kInfoPlace.height(), Tallest);
    }
    setFixedSize(kClientWidth, Height);
    const int InfoHeight = Height - kClientHeight + kInfoPlace.height() - Warning;
    saInfo->resize(kInfoPlace.width(), InfoHeight);
    lblWarning->setGeometry(kInfoPlace.left(), kInfoPlace.top() + InfoHeight + kWarningGap,
                            kInfoPlace.width(), std::max(0, Warning - kWarningGap));
    for (QPushButton* Button : {bOk, bNo, bCancel})
        Button->move(Button->x(), Height - kButtonBottomGap);
}

void TFrmMessageDialog::bOkClick(QObject*) {
    // The same result whether the button reads Yes or Ok. done() ends exec() and emits finished,
    // on which the notice deletes itself.
    done(mrYes);
}

void TFrmMessageDialog::bNoClick(QObject*) {
    done(mrNo);
}

void TFrmMessageDialog::bCancelClick(QObject*) {
    done(mrCancel);
}

void TFrmMessageDialog::reject() {
    // isHidden() tells of an explicit hide, whereas isVisible() would also be false for a window
    // not yet shown, as when a responder closes it.
    if (!bCancel->isHidden())
        bCancelClick(bCancel);
    else if (!bNo->isHidden())
        bNoClick(bNo);
    else
        bOkClick(bOk);
}

void ShowKorvoMessage(const QString& Caption, const QString& Title, const QString& Msg, bool ShowCancel) {
    const std::unique_ptr<TFrmMessageDialog> Dialog = MakeMessage(Caption, Title, Msg);
    MoveButtonTo(Dialog->bOk, kNoLeft);
    if (!ShowCancel) {
        Dialog->bCancel->hide();
        MoveButtonTo(Dialog->bOk, kCancelLeft);
    }
    FitButtons(*Dialog);
    ExecDialog(*Dialog);
}

void ShowKorvoReleaseNotes(const QString& Caption, const QString& Title, const QString& Msg) {
    const std::unique_ptr<TFrmMessageDialog> Dialog = MakeMessage(Caption, Title, Msg);
    Dialog->bCancel->hide();
    FitButtons(*Dialog);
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
        FitButtons(*Open);
        Open->setModal(false);
        QObject::connect(Open.data(), &QDialog::finished, Open.data(), &QObject::deleteLater);
    }
    Open->SetLabelText(Msg);
    Open->show();
    Open->raise();
}

TModalResult ShowKorvoConfirmation(const QString& Caption, const QString& Title, const QString& Msg,
                                   const QString& Warning) {
    TFrmMessageDialog Dialog;
    Dialog.setWindowTitle(Caption);
    Dialog.SetTitle(Title);
    Dialog.SetLabelText(Msg);
    Dialog.SetWarning(Warning);
    // A key pressed once too often (Enter, Space) must not answer Yes to a question that erases
    // firmware or overwrites a file: both answer Cancel until the user moves the focus.
    Dialog.bCancel->setDefault(true);
    Dialog.bCancel->setFocus();
    FitButtons(Dialog);
    return ExecDialog(Dialog);
}

void ShowKorvoResult(const QString& Caption, const QString& Title, const QString& Msg, TMessageKind Kind) {
    const std::unique_ptr<TFrmMessageDialog> Dialog = MakeMessage(Caption, Title, Msg);
    Dialog->bCancel->hide();
    MoveButtonTo(Dialog->bOk, kCancelLeft);
    Dialog->SetKind(Kind);
    FitButtons(*Dialog);
    ExecDialog(*Dialog);
}

void SetDialogOwner(QWidget* aOwner) {
    Owner() = aOwner;
}

QWidget* DialogOwner() {
    return Owner().data();
}

// An empty function removes the responder, and ExecDialog goes back to exec().
void SetDialogResponder(TDialogResponder aResponder) {
    Responder() = std::move(aResponder);
}

bool DialogResponderSet() {
    return static_cast<bool>(Responder());
}

int ExecDialog(QDialog& Dialog) {
    // A copy, so a responder may replace itself while it answers.
    const TDialogResponder Current = Responder();
    // The responder's return value is passed on unchanged, so it decides the answer even if it
    // never closes the window.
    return Current ? Current(Dialog) : Dialog.exec();
}
