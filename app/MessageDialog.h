// The one small modal dialog behind every message, release-notes window and
// Yes/No/Cancel question of the updater.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

// Modal results, numbered as the rest of the program compares them.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;

class TFrmMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMessageDialog(QWidget* Owner = nullptr);

    void SetTitle(const QString& Value);
    // Carriage returns separate lines, as the version records build their notes.
    void SetLabelText(const QString& Value);

    void bOkClick(QObject* Sender);
    void bNoClick(QObject* Sender);
    void bCancelClick(QObject* Sender);

    // Controls, named as their objectName.
    QLabel* lblTitle = nullptr;
    QLabel* LblInfo = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bNo = nullptr;
    QPushButton* bCancel = nullptr;

public slots:
    // Only the dialog's own buttons close it: Escape and the window manager's close do nothing.
    void reject() override;
};

// Information or error with a single "Ok" button (ending with mrYes), or "Ok" and
// "Cancel" when ShowCancel is set.
void ShowKorvoMessage(const QString& Caption, const QString& Title, const QString& Msg, bool ShowCancel);
// Left-aligned multi-line text with one centred "Ok" button.
void ShowKorvoReleaseNotes(const QString& Caption, const QString& Title, const QString& Msg);
// The same window as ShowKorvoMessage, but not modal: it returns at once and the window goes
// when its "Ok" is pressed or with its Owner. For news that must not hold up the work in progress.
void ShowKorvoNotice(QWidget* Owner, const QString& Caption, const QString& Title, const QString& Msg);
// Yes / No / Cancel; returns mrYes, mrNo or mrCancel.
TModalResult ShowKorvoConfirmation(const QString& Caption, const QString& Title, const QString& Msg);

// Shows a modal window of the program and returns its modal result. While a
// responder is set, it is called with the fully built window instead of exec(),
// so tests can read the window, press its buttons and answer for the user.
using TDialogResponder = std::function<int(QDialog&)>;
void SetDialogResponder(TDialogResponder aResponder);
int ExecDialog(QDialog& Dialog);
