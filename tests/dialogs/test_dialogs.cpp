/*
 * Drives the message and About dialogs the way a user would and checks what they show, how they
 * answer and where they open. Most tests install a responder with SetDialogResponder and then call
 * a show function or ExecDialog; the responder receives the dialog, shows it, sends keys or
 * clicks, and writes what it saw into the test's local variables. The comparisons follow once that
 * call has returned. Slots ending in _data supply the rows for the slot of the same name. The
 * responder, the dialog owner, the URL opener and the default locale are shared by the whole
 * process, so cleanup() resets them after each row.
 */
#include "app/About.h"
#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"
#include "tests/support/DialogKinds.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <functional>

namespace {

// What a dialog showed when it was answered.
struct TSeen {
    QString caption;
    QString title;
    QString info;
    // Only the horizontal part is stored, so a vertical flag cannot upset the comparison.
    Qt::Alignment infoAlignment;
    Qt::TextFormat infoFormat = Qt::AutoText;
    QStringList buttons; // visible buttons as "objectName:text@x"
    // Taken before the dialog is shown.
    QSize size;
    // Stays -1 when the dialog was never answered or was still open after the click.
    int result = -1;
    // Becomes null when the dialog is destroyed, which lets a test check its lifetime after the
    // call without touching a dead object.
    QPointer<QDialog> dialog;
};

// Answers the next dialog by clicking the button named `press`.
TDialogResponder PressButton(const QString& press, TSeen& seen) {
    // `press` is copied into the responder, but `seen` is held by reference, so the caller's TSeen
    // must live until the dialog has been answered.
    return [press, &seen](QDialog& dialog) {
        // The cast is unchecked: this responder may only be used with functions that open a
        // TFrmMessageDialog. The About dialog needs a responder of its own.
        auto& Form = static_cast<TFrmMessageDialog&>(dialog);
        seen.dialog = &dialog;
        seen.caption = Form.windowTitle();
        seen.title = Form.lblTitle->text();
        seen.info = Form.LblInfo->text();
        seen.infoAlignment = Form.LblInfo->alignment() & Qt::AlignHorizontal_Mask;
        seen.infoFormat = Form.LblInfo->textFormat();
        seen.size = Form.size();
        // The list follows this fixed order whatever the positions on screen. isHidden() is used
        // because the form is not shown yet, and isVisible() would be false for each button.
        for (QPushButton* Button : {Form.bOk, Form.bNo, Form.bCancel}) {
            if (!Button->isHidden())
                seen.buttons
                    << QStringLiteral("%1:%2@%3").arg(Button->objectName(), Button->text()).arg(Button->x());
        }
        // Shown only after the texts and sizes are read, because the mouse click needs a visible
        // button.
        Form.show();
        // The lookup goes by object name, such as "bNo". If there is no such button, nothing is
        // clicked, the dialog stays open and the result below becomes -1.
        if (auto* Button = Form.findChild<QPushButton*>(press))
            QTest::mouseClick(Button, Qt::LeftButton);
        // An open dialog already has a result() value that nobody chose, so -1 is recorded instead
        // to make the comparison fail.
        seen.result = Form.isVisible() ? -1 : Form.result();
        return Form.result();
    };
}

// Visits each pixel once and returns how many satisfy `match`; an empty image gives 0. Tests
// compare the count with a threshold, not an exact number, since font rendering varies.
int CountPixels(const QImage& image, const std::function<bool(QColor)>& match) {
    int Count = 0;
    for (int Y = 0; Y < image.height(); ++Y) {
        for (int X = 0; X < image.width(); ++X)
            Count += match(image.pixelColor(X, Y)) ? 1 : 0;
    }
    return Count;
}

// The upper limit on green keeps yellow out and the lower one keeps red out: (255, 140, 0) passes,
// (255, 255, 0) and (255, 0, 0) do not. White fails on both green and blue.
bool IsOrange(QColor c) {
    return c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 70;
}
bool IsLight(QColor c) {
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}
// Leaves a few levels of tolerance per channel: (7, 7, 7) still counts, (8, 0, 0) does not.
bool IsBlack(QColor c) {
    return c.red() < 8 && c.green() < 8 && c.blue() < 8;
}
// Close to the colour: the ink of text and marks drawn in it.
bool Near(QColor c, QColor to) {
    // Sums the differences of the three channels. A colour 19 off in each gives 57 and is near; 20
    // off in each gives 60 and is not.
    return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) + std::abs(c.blue() - to.blue()) <
           60;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a _data slot exists. The slots
// share no members; whatever a responder finds goes into local variables of the running test.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void showFunctions_data();
    void showFunctions();
    void tabOrderIsCancelNoOk();
    void strayKeysOnAQuestionCancel_data();
    void strayKeysOnAQuestionCancel();
    void enterFollowsTheFocus_data();
    void enterFollowsTheFocus();
    void heldEnterAnswersNothing_data();
    void heldEnterAnswersNothing();
    void escapeGivesTheSafeAnswer_data();
    void escapeGivesTheSafeAnswer();
    void opensCentredOverItsOwner_data();
    void opensCentredOverItsOwner();
    void resultKinds_data();
    void resultKinds();
    void successIsNotInTheWarningColour();
    void questionWarningStandsApart_data();
    void questionWarningStandsApart();
    void messageShowsWholeText_data();
    void messageShowsWholeText();
    void everyControlNamed_data();
    void everyControlNamed();

    void aboutVersions_data();
    void aboutVersions();
    void floatToString_data();
    void floatToString();
    void aboutOpensSiteOverHttps();
    void aboutClosesWithClose();

    void colorsReadOnTheirBackground_data();
    void colorsReadOnTheirBackground();
};

// Qt Test calls this after each row, even when a check has failed and left the test early.
// Responders and openers refer to locals of the finished test, so none may stay installed for the
// next one.
void TestDialogs::cleanup() {
    SetDialogResponder({});
    SetDialogOwner(nullptr);
    SetUrlOpener({});
    QLocale::setDefault(QLocale::c());
}

