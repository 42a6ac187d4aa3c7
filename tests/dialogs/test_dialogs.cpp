#include "app/About.h"
#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <functional>

namespace {

// What a dialog showed when it was answered.
struct TSeen {
    QString caption;
    QString title;
    QString info;
    Qt::Alignment infoAlignment;
    Qt::TextFormat infoFormat = Qt::AutoText;
    QStringList buttons; // visible buttons as "objectName:text@x"
    int result = -1;
    QPointer<QDialog> dialog;
};

// Answers the next dialog by clicking the button named `press`.
TDialogResponder PressButton(const QString& press, TSeen& seen) {
    return [press, &seen](QDialog& dialog) {
        auto& form = static_cast<TFrmMessageDialog&>(dialog);
        seen.dialog = &dialog;
        seen.caption = form.windowTitle();
        seen.title = form.lblTitle->text();
        seen.info = form.LblInfo->text();
        seen.infoAlignment = form.LblInfo->alignment() & Qt::AlignHorizontal_Mask;
        seen.infoFormat = form.LblInfo->textFormat();
        for (QPushButton* button : {form.bOk, form.bNo, form.bCancel}) {
            if (!button->isHidden())
                seen.buttons
                    << QStringLiteral("%1:%2@%3").arg(button->objectName(), button->text()).arg(button->x());
        }
        form.show();
        if (auto* button = form.findChild<QPushButton*>(press))
            QTest::mouseClick(button, Qt::LeftButton);
        seen.result = form.isVisible() ? -1 : form.result();
        return form.result();
    };
}

int CountPixels(const QImage& image, const std::function<bool(QColor)>& match) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

bool IsOrange(QColor c) {
    return c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 70;
}
bool IsLight(QColor c) {
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}
bool IsBlack(QColor c) {
    return c.red() < 8 && c.green() < 8 && c.blue() < 8;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void showFunctions_data();
    void showFunctions();
    void tabOrderIsCancelNoOk();
    void onlyOwnButtonsClose();

    void aboutVersions_data();
    void aboutVersions();
    void floatToString_data();
    void floatToString();
    void aboutOpensSiteOverHttps();
    void aboutClosesWithClose();

    void colorsReadOnTheirBackground_data();
    void colorsReadOnTheirBackground();
};

void TestDialogs::cleanup() {
    SetDialogResponder({});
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

    const QString done = QStringLiteral("The update completed successfully\rC001.02.003");
    const QString doneShown = QStringLiteral("The update completed successfully\nC001.02.003");
    const QStringList okOnly{"bOk:Ok@368"};
    const QStringList okCancel{"bOk:Ok@278", "bCancel:Cancel@368"};
    const QStringList notesOk{"bOk:Ok@190"};
    const QStringList yesNoCancel{"bOk:Yes@192", "bNo:No@278", "bCancel:Cancel@368"};

    QTest::newRow("message: one Ok at the right, ends with Yes")
        << "message" << done << "bOk" << okOnly << mrYes << doneShown << false;
    QTest::newRow("message with Cancel: Ok")
        << "message+cancel" << done << "bOk" << okCancel << mrYes << doneShown << false;
    QTest::newRow("message with Cancel: Cancel")
        << "message+cancel" << done << "bCancel" << okCancel << mrCancel << doneShown << false;
    QTest::newRow("message: markup stays text")
        << "message"
        << "<b>x</b> <img src=\"a.png\">"
        << "bOk" << okOnly << mrYes << "<b>x</b> <img src=\"a.png\">" << false;
    QTest::newRow("release notes: one line per line, left")
        << "notes"
        << "Fixes:\r- USB resume\r\n- Volume ramp"
        << "bOk" << notesOk << mrYes << "Fixes:\n- USB resume\n- Volume ramp" << true;
    QTest::newRow("release notes: empty") << "notes"
                                          << ""
                                          << "bOk" << notesOk << mrYes << "" << true;
    QTest::newRow("confirmation: Yes")
        << "confirm"
        << "Logfile exists. Do you want to overwrite it?"
        << "bOk" << yesNoCancel << mrYes << "Logfile exists. Do you want to overwrite it?" << false;
    QTest::newRow("confirmation: No") << "confirm"
                                      << "Overwrite?"
                                      << "bNo" << yesNoCancel << mrNo << "Overwrite?" << false;
    QTest::newRow("confirmation: Cancel") << "confirm"
                                          << "Overwrite?"
                                          << "bCancel" << yesNoCancel << mrCancel << "Overwrite?" << false;
}

void TestDialogs::showFunctions() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, press);
    QFETCH(QStringList, buttons);
    QFETCH(int, result);
    QFETCH(QString, info);
    QFETCH(bool, leftAligned);

    TSeen seen;
    SetDialogResponder(PressButton(press, seen));
    const QString caption = QStringLiteral("Caption of ") + kind;
    const QString title = QStringLiteral("Title of ") + kind;
    if (kind == QLatin1String("message"))
        ShowKorvoMessage(caption, title, text, false);
    else if (kind == QLatin1String("message+cancel"))
        ShowKorvoMessage(caption, title, text, true);
    else if (kind == QLatin1String("notes"))
        ShowKorvoReleaseNotes(caption, title, text);
    else
        QCOMPARE(ShowKorvoConfirmation(caption, title, text), result);

    QCOMPARE(seen.caption, caption);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.info, info);
    QCOMPARE(seen.infoFormat, Qt::PlainText);
    QCOMPARE(seen.infoAlignment, Qt::Alignment(leftAligned ? Qt::AlignLeading : Qt::AlignHCenter));
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.result, result);
    QVERIFY2(seen.dialog.isNull(), "the dialog outlived its call");
}

