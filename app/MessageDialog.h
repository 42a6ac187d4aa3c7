// The one small modal dialog behind every message, release-notes window and
// Yes/No/Cancel question of the updater.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

// Modal results, numbered as the rest of the program compares them.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;

// What a message tells: the outcome of a whole operation is marked as a success or a failure at a
// glance, by an icon and the title's colour.
enum class TMessageKind { Plain, Success, Failure };

class TFrmMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMessageDialog(QWidget* Owner = nullptr);

    void SetTitle(const QString& Value);
    // Carriage returns separate lines, as the version records build their notes. The message area
    // grows with the text, up to about two thirds of the screen's height, and scrolls beyond that.
    void SetLabelText(const QString& Value);
    // A warning on a line of its own below the text, marked with a warning sign and in a colour of
    // its own (lblWarning); empty: none.
    void SetWarning(const QString& Value);
    // The icon beside the title and the colours of the title and the text; the kind's name is the
    // dialog's "messageKind" property ("plain", "success", "failure").
    void SetKind(TMessageKind Kind);

    void bOkClick(QObject* Sender);
    void bNoClick(QObject* Sender);
    void bCancelClick(QObject* Sender);

    // Controls, named as their objectName.
    QLabel* lblTitle = nullptr;
    QLabel* imgKind = nullptr;
    QScrollArea* saInfo = nullptr; // holds LblInfo
    QLabel* LblInfo = nullptr;
    QLabel* lblWarning = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bNo = nullptr;
    QPushButton* bCancel = nullptr;

public slots:
    // Escape and the window manager's close answer as the safe button would: Cancel where it is
    // shown, else No, else Ok. The dialog never ends without one of its buttons' results.
    void reject() override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Sizes the message area and the window to the text and puts the buttons below it.
    void FitToText();
    void PlaceKindIcon();
};

// Information or error with a single "Ok" button (ending with mrYes), or "Ok" and
// "Cancel" when ShowCancel is set.
void ShowKorvoMessage(const QString& Caption, const QString& Title, const QString& Msg, bool ShowCancel);
// Left-aligned multi-line text with one centred "Ok" button.
void ShowKorvoReleaseNotes(const QString& Caption, const QString& Title, const QString& Msg);
// The same window as ShowKorvoMessage, but not modal: it returns at once and the window goes
// when its "Ok" is pressed or with its Owner. For news that must not hold up the work in progress.
void ShowKorvoNotice(QWidget* Owner, const QString& Caption, const QString& Title, const QString& Msg);
// Yes / No / Cancel; returns mrYes, mrNo or mrCancel. A Warning stands apart below the question.
TModalResult ShowKorvoConfirmation(const QString& Caption, const QString& Title, const QString& Msg,
                                   const QString& Warning = QString());
// The outcome of a whole operation: as ShowKorvoMessage with one "Ok", marked by its kind, with a
// message area that shows a summary of any length whole.
void ShowKorvoResult(const QString& Caption, const QString& Title, const QString& Msg, TMessageKind Kind);

// The window that dialogs made without an owner belong to and open centred over: the main window
// registers itself while it lives. Null: none; such dialogs open centred on the screen.
void SetDialogOwner(QWidget* Owner);
QWidget* DialogOwner();

// Shows a modal window of the program and returns its modal result. While a
// responder is set, it is called with the fully built window instead of exec(),
// so tests can read the window, press its buttons and answer for the user.
using TDialogResponder = std::function<int(QDialog&)>;
void SetDialogResponder(TDialogResponder aResponder);
bool DialogResponderSet();
int ExecDialog(QDialog& Dialog);