void TestDialogs::showFunctions_data() {
    QTest::addColumn<QString>("kind"); // message, message+cancel, notes, confirm
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("info");
    QTest::addColumn<bool>("leftAligned");

    // Messages arrive with carriage returns between lines and must be displayed with line feeds,
    // hence the two spellings of the same text.
    const QString Done = QStringLiteral("The update completed successfully\rC001.02.003");
    const QString DoneShown = QStringLiteral("The update completed successfully\nC001.02.003");
    // Each entry is the object name, the caption with its mnemonic mark, and the x position. A
    // lone Ok stands at 368; when Cancel is shown it takes 368 and Ok moves to 278.
    const QStringList OkOnly{"bOk:&Ok@368"};
    const QStringList OkCancel{"bOk:&Ok@278", "bCancel:&Cancel@368"};
    const QStringList NotesOk{"bOk:&Ok@190"};
    // Yes is the bOk button under another caption, which is why the rows press "bOk" to answer
    // Yes.
    const QStringList YesNoCancel{"bOk:&Yes@192", "bNo:&No@278", "bCancel:&Cancel@368"};

    QTest::newRow("message: one Ok at the right, ends with Yes")
        << "message" << Done << "bOk" << OkOnly << mrYes << DoneShown << false;
    QTest::newRow("message with Cancel: Ok")
        << "message+cancel" << Done << "bOk" << OkCancel << mrYes << DoneShown << false;
    QTest::newRow("message with Cancel: Cancel")
        << "message+cancel" << Done << "bCancel" << OkCancel << mrCancel << DoneShown << false;
    // The tags must come out letter for letter, neither interpreted as bold nor loaded as a
    // picture.
    QTest::newRow("message: markup stays text")
        << "message"
        << "<b>x</b> <img src=\"a.png\">"
        << "bOk" << OkOnly << mrYes << "<b>x</b> <img src=\"a.png\">" << false;
    // Mixes a lone carriage return with a carriage return and line feed pair. Each must become one
    // line break, giving three lines; replacing only the carriage return would leave an empty line
    // after "USB resume".
    QTest::newRow("release notes: one line per line, left")
        << "notes"
        << "Fixes:\r- USB resume\r\n- Volume ramp"
        << "bOk" << NotesOk << mrYes << "Fixes:\n- USB resume\n- Volume ramp" << true;
    // Empty notes still open a dialog with its Ok button and left alignment.
    QTest::newRow("release notes: empty") << "notes"
                                          << ""
                                          << "bOk" << NotesOk << mrYes << "" << true;
    QTest::newRow("confirmation: Yes")
        << "confirm"
        << "Logfile exists. Do you want to overwrite it?"
        << "bOk" << YesNoCancel << mrYes << "Logfile exists. Do you want to overwrite it?" << false;
    QTest::newRow("confirmation: No") << "confirm"
                                      << "Overwrite?"
                                      << "bNo" << YesNoCancel << mrNo << "Overwrite?" << false;
    QTest::newRow("confirmation: Cancel") << "confirm"
                                          << "Overwrite?"
                                          << "bCancel" << YesNoCancel << mrCancel << "Overwrite?" << false;
}

void TestDialogs::showFunctions() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, press);
    QFETCH(QStringList, buttons);
    QFETCH(int, result);
    QFETCH(QString, info);
    QFETCH(bool, leftAligned);

    // Declared before the responder that refers to it, and read only after the show function has
    // returned.
    TSeen Seen;
    SetDialogResponder(PressButton(press, Seen));
    const QString Caption = QStringLiteral("Caption of ") + kind;
    const QString Title = QStringLiteral("Title of ") + kind;
    // Only the confirmation has its return value compared here; the other kinds are judged by the
    // result the responder recorded.
    if (kind == QLatin1String("message"))
        ShowKorvoMessage(Caption, Title, text, false);
    else if (kind == QLatin1String("message+cancel"))
        ShowKorvoMessage(Caption, Title, text, true);
    else if (kind == QLatin1String("notes"))
        ShowKorvoReleaseNotes(Caption, Title, text);
    else
        QCOMPARE(ShowKorvoConfirmation(Caption, Title, text), result);

    QCOMPARE(Seen.caption, Caption);
    QCOMPARE(Seen.title, Title);
    QCOMPARE(Seen.info, info);
    // Plain text is what keeps the markup row literal, whatever the text looks like.
    QCOMPARE(Seen.infoFormat, Qt::PlainText);
    // Qt gives AlignLeading the same value as AlignLeft, so this expects left alignment for
    // release notes and centred text for the rest.
    QCOMPARE(Seen.infoAlignment, Qt::Alignment(leftAligned ? Qt::AlignLeading : Qt::AlignHCenter));
    QCOMPARE(Seen.buttons, buttons);
    QCOMPARE(Seen.result, result);
    // Short texts leave the window at its designed size.
    QCOMPARE(Seen.size, QSize(461, 161));
    QVERIFY2(Seen.dialog.isNull(), "the dialog outlived its call");
}

void TestDialogs::tabOrderIsCancelNoOk() {
    // The form is built directly and never run, so no responder is needed.
    TFrmMessageDialog Dialog;
    QList<QWidget*> Order;
    QWidget* Widget = Dialog.bCancel;
    // The focus chain is a ring through all the dialog's widgets, not just its buttons. The walk
    // keeps the push buttons and stops on returning to bCancel, so the body has to run once before
    // the condition is tested.
    do {
        if (qobject_cast<QPushButton*>(Widget))
            Order << Widget;
        Widget = Widget->nextInFocusChain();
    } while (Widget != Dialog.bCancel);
    // From Cancel, one Tab reaches No and two reach Yes, which the key rows of the focus tests
    // rely on. The extra parentheses stop the macro from splitting its arguments at the commas of
    // the braced list.
    QCOMPARE(Order, (QList<QWidget*>{Dialog.bCancel, Dialog.bNo, Dialog.bOk}));
}

// Qt reports the main Enter key and the keypad's as two different keys, so each needs its own row.
void TestDialogs::strayKeysOnAQuestionCancel_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