void TestDialogs::tabOrderIsCancelNoOk() {
    TFrmMessageDialog dialog;
    QList<QWidget*> order;
    QWidget* widget = dialog.bCancel;
    do {
        if (qobject_cast<QPushButton*>(widget))
            order << widget;
        widget = widget->nextInFocusChain();
    } while (widget != dialog.bCancel);
    QCOMPARE(order, (QList<QWidget*>{dialog.bCancel, dialog.bNo, dialog.bOk}));
}

void TestDialogs::onlyOwnButtonsClose() {
    TFrmMessageDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), mrNone);
    QTest::mouseClick(dialog.bNo, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), mrNo);
}

void TestDialogs::aboutVersions_data() {
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("web");
    QTest::addColumn<QString>("notice"); // empty: hidden
    QTest::newRow("same version") << 2.017 << 2.017 << QString();
    QTest::newRow("newer on the server") << 2.017 << 2.1 << QStringLiteral("Version 2.100 is now available!");
    QTest::newRow("older on the server") << 2.017 << 2.0 << QString();
    QTest::newRow("no server version") << 2.017 << 0.0 << QString();
    QTest::newRow("server check pending") << 2.017 << -1.0 << QString();
}

void TestDialogs::aboutVersions() {
    QFETCH(double, current);
    QFETCH(double, web);
    QFETCH(QString, notice);
    TAboutForm about(nullptr, current, web);
    QCOMPARE(about.FCurrentSoftwareVersion, current);
    QCOMPARE(about.FWebSoftwareVersion, web);
    QCOMPARE(about.lblSoftwareVersion->text(), QStringLiteral("Software version 2.017"));
    QCOMPARE(about.LblNewVersionAvailable->isHidden(), notice.isEmpty());
    if (!notice.isEmpty())
        QCOMPARE(about.LblNewVersionAvailable->text(), notice);
    // Labels grow with their text instead of cutting or wrapping it.
    for (QLabel* label : {about.lblSoftwareVersion, about.LblNewVersionAvailable, about.lblUrl}) {
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        QVERIFY(!label->wordWrap());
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
    QTest::newRow("rounds") << 2.0996 << "C"
                            << "2.100";
    QTest::newRow("negative") << -1.0 << "C"
                              << "-1.000";
    QTest::newRow("comma locale") << 2.017 << "de_DE"
                                  << "2.017";
    QTest::newRow("comma locale, thousands") << 1234.5 << "de_DE"
                                             << "1234.500";
}

void TestDialogs::floatToString() {
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(FloatToString(value), text);
}

void TestDialogs::aboutOpensSiteOverHttps() {
    QList<QUrl> opened;
    SetUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    TAboutForm about(nullptr, 2.017, 2.017);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.lblUrl->text(), QString::fromLatin1(VendrelHostName));
    QCOMPARE(about.lblUrl->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(400, 200)); // on the artwork
    QVERIFY(opened.isEmpty());
    QTest::mouseClick(about.lblUrl, Qt::LeftButton);
    TAboutForm::Open(QStringLiteral("www.other.example"));

    const QList<QUrl> expected{QUrl(QStringLiteral("https://www.vendrel.example")),
                               QUrl(QStringLiteral("https://www.other.example"))};
    QCOMPARE(opened, expected);
    QCOMPARE(QUrl(VendrelWebAddress()), expected.first());
}

void TestDialogs::aboutClosesWithClose() {
    int result = -1;
    SetDialogResponder([&result](QDialog& dialog) {
        auto& about = static_cast<TAboutForm&>(dialog);
        about.show();
        QTest::mouseClick(about.bClose, Qt::LeftButton);
        result = about.isVisible() ? -1 : about.result();
        return about.result();
    });
    TAboutForm about(nullptr, 2.017, 2.2);
    QCOMPARE(ExecDialog(about), mrClose);
    QCOMPARE(result, mrClose);
}

void TestDialogs::colorsReadOnTheirBackground_data() {
    QTest::addColumn<bool>("styled");
    QTest::newRow("without the style sheet") << false;
    QTest::newRow("with the style sheet") << true;
}

void TestDialogs::colorsReadOnTheirBackground() {
    QFETCH(bool, styled);
    if (styled) {
        QVERIFY(ApplyZadirStyle(*qApp));
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    TFrmMessageDialog dialog;
    dialog.SetTitle(QStringLiteral("MMMMMMMM"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(CountPixels(dialog.lblTitle->grab().toImage(), IsOrange) > 40);

    TAboutForm about(nullptr, 2.017, 2.5);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QImage window = about.grab().toImage();
    QVERIFY(IsBlack(window.pixelColor(1, 1)));
    QVERIFY(IsBlack(window.pixelColor(1, window.height() - 2)));
    const auto region = [&window](QWidget* w) { return window.copy(w->geometry()); };
    QVERIFY(CountPixels(region(about.Label1), IsOrange) > 40);
    QVERIFY(CountPixels(region(about.Label2), IsLight) > 40);
    QVERIFY(CountPixels(region(about.lblUrl), IsOrange) > 40);
    QVERIFY(CountPixels(region(about.LblNewVersionAvailable), IsOrange) > 40);
    // The artwork is there: something orange between the heading and the version lines.
    QVERIFY(CountPixels(window.copy(0, 100, window.width(), 170), IsOrange) > 200);

    if (styled) {
        qApp->setStyleSheet(QString());
        QVERIFY(QFile::exists(QStringLiteral(":/zadir/zadir.qss")));
    }
}

ZADIR_SIM_TEST_MAIN(TestDialogs, QApplication)
#include "test_dialogs.moc"
