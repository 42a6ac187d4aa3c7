// An update run at the keyboard: Enter on Update! starts it as Space does, the question before it
// answers Enter by where the user put the focus, and a key word typed while Update! has the focus
// stays a key word.
#include "AppTestMain.h"
#include "UpdateRig.h"

#include <QMenu>

using namespace updaterig;

class TestRunKeyboard : public QObject, public TUpdateRig {
    Q_OBJECT

    // The window with the module read, active, and the focus on Update!, where it goes by itself.
    void OpenWindowAtUpdate() {
        OpenWindow();
        FWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(UpdateButton()));
    }

private slots:
    void initTestCase() { StartRig(); }
    void cleanupTestCase() { StopRig(); }
    void init() {
        InitRun();
        FQuestions.clear();
        FMessages.clear();
    }
    void cleanup() { CleanupRun(); }

    void enterOnUpdate_data();
    void enterOnUpdate();
    void keyWordEndsOnUpdate();
};

void TestRunKeyboard::enterOnUpdate_data() {
    QTest::addColumn<int>("press");        // the key on Update!
    QTest::addColumn<QList<int>>("moves"); // keys in the question before its last key
    QTest::addColumn<int>("answer");       // the question's last key
    QTest::addColumn<int>("result");       // what the question ended with
    const int Return = Qt::Key_Return, Tab = Qt::Key_Tab;
    QTest::newRow("Enter, Enter at once") << Return << QList<int>{} << Return << mrCancel;
    QTest::newRow("keypad Enter, Enter at once") << int(Qt::Key_Enter) << QList<int>{} << Return << mrCancel;
    QTest::newRow("Enter, Tab to No, Enter") << Return << QList<int>{Tab} << Return << mrNo;
    QTest::newRow("Enter, Tab to Yes, Enter") << Return << QList<int>{Tab, Tab} << Return << mrYes;
    QTest::newRow("Enter, Tab to Yes, Escape")
        << Return << QList<int>{Tab, Tab} << int(Qt::Key_Escape) << mrCancel;
    QTest::newRow("Space, Tab to Yes, keypad Enter")
        << int(Qt::Key_Space) << QList<int>{Tab, Tab} << int(Qt::Key_Enter) << mrYes;
}

// Enter on a focused Update! asks the question; Enter at once there cancels, and after the user
// moved the focus it presses the button the focus is on. Only Yes runs.
void TestRunKeyboard::enterOnUpdate() {
    QFETCH(int, press);
    QFETCH(QList<int>, moves);
    QFETCH(int, answer);
    QFETCH(int, result);
    PlugOutdated(L"ZD1A0001", false);
    OpenWindowAtUpdate();
    int Answered = -1;
    FAnswer = [&](TFrmMessageDialog& Question) {
        Question.show();
        if (!QTest::qWaitForWindowExposed(&Question))
            return int(mrCancel);
        QApplication::setActiveWindow(&Question);
        auto Keys = [&Question] {
            return QApplication::focusWidget() ? QApplication::focusWidget() : &Question;
        };
        for (int Move : moves)
            QTest::keyClick(Keys(), Qt::Key(Move));
        QTest::keyClick(Keys(), Qt::Key(answer));
        Answered = Question.isVisible() ? -1 : Question.result();
        return Question.result();
    };
    const size_t CommandsBefore = zadirsim::ReceivedCommands(FModule).size();
    QTest::keyClick(UpdateButton(), Qt::Key(press));
    QTRY_COMPARE_WITH_TIMEOUT(FQuestions.size(), 1, 20000);
    QCOMPARE(Answered, result);
    if (result == mrYes) {
        QTRY_COMPARE_WITH_TIMEOUT(FMessages.size(), 1, 60000);
        QVERIFY2(FMessages.first().startsWith("The update completed successfully"),
                 qPrintable(FMessages.first()));
        CheckModuleInstalled();
        return;
    }
    QTRY_VERIFY(Log().contains("Update cancelled: nothing was sent to the module"));
    QCOMPARE(zadirsim::ReceivedCommands(FModule).size(), CommandsBefore);
    QCOMPARE(FMessages, QStringList());
}

// The Return that ends a key word belongs to the word, also on Update!; any other Return there
// presses it.
void TestRunKeyboard::keyWordEndsOnUpdate() {
    PlugOutdated(L"ZD1A0001", false);
    OpenWindowAtUpdate();
    FAnswer = [](TFrmMessageDialog&) { return int(mrCancel); };
    QVERIFY(!ToolsShown());
    TypeWord(*FWindow, ZADIR_SUPERUSER_WORD_FOR_TESTS);
    QVERIFY(ToolsShown());
    QVERIFY(!UpdateButton()->isDown());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(UpdateButton()));
    // In upper case it is the same word, and toggles the mode back.
    TypeWord(*FWindow, QString(ZADIR_SUPERUSER_WORD_FOR_TESTS).toUpper());
    QVERIFY(!ToolsShown());
    QVERIFY(!UpdateButton()->isDown());

    // A word that is none is dropped, and its Return presses Update!.
    TypeWord(*FWindow, "z" ZADIR_SUPERUSER_WORD_FOR_TESTS);
    QVERIFY(!ToolsShown());
    QTRY_COMPARE_WITH_TIMEOUT(FQuestions.size(), 1, 20000);
    QTRY_VERIFY(Log().contains("Update cancelled: nothing was sent to the module"));
    // The key words' Returns started nothing before it.
    QCOMPARE(FQuestions.size(), 1);
}

ZADIR_WINDOW_TEST_MAIN(TestRunKeyboard)
#include "test_run_keyboard.moc"