// A key pressed once too often after the click that asked must not say Yes.
void TestDialogs::strayKeysOnAQuestionCancel() {
    QFETCH(int, key);
    SetDialogResponder([&](QDialog& Dialog) {
        Dialog.show();
        if (!QTest::qWaitForWindowExposed(&Dialog))
            return -1;
        // Key events go to the focus widget, and the application reports one only for the active
        // window.
        QApplication::setActiveWindow(&Dialog);
        // Falls back to the dialog itself when nothing has the focus.
        QWidget* Target = QApplication::focusWidget() ? QApplication::focusWidget() : &Dialog;
        QTest::keyClick(Target, Qt::Key(key));
        // A key that leaves the question open gives -1, which differs from mrCancel, so being
        // ignored does not pass for being cancelled.
        return Dialog.isVisible() ? -1 : Dialog.result();
    });
    QCOMPARE(ShowKorvoConfirmation("Firmware update", "Install this firmware?", "Controller: 1 \u2192 2"),
             mrCancel);
}

void TestDialogs::enterFollowsTheFocus_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("moves"); // keys that move the focus before the last key
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    const int Tab = Qt::Key_Tab, Backtab = Qt::Key_Backtab;
    // The question rows start on Cancel and follow the ring Cancel, No, Yes. Tab twice gives Yes,
    // a third Tab comes round to Cancel, and Shift+Tab from Cancel goes straight to Yes.
    QTest::newRow("question: Enter at once")
        << "confirmation" << QList<int>{} << int(Qt::Key_Return) << mrCancel;
    QTest::newRow("question: Tab to No, Enter")
        << "confirmation" << QList<int>{Tab} << int(Qt::Key_Return) << mrNo;
    QTest::newRow("question: Tab to Yes, Enter")
        << "confirmation" << QList<int>{Tab, Tab} << int(Qt::Key_Return) << mrYes;
    QTest::newRow("question: Shift+Tab to Yes, keypad Enter")
        << "confirmation" << QList<int>{Backtab} << int(Qt::Key_Enter) << mrYes;
    // Here the focus has moved but ends on the button it started from, so Enter has to give that
    // button's answer again.
    QTest::newRow("question: to Yes and on round to Cancel, Enter")
        << "confirmation" << QList<int>{Tab, Tab, Tab} << int(Qt::Key_Return) << mrCancel;
    QTest::newRow("question: to Yes and back to No, Enter")
        << "confirmation" << QList<int>{Tab, Tab, Backtab} << int(Qt::Key_Return) << mrNo;
    // Escape ignores the focus: it cancels even while Yes has it.
    QTest::newRow("question: Tab to Yes, Escape")
        << "confirmation" << QList<int>{Tab, Tab} << int(Qt::Key_Escape) << mrCancel;
    QTest::newRow("message: Enter at once") << "message" << QList<int>{} << int(Qt::Key_Return) << mrYes;
    QTest::newRow("message with Cancel: Enter at once")
        << "message+cancel" << QList<int>{} << int(Qt::Key_Return) << mrYes;
    // No is hidden in this dialog and is passed over, so a single Tab is enough to put Cancel
    // under the Enter key.
    QTest::newRow("message with Cancel: Tab to Cancel, Enter")
        << "message+cancel" << QList<int>{Tab} << int(Qt::Key_Return) << mrCancel;
    QTest::newRow("release notes: Enter at once")
        << "release notes" << QList<int>{} << int(Qt::Key_Return) << mrYes;
    QTest::newRow("result: keypad Enter at once") << "result" << QList<int>{} << int(Qt::Key_Enter) << mrYes;
}

// Enter answers as the safe or the only button does while the focus stays where the dialog put it;
// once the user moves the focus, Enter presses the button that has it.
void TestDialogs::enterFollowsTheFocus() {
    QFETCH(QString, kind);
    QFETCH(QList<int>, moves);
    QFETCH(int, key);
    QFETCH(int, result);
    // The test macros leave the enclosing function with a bare return, which does not fit a
    // responder that returns an int. It therefore only records, and the checks come after the
    // dialog call.
    int Seen = -1;
    QStringList Focus;
    SetDialogResponder([&](QDialog& Dialog) {
        Dialog.show();
        if (!QTest::qWaitForWindowExposed(&Dialog))
            return -1;
        QApplication::setActiveWindow(&Dialog);
        // Asked again before each key, because each move changes which widget has the focus.
        auto Keys = [&Dialog] { return QApplication::focusWidget() ? QApplication::focusWidget() : &Dialog; };
        for (int Move : moves) {
            QTest::keyClick(Keys(), Qt::Key(Move));
            // Collected for the failure message only, to show which widgets the focus passed
            // through.
            Focus << Keys()->objectName();
        }
        QTest::keyClick(Keys(), Qt::Key(key));
        Seen = Dialog.isVisible() ? -1 : Dialog.result();
        return Dialog.result();
    });
    // The variant with a Cancel button is opened directly; for the others, ShowDialogOfKind
    // returning false fails the row rather than letting it pass without a dialog.
    if (kind == "message+cancel")
        ShowKorvoMessage("Information", "Title", "Text", true);
    else
        QVERIFY(ShowDialogOfKind(kind));
    QVERIFY2(Seen == result,
             qPrintable(QString("%1 after the focus went to %2").arg(Seen).arg(Focus.join(", "))));
}

void TestDialogs::heldEnterAnswersNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("moves"); // keys that move the focus before the held Enter
    QTest::addColumn<int>("result");       // what a fresh Enter answers afterwards
    const int Tab = Qt::Key_Tab;
    QTest::newRow("question") << "confirmation" << QList<int>{} << mrCancel;
    // Two Tabs move the focus from Cancel to Yes first, so an accepted repeat would agree to the
    // question.
    QTest::newRow("question, focus on Yes") << "confirmation" << QList<int>{Tab, Tab} << mrYes;
    QTest::newRow("message") << "message" << QList<int>{} << mrYes;
    QTest::newRow("release notes") << "release notes" << QList<int>{} << mrYes;
    QTest::newRow("result") << "result" << QList<int>{} << mrYes;
}

// The repeats of an Enter held down since the window behind (the press that opened the dialog)
// answer nothing: the dialog waits for an Enter of its own.
void TestDialogs::heldEnterAnswersNothing() {
    QFETCH(QString, kind);
    QFETCH(QList<int>, moves);
    QFETCH(int, result);
    bool StayedOpen = false;
    int Seen = -1;
    SetDialogResponder([&](QDialog& Dialog) {
        Dialog.show();
        if (!QTest::qWaitForWindowExposed(&Dialog))
            return -1;
        QApplication::setActiveWindow(&Dialog);
        auto Keys = [&Dialog] { return QApplication::focusWidget() ? QApplication::focusWidget() : &Dialog; };
        for (int Move : moves)
            QTest::keyClick(Keys(), Qt::Key(Move));
        // Three repeats of each Enter key, six events in all, none of which may close the dialog.
        for (int Key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
            for (int I = 0; I < 3; ++I) {
                // The last argument marks the event as an auto-repeat, which keyClick does not do.
                // sendEvent delivers it at once and does not take ownership, so an event on the
                // stack is enough.
                QKeyEvent Repeat(QEvent::KeyPress, Key, Qt::NoModifier, QStringLiteral("\r"), true);
                QApplication::sendEvent(Keys(), &Repeat);
            }
        // Has to be read before the next key, which is meant to close the dialog.
        StayedOpen = Dialog.isVisible();
        // A fresh press must still work after the ignored repeats, so a dialog that stopped
        // listening to Enter would fail as well.
        QTest::keyClick(Keys(), Qt::Key_Return);
        Seen = Dialog.isVisible() ? -1 : Dialog.result();
        return Dialog.result();
    });
    QVERIFY(ShowDialogOfKind(kind));
    QVERIFY(StayedOpen);
    QCOMPARE(Seen, result);
}

void TestDialogs::escapeGivesTheSafeAnswer_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("windowClose"); // the window manager's close instead of Escape
    QTest::addColumn<int>("result");
    // Each kind yields two rows, one for Escape and one for closing the window. The expected
    // answer is Cancel where there is one, No for a plain yes/no question, and the only button's
    // result otherwise.
    const QList<QPair<QString, int>> Kinds = {
        {"confirmation", mrCancel}, {"yes/no", mrNo},  {"message", mrYes}, {"message+cancel", mrCancel},
        {"release notes", mrYes},   {"result", mrYes}, {"About", mrClose},
    };
    for (const auto& [Kind, Result] : Kinds) {
        QTest::newRow(qPrintable(Kind + ", Escape")) << Kind << false << Result;
        QTest::newRow(qPrintable(Kind + ", closed")) << Kind << true << Result;
    }
}

// Escape and the window manager's close answer as the dialog's safe button does; the dialog never
// ends with a result that none of its buttons gives.
void TestDialogs::escapeGivesTheSafeAnswer() {
    QFETCH(QString, kind);
    QFETCH(bool, windowClose);
    QFETCH(int, result);
    int Seen = -1;
    SetDialogResponder([&](QDialog& Dialog) {
        Dialog.show();
        if (!QTest::qWaitForWindowExposed(&Dialog))
            return -1;
        // close() raises the same close event as the window's own close button; Escape is sent to
        // the dialog itself, not to a focused button.
        if (windowClose)
            Dialog.close();
        else
            QTest::keyClick(&Dialog, Qt::Key_Escape);
        Seen = Dialog.isVisible() ? -1 : Dialog.result();
        return Dialog.result();
    });
    if (kind == "confirmation") {
        QCOMPARE(ShowKorvoConfirmation("Confirmation", "Save log", "Overwrite?"), result);
    } else if (kind == "yes/no") {
        // Built by hand with Cancel hidden, so No is the only button left that declines.
        TFrmMessageDialog Dialog;
        Dialog.bCancel->hide();
        QCOMPARE(ExecDialog(Dialog), result);
    } else if (kind == "message") {
        ShowKorvoMessage("Information", "Title", "Text", false);
    } else if (kind == "message+cancel") {
        ShowKorvoMessage("Information", "Title", "Text", true);
    } else if (kind == "release notes") {
        ShowKorvoReleaseNotes("Release information", "Title", "Line 1\rLine 2");
    } else if (kind == "result") {
        ShowKorvoResult("Information", "Firmware update", "The update FAILED. Check log!",
                        TMessageKind::Failure);
    } else {
        // The name "About" is not tested for: any kind not listed above ends up here.
        TAboutForm About(nullptr, 2.017, 2.017);
        QCOMPARE(ExecDialog(About), result);
    }
    // Checked for every kind, as several of the calls above have no return value compared.
    QCOMPARE(Seen, result);
}

void TestDialogs::opensCentredOverItsOwner_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("owner");
    // Five kinds, each with and without an owner, make ten rows.
    for (const char* Kind : {"message", "confirmation", "release notes", "result", "About"}) {
        QTest::newRow(qPrintable(QString(Kind) + " over the owner")) << Kind << true;
        QTest::newRow(qPrintable(QString(Kind) + " without owner")) << Kind << false;
    }
}

// Dialogs made without an owner belong to the registered window and open centred over it, wherever
// it was moved; with none registered, centred on the screen.
void TestDialogs::opensCentredOverItsOwner() {
    QFETCH(QString, kind);
    QFETCH(bool, owner);
    QWidget Window;
    Window.setGeometry(20, 20, 500, 300);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    // The owner is moved after it was first shown, so a dialog centred on the earlier position
    // would be found out.
    Window.move(250, 400);
    // Window systems may carry out a move later, so the comparison is retried until the position
    // has arrived.
    QTRY_COMPARE(Window.pos(), QPoint(250, 400));
    SetDialogOwner(owner ? &Window : nullptr);
    QRect Shown;
    QWidget* Parent = nullptr;
    SetDialogResponder([&](QDialog& Dialog) {
        Parent = Dialog.parentWidget();
        Dialog.show();
        // If the dialog never appears, Shown stays empty and its centre lies near the origin, far
        // outside the tolerance checked below.
        if (QTest::qWaitForWindowExposed(&Dialog))
            Shown = Dialog.geometry();
        return int(mrYes);
    });
    // A false return means the helper has no dialog of this name, which leaves About to be opened
    // here.
    if (!ShowDialogOfKind(kind)) {
        TAboutForm About(nullptr, 2.017, 2.017);
        ExecDialog(About);
    }
    QCOMPARE(Parent, owner ? &Window : nullptr);
    // The available area excludes reserved parts such as a task bar, so the expected centre may
    // differ from that of the full screen.
    const QRect Over = owner ? Window.geometry() : QGuiApplication::primaryScreen()->availableGeometry();
    // The horizontal and vertical distances are added for the check: 3 and 5 pixels off still
    // pass, 4 and 5 do not.
    const QPoint Offset = Shown.center() - Over.center();
    // Within the frame's few pixels.
    QVERIFY2(Offset.manhattanLength() <= 8,
             qPrintable(QString("off by %1, %2").arg(Offset.x()).arg(Offset.y())));
}

void TestDialogs::resultKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("titleColor");
    QTest::addColumn<bool>("icon");
    // A plain result has the dark orange title and no icon; the other two must change the title's
    // colour and show an icon.
    QTest::newRow("plain") << int(TMessageKind::Plain) << "plain" << ZadirDarkOrange << false;
    QTest::newRow("success") << int(TMessageKind::Success) << "success" << ZadirLimeGreen << true;
    QTest::newRow("failure") << int(TMessageKind::Failure) << "failure" << ZadirRed << true;
}

// The outcome of a run is told at a glance: its kind, an icon of the kind's colour before the title,
// the title in that colour; otherwise a message with one "Ok".
void TestDialogs::resultKinds() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QColor, titleColor);
    QFETCH(bool, icon);
    QString Kind;
    QColor Title;
    bool IconShown = false;
    int IconInk = 0, OtherInk = 0;
    QStringList Buttons;
    QSize Size;
    SetDialogResponder([&](QDialog& Dialog) {
        auto& Form = static_cast<TFrmMessageDialog&>(Dialog);
        Form.show();
        if (!QTest::qWaitForWindowExposed(&Form))
            return -1;
        Kind = Form.property("messageKind").toString();
        Title = TextColor(*Form.lblTitle);
        IconShown = Form.imgKind->isVisible();
        // Without an icon the pixel counts stay 0, and the checks after the call skip them.
        if (IconShown) {
            // Grabs the form at the icon's place rather than the icon alone, so the count is of
            // what appears in the finished window.
            const QImage Image = Form.grab(Form.imgKind->geometry()).toImage();
            IconInk = CountPixels(Image, [&](QColor c) { return Near(c, titleColor); });
            // Coloured pixels of any other hue: the mark is in the kind's colour alone.
            OtherInk = CountPixels(Image, [&](QColor c) {
                // Hue is an angle, so the shorter way round counts: 350 and 10 are 340 apart by
                // subtraction but really 20, within the limit of 30. The saturation and value
                // limits leave out grey and dark pixels, such as the blended edges of the mark.
                const int Apart = std::abs(c.hue() - titleColor.hue());
                return c.saturation() > 100 && c.value() > 100 && std::min(Apart, 360 - Apart) > 30;
            });
            // Left of the title's text, not over it.
            const int TextLeft =
                Form.lblTitle->x() + (Form.lblTitle->width() -
                                      Form.lblTitle->fontMetrics().horizontalAdvance(Form.lblTitle->text())) /
                                         2;
            // The text is centred in its label: a label at x 30 and 400 wide with 200 of text
            // starts writing at 130, and the icon must end before that. An overlap is reported as
            // -1, which fails the ink check below.
            if (Form.imgKind->geometry().right() >= TextLeft)
                IconInk = -1;
        }
        for (QPushButton* Button : {Form.bOk, Form.bNo, Form.bCancel})
            if (!Button->isHidden())
                Buttons << QStringLiteral("%1@%2").arg(Button->text()).arg(Button->x());
        Size = Form.size();
        QTest::mouseClick(Form.bOk, Qt::LeftButton);
        return Form.result();
    });
    ShowKorvoResult("Information", "Firmware update", "The update completed successfully\rC001.02.004",
                    TMessageKind(kind));
    QCOMPARE(Kind, name);
    QCOMPARE(Title, titleColor);
    QCOMPARE(IconShown, icon);
    if (icon) {
        // A visible icon widget could still be blank, so a minimum of matching pixels is required
        // too.
        QVERIFY2(IconInk > 40, qPrintable(QString::number(IconInk)));
        QCOMPARE(OtherInk, 0);
    }
    QCOMPARE(Buttons, QStringList{"&Ok@368"});
    QCOMPARE(Size, QSize(461, 161));
}

void TestDialogs::everyControlNamed_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("icon"); // the name of the outcome's icon; empty: none shown
    QTest::newRow("message") << "message"
                             << "";
    QTest::newRow("confirmation") << "confirmation"
                                  << "";
    QTest::newRow("release notes") << "release notes"
                                   << "";
    // The helper's "result" kind is expected to show a success; the failure row opens its dialog
    // in the test itself.
    QTest::newRow("success") << "result"
                             << "Succeeded";
    QTest::newRow("failure") << "failure"
                             << "Failed";
    QTest::newRow("About") << "About"
                           << "";
}

// What a screen reader says of each control shown: its name, pictures included.
void TestDialogs::everyControlNamed() {
    QFETCH(QString, kind);
    QFETCH(QString, icon);
    QStringList Unnamed;
    QString IconName;
    SetDialogResponder([&](QDialog& Dialog) {
        Dialog.show();
        if (!QTest::qWaitForWindowExposed(&Dialog))
            return -1;
        // Searches all levels, so the widgets inside the scroll area are covered as well.
        for (QWidget* Widget : Dialog.findChildren<QWidget*>()) {
            QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Widget);
            // Containers and scroll bars are left out; what remains are the controls and pictures
            // that need a name of their own.
            const bool Control = Face && Face->role() != QAccessible::Client &&
                                 Face->role() != QAccessible::ScrollBar &&
                                 Face->role() != QAccessible::Pane && Face->role() != QAccessible::Grouping;
            // A name made only of spaces counts as missing. The object name and class are kept so
            // that a failure says which control it was.
            if (Widget->isVisible() && Control && Face->text(QAccessible::Name).trimmed().isEmpty())
                Unnamed << Widget->objectName() + "/" + Widget->metaObject()->className();
        }
        // The cast gives null for About, which leaves IconName empty, as its row expects.
        if (auto* Message = qobject_cast<TFrmMessageDialog*>(&Dialog);
            Message && Message->imgKind->isVisible())
            IconName = QAccessible::queryAccessibleInterface(Message->imgKind)->text(QAccessible::Name);
        return int(mrYes);
    });
    if (kind == "failure") {
        ShowKorvoResult("Update failed", "Firmware update", "The update FAILED. Check log!",
                        TMessageKind::Failure);
    } else if (!ShowDialogOfKind(kind)) {
        // The server version is the newer one here, so the notice about it is visible and has its
        // name checked too.
        TAboutForm About(nullptr, 2.017, 2.2);
        ExecDialog(About);
    }
    QVERIFY2(Unnamed.isEmpty(), qPrintable(Unnamed.join(", ")));
    QCOMPARE(IconName, icon);
}

// The two outcomes of a run differ in colour, and a success reads in none of the colours that warn
// (the orange of the messages and of what is out of date).
void TestDialogs::successIsNotInTheWarningColour() {
    QMap<QString, QPair<QColor, QColor>> Seen; // kind: title, text
    SetDialogResponder([&](QDialog& Dialog) {
        auto& Form = static_cast<TFrmMessageDialog&>(Dialog);
        // Stored under the kind the dialog itself reports, so a dialog of the wrong kind shows up
        // as a missing key below.
        Seen[Form.property("messageKind").toString()] = {TextColor(*Form.lblTitle), TextColor(*Form.LblInfo)};
        return int(mrYes);
    });
    ShowKorvoResult("Information", "Firmware update", "The update completed successfully",
                    TMessageKind::Success);
    ShowKorvoResult("Error", "Firmware update", "The update FAILED. Check log!", TMessageKind::Failure);
    // QMap sorts its keys, so "failure" comes first although the success was shown first.
    QCOMPARE(Seen.keys(), QStringList({"failure", "success"}));
    const auto [SuccessTitle, SuccessText] = Seen.value("success");
    const auto [FailureTitle, FailureText] = Seen.value("failure");
    QVERIFY(SuccessTitle != FailureTitle);
    QVERIFY(SuccessText != FailureText);
    // Neither the title nor the text of a success may equal any of these four.
    for (const QColor& Warning : {ZadirDarkOrange, ZadirOrange, ZadirRed, ZadirCaution}) {
        QVERIFY2(SuccessTitle != Warning, qPrintable(Warning.name()));
        QVERIFY2(SuccessText != Warning, qPrintable(Warning.name()));
    }
    // On a failure only the title turns red; the text keeps the dark orange.
    QCOMPARE(FailureText, ZadirDarkOrange);
}

void TestDialogs::questionWarningStandsApart_data() {
    QTest::addColumn<int>("lines");
    // The warning must keep its place both when the question fits and when 40 lines make it
    // scroll, where it could otherwise move out of sight with the text.
    QTest::newRow("a short question") << 3;
    QTest::newRow("a question that scrolls") << 40;
}

// A warning in a question is a line of its own below the question, marked and in a colour of its
// own, above the buttons; a question without one shows none.
void TestDialogs::questionWarningStandsApart() {
    QFETCH(int, lines);
    QStringList Question;
    for (int I = 0; I < lines; ++I)
        Question << QStringLiteral("Target %1: C001.02.003 \u2192 C001.02.004").arg(I);
    const QString Warning = "Do not unplug the module.";
    // One responder serves both questions below; the length of this list tells it which one it is
    // looking at.
    QStringList Shown; // per question: the warning's text, empty when hidden
    // Each flag starts at the value that fails its check, so a dialog that was never examined
    // cannot pass. That is why InText alone begins as true.
    bool Below = false, AboveButtons = false, Whole = false, InText = true;
    QColor Colour, TextColour;
    int Ink = 0;
    SetDialogResponder([&](QDialog& Dialog) {
        auto& Form = static_cast<TFrmMessageDialog&>(Dialog);
        Form.show();
        if (!QTest::qWaitForWindowExposed(&Form))
            return -1;
        const QLabel* Label = Form.lblWarning;
        Shown << (Label->isHidden() ? QString() : Label->text());
        // Only the first question carries a warning, so the second must not overwrite these
        // measurements.
        if (Shown.size() == 1) {
            InText = Form.LblInfo->text().contains(Warning);
            // bottom() is the last row inside the rectangle: an area from 50 with height 100 ends
            // at 149, and a label at 150 counts as below it.
            Below = Label->y() > Form.saInfo->geometry().bottom();
            AboveButtons = Label->geometry().bottom() < Form.bOk->y();
            // heightForWidth() is the height the wrapped text needs at this width; a lower label
            // would cut off its last line.
            Whole = Label->height() >= Label->heightForWidth(Label->width());
            Colour = TextColor(*Label);
            TextColour = TextColor(*Form.LblInfo);
            Ink = CountPixels(Form.grab(Label->geometry()).toImage(),
                              [](QColor C) { return Near(C, ZadirCaution); });
        }
        return int(mrNo);
    });
    QCOMPARE(ShowKorvoConfirmation("Firmware update", "Install this firmware?", Question.join('\r'), Warning),
             mrNo);
    QCOMPARE(ShowKorvoConfirmation("Confirmation", "Save log", "Overwrite?"), mrNo);
    // The dialog puts the warning sign and a space before the text itself; callers pass only the
    // words. The empty second entry stands for the hidden label.
    QCOMPARE(Shown, QStringList({QString::fromUtf8("\u26A0 ") + Warning, QString()}));
    QVERIFY(!InText);
    QVERIFY(Below);
    QVERIFY(AboveButtons);
    QVERIFY(Whole);
    QCOMPARE(Colour, ZadirCaution);
    QVERIFY(Colour != TextColour);
    QVERIFY2(Ink > 40, qPrintable(QString::number(Ink)));
}

void TestDialogs::messageShowsWholeText_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("grows");
    QTest::addColumn<bool>("scrolls");
    // Two lines fit the designed height of 161, six make the window taller, and forty reach the
    // limit and scroll as well.
    QTest::newRow("result, the run's summary") << "result" << 6 << true << false;
    QTest::newRow("result, a long summary") << "result" << 40 << true << true;
    QTest::newRow("message, six lines") << "message" << 6 << true << false;
    QTest::newRow("release notes, forty lines") << "notes" << 40 << true << true;
    QTest::newRow("result, two lines") << "result" << 2 << false << false;
}

// However long the text, all of it can be read: the window grows with it up to two thirds of the
// screen and scrolls beyond; its first line keeps clear of the title.
void TestDialogs::messageShowsWholeText() {
    QFETCH(QString, kind);
    QFETCH(int, lines);
    QFETCH(bool, grows);
    QFETCH(bool, scrolls);
    QStringList Text{"The update completed successfully"};
    // Starts at 1 because the opening sentence is already the first line, so `lines` is the total.
    // The number is padded to three digits: 7 gives "C001.02.007".
    for (int I = 1; I < lines; ++I)
        Text << QStringLiteral("Target %1: success (C001.02.%2)").arg(I).arg(I, 3, 10, QLatin1Char('0'));
    QSize Size;
    bool Scrolled = false, Whole = false, EndReached = false;
    // Both stay -1 until a matching pixel is found. The final check wants at least one clear row
    // between them: with the title ending at row 40, text may start at 42 but not at 41.
    int TitleBottom = -1, TextTop = -1;
    SetDialogResponder([&](QDialog& Dialog) {
        auto& Form = static_cast<TFrmMessageDialog&>(Dialog);
        Form.show();
        if (!QTest::qWaitForWindowExposed(&Form))
            return -1;
        // Read first, before the scrolling and the change of kind further down can affect the
        // window.
        Size = Form.size();
        QScrollBar* Bar = Form.saInfo->verticalScrollBar();
        QWidget* View = Form.saInfo->viewport();
        // A scroll bar has a range above 0 only when the text is taller than its view.
        Scrolled = Bar->maximum() > 0;
        Whole = Form.LblInfo->heightForWidth(View->width()) <= View->height();
        Bar->setValue(Bar->maximum());
        // With the bar at its end, the label's lower edge is converted to the view's coordinates;
        // if it lay below the view, the last lines could never be reached.
        EndReached = Form.LblInfo->mapTo(View, QPoint(0, Form.LblInfo->height())).y() <= View->height();
        // Back to the top, as the picture below has to show the first line of the text.
        Bar->setValue(0);
        // A failure's red title, the text in its own colour: the lowest row of the one above the
        // highest row of the other.
        Form.SetKind(TMessageKind::Failure);
        const QColor Title = TextColor(*Form.lblTitle);
        const QColor Body = TextColor(*Form.LblInfo);
        const QImage Image = Form.grab().toImage();
        // The icon has the title's colour and would be taken for title text, so the scan starts to
        // the right of it.
        const int IconRight = Form.imgKind->isVisible() ? Form.imgKind->geometry().right() : 0;
        for (int Y = 0; Y < Image.height(); ++Y)
            for (int X = IconRight + 1; X < Image.width(); ++X) {
                const QColor C = Image.pixelColor(X, Y);
                if (Near(C, Title))
                    TitleBottom = std::max(TitleBottom, Y);
                // Rows are scanned downwards, so the first hit is the top of the text and is kept,
                // while TitleBottom goes on rising to the last title row.
                if (TextTop < 0 && Y > Form.lblTitle->y() && Near(C, Body))
                    TextTop = Y;
            }
        return int(mrYes);
    });
    if (kind == "result")
        ShowKorvoResult("Information", "Firmware update", Text.join('\r'), TMessageKind::Success);
    else if (kind == "message")
        ShowKorvoMessage("Information", "Firmware update", Text.join('\r'), false);
    else
        ShowKorvoReleaseNotes("Release information", "Firmware update", Text.join('\r'));

    // Multiplied before dividing to keep the integer result exact: 1080 rows allow 720.
    const int Tallest = QGuiApplication::primaryScreen()->availableGeometry().height() * 2 / 3;
    QCOMPARE(Size.width(), 461);
    QCOMPARE(Size.height() > 161, grows);
    // On a very small screen two thirds may be less than the designed 161, which is then the
    // limit.
    QVERIFY2(Size.height() <= std::max(161, Tallest), qPrintable(QString::number(Size.height())));
    QCOMPARE(Scrolled, scrolls);
    QVERIFY2(Whole || Scrolled, "lines are cut");
    QVERIFY(EndReached);
    QVERIFY2(TitleBottom > 0 && TextTop > TitleBottom + 1,
             qPrintable(QString("title ends at %1, text begins at %2").arg(TitleBottom).arg(TextTop)));
}

void TestDialogs::aboutVersions_data() {
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("web");
    QTest::addColumn<QString>("notice"); // empty: hidden
    QTest::newRow("same version") << 2.017 << 2.017 << QString();
    // The notice writes the version with three decimals, so 2.1 reads as 2.100.
    QTest::newRow("newer on the server") << 2.017 << 2.1 << QStringLiteral("Version 2.100 is now available!");
    QTest::newRow("older on the server") << 2.017 << 2.0 << QString();
    // 0 and -1 stand for having no version from the server; both are below the current one and
    // must not raise the notice.
    QTest::newRow("no server version") << 2.017 << 0.0 << QString();
    QTest::newRow("server check pending") << 2.017 << -1.0 << QString();
}

void TestDialogs::aboutVersions() {
    QFETCH(double, current);
    QFETCH(double, web);
    QFETCH(QString, notice);
    TAboutForm About(nullptr, current, web);
    QCOMPARE(About.FCurrentSoftwareVersion, current);
    QCOMPARE(About.FWebSoftwareVersion, web);
    QCOMPARE(About.lblSoftwareVersion->text(), QStringLiteral("Software version 2.017"));
    // The form is never shown here, so isHidden() is used: it tells whether the label itself was
    // hidden, regardless of its window.
    QCOMPARE(About.LblNewVersionAvailable->isHidden(), notice.isEmpty());
    if (!notice.isEmpty())
        QCOMPARE(About.LblNewVersionAvailable->text(), notice);
    // Labels grow with their text instead of cutting or wrapping it.
    for (QLabel* Label : {About.lblSoftwareVersion, About.LblNewVersionAvailable, About.lblUrl}) {
        QVERIFY2(Label->width() >= Label->sizeHint().width(), qPrintable(Label->objectName()));
        QVERIFY(!Label->wordWrap());
    }
}

void TestDialogs::floatToString_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("three decimals") << 2.017 << "C"
                                    << "2.017";
    QTest::newRow("whole number") << 3.0 << "C"
                                  << "3.000";
    // The fourth decimal is rounded, not dropped: 2.0996 becomes 2.100 rather than 2.099.
    QTest::newRow("rounds") << 2.0996 << "C"
                            << "2.100";
    QTest::newRow("negative") << -1.0 << "C"
                              << "-1.000";
    // German writes a decimal comma and groups thousands with dots; the result must keep the point
    // and add no grouping.
    QTest::newRow("comma locale") << 2.017 << "de_DE"
                                  << "2.017";
    QTest::newRow("comma locale, thousands") << 1234.5 << "de_DE"
                                             << "1234.500";
}

void TestDialogs::floatToString() {
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    // Changes the default for the whole process; cleanup() sets it back to the C locale even if
    // the comparison fails.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(FloatToString(value), text);
}

void TestDialogs::aboutOpensSiteOverHttps() {
    QList<QUrl> Opened;
    // Collects the addresses instead of starting a browser, and returns true to report them as
    // opened.
    SetUrlOpener([&Opened](const QUrl& url) {
        Opened << url;
        return true;
    });
    TAboutForm About(nullptr, 2.017, 2.017);
    About.show();
    QVERIFY(QTest::qWaitForWindowExposed(&About));
    // The label shows the bare host name; the scheme is added only to the address that is opened.
    QCOMPARE(About.lblUrl->text(), QString::fromLatin1(VendrelHostName));
    QCOMPARE(About.lblUrl->cursor().shape(), Qt::PointingHandCursor);

    // A click elsewhere in the window must open nothing. This is checked before the link is
    // clicked, while the list should still be empty.
    QTest::mouseClick(&About, Qt::LeftButton, {}, QPoint(400, 200)); // on the artwork
    QVERIFY(Opened.isEmpty());
    QTest::mouseClick(About.lblUrl, Qt::LeftButton);
    // Open() takes a host name without a scheme and must put https in front of it, for other hosts
    // as well.
    TAboutForm::Open(QStringLiteral("www.other.example"));

    const QList<QUrl> Expected{QUrl(QStringLiteral("https://www.vendrel.example")),
                               QUrl(QStringLiteral("https://www.other.example"))};
    QCOMPARE(Opened, Expected);
    QCOMPARE(QUrl(VendrelWebAddress()), Expected.first());
}

void TestDialogs::aboutClosesWithClose() {
    int Result = -1;
    SetDialogResponder([&Result](QDialog& dialog) {
        auto& About = static_cast<TAboutForm&>(dialog);
        About.show();
        QTest::mouseClick(About.bClose, Qt::LeftButton);
        // ExecDialog is given result() alone, so a window still open after the click is noticed
        // only through this -1.
        Result = About.isVisible() ? -1 : About.result();
        return About.result();
    });
    TAboutForm About(nullptr, 2.017, 2.2);
    QCOMPARE(ExecDialog(About), mrClose);
    QCOMPARE(Result, mrClose);
}

void TestDialogs::colorsReadOnTheirBackground_data() {
    QTest::addColumn<bool>("styled");
    // The colours must hold both with the style sheet and without it.
    QTest::newRow("without the style sheet") << false;
    QTest::newRow("with the style sheet") << true;
}

void TestDialogs::colorsReadOnTheirBackground() {
    QFETCH(bool, styled);
    if (styled) {
        QVERIFY(ApplyZadirStyle(*qApp));
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    TFrmMessageDialog Dialog;
    // Eight wide letters give plenty of solid strokes; thin ones would consist largely of edge
    // pixels blended with the background, which do not count as orange.
    Dialog.SetTitle(QStringLiteral("MMMMMMMM"));
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    QVERIFY(CountPixels(Dialog.lblTitle->grab().toImage(), IsOrange) > 40);

    // A newer server version is passed so that the notice is visible and its colour can be
    // measured.
    TAboutForm About(nullptr, 2.017, 2.5);
    About.show();
    QVERIFY(QTest::qWaitForWindowExposed(&About));
    const QImage Window = About.grab().toImage();
    // Samples the left edge near the top and the bottom, one pixel in from the border, to show
    // that the black background covers the full height.
    QVERIFY(IsBlack(Window.pixelColor(1, 1)));
    QVERIFY(IsBlack(Window.pixelColor(1, Window.height() - 2)));
    // Cuts a widget's area out of the one picture of the window. geometry() is relative to the
    // parent, so this suits direct children of the About form.
    const auto Region = [&Window](QWidget* w) { return Window.copy(w->geometry()); };
    QVERIFY(CountPixels(Region(About.Label1), IsOrange) > 40);
    QVERIFY(CountPixels(Region(About.Label2), IsLight) > 40);
    QVERIFY(CountPixels(Region(About.lblUrl), IsOrange) > 40);
    QVERIFY(CountPixels(Region(About.LblNewVersionAvailable), IsOrange) > 40);
    // The artwork is there: something orange between the heading and the version lines.
    QVERIFY(CountPixels(Window.copy(0, 100, Window.width(), 170), IsOrange) > 200);

    if (styled) {
        // The sheet belongs to the application object and would outlast this test's windows, so it
        // is taken off again.
        qApp->setStyleSheet(QString());
        QVERIFY(QFile::exists(QStringLiteral(":/zadir/zadir.qss")));
    }
}

// The class with Q_OBJECT is declared in this source file rather than a header, so the generated
// .moc has to be included after it.
ZADIR_SIM_TEST_MAIN(TestDialogs, QApplication)
#include "test_dialogs.moc"
