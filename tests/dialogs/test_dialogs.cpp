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
        auto& Form = static_cast<TFrmMessageDialog&>(dialog);
        seen.dialog = &dialog;
        seen.caption = Form.windowTitle();
        seen.title = Form.lblTitle->text();
        seen.info = Form.LblInfo->text();
        seen.infoAlignment = Form.LblInfo->alignment() & Qt::AlignHorizontal_Mask;
        seen.infoFormat = Form.LblInfo->textFormat();
        for (QPushButton* Button : {Form.bOk, Form.bNo, Form.bCancel}) {
            if (!Button->isHidden())
                seen.buttons
                    << QStringLiteral("%1:%2@%3").arg(Button->objectName(), Button->text()).arg(Button->x());
        }
        Form.show();
        if (auto* Button = Form.findChild<QPushButton*>(press))
            QTest::mouseClick(Button, Qt::LeftButton);
        seen.result = Form.isVisible() ? -1 : Form.result();
        return Form.result();
    };
}

int CountPixels(const QImage& image, const std::function<bool(QColor)>& match) {
    int Count = 0;
    for (int Y = 0; Y < image.height(); ++Y) {
        for (int X = 0; X < image.width(); ++X)
            Count += match(image.pixelColor(X, Y)) ? 1 : 0;
    }
    return Count;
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

    const QString Done = QStringLiteral("The update completed successfully\rC001.02.003");
    const QString DoneShown = QStringLiteral("The update completed successfully\nC001.02.003");
    const QStringList OkOnly{"bOk:Ok@368"};
    const QStringList OkCancel{"bOk:Ok@278", "bCancel:Cancel@368"};
    const QStringList NotesOk{"bOk:Ok@190"};
    const QStringList YesNoCancel{"bOk:Yes@192", "bNo:No@278", "bCancel:Cancel@368"};

    QTest::newRow("message: one Ok at the right, ends with Yes")
        << "message" << Done << "bOk" << OkOnly << mrYes << DoneShown << false;
    QTest::newRow("message with Cancel: Ok")
        << "message+cancel" << Done << "bOk" << OkCancel << mrYes << DoneShown << false;
    QTest::newRow("message with Cancel: Cancel")
        << "message+cancel" << Done << "bCancel" << OkCancel << mrCancel << DoneShown << false;
    QTest::newRow("message: markup stays text")
        << "message"
        << "<b>x</b> <img src=\"a.png\">"
        << "bOk" << OkOnly << mrYes << "<b>x</b> <img src=\"a.png\">" << false;
    QTest::newRow("release notes: one line per line, left")
        << "notes"
        << "Fixes:\r- USB resume\r\n- Volume ramp"
        << "bOk" << NotesOk << mrYes << "Fixes:\n- USB resume\n- Volume ramp" << true;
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

    TSeen Seen;
    SetDialogResponder(PressButton(press, Seen));
    const QString Caption = QStringLiteral("Caption of ") + kind;
    const QString Title = QStringLiteral("Title of ") + kind;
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
    QCOMPARE(Seen.infoFormat, Qt::PlainText);
    QCOMPARE(Seen.infoAlignment, Qt::Alignment(leftAligned ? Qt::AlignLeading : Qt::AlignHCenter));
    QCOMPARE(Seen.buttons, buttons);
    QCOMPARE(Seen.result, result);
    QVERIFY2(Seen.dialog.isNull(), "the dialog outlived its call");
}

void TestDialogs::tabOrderIsCancelNoOk() {
    TFrmMessageDialog Dialog;
    QList<QWidget*> Order;
    QWidget* Widget = Dialog.bCancel;
    do {
        if (qobject_cast<QPushButton*>(Widget))
            Order << Widget;
        Widget = Widget->nextInFocusChain();
    } while (Widget != Dialog.bCancel);
    QCOMPARE(Order, (QList<QWidget*>{Dialog.bCancel, Dialog.bNo, Dialog.bOk}));
}

void TestDialogs::onlyOwnButtonsClose() {
    TFrmMessageDialog Dialog;
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    QVERIFY(Dialog.isVisible());
    QVERIFY(!Dialog.close());
    QVERIFY(Dialog.isVisible());
    QCOMPARE(Dialog.result(), mrNone);
    QTest::mouseClick(Dialog.bNo, Qt::LeftButton);
    QVERIFY(!Dialog.isVisible());
    QCOMPARE(Dialog.result(), mrNo);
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
    TAboutForm About(nullptr, current, web);
    QCOMPARE(About.FCurrentSoftwareVersion, current);
    QCOMPARE(About.FWebSoftwareVersion, web);
    QCOMPARE(About.lblSoftwareVersion->text(), QStringLiteral("Software version 2.017"));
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
    QList<QUrl> Opened;
    SetUrlOpener([&Opened](const QUrl& url) {
        Opened << url;
        return true;
    });
    TAboutForm About(nullptr, 2.017, 2.017);
    About.show();
    QVERIFY(QTest::qWaitForWindowExposed(&About));
    QCOMPARE(About.lblUrl->text(), QString::fromLatin1(VendrelHostName));
    QCOMPARE(About.lblUrl->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(&About, Qt::LeftButton, {}, QPoint(400, 200)); // on the artwork
    QVERIFY(Opened.isEmpty());
    QTest::mouseClick(About.lblUrl, Qt::LeftButton);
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
        Result = About.isVisible() ? -1 : About.result();
        return About.result();
    });
    TAboutForm About(nullptr, 2.017, 2.2);
    QCOMPARE(ExecDialog(About), mrClose);
    QCOMPARE(Result, mrClose);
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

    TFrmMessageDialog Dialog;
    Dialog.SetTitle(QStringLiteral("MMMMMMMM"));
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    QVERIFY(CountPixels(Dialog.lblTitle->grab().toImage(), IsOrange) > 40);

    TAboutForm About(nullptr, 2.017, 2.5);
    About.show();
    QVERIFY(QTest::qWaitForWindowExposed(&About));
    const QImage Window = About.grab().toImage();
    QVERIFY(IsBlack(Window.pixelColor(1, 1)));
    QVERIFY(IsBlack(Window.pixelColor(1, Window.height() - 2)));
    const auto Region = [&Window](QWidget* w) { return Window.copy(w->geometry()); };
    QVERIFY(CountPixels(Region(About.Label1), IsOrange) > 40);
    QVERIFY(CountPixels(Region(About.Label2), IsLight) > 40);
    QVERIFY(CountPixels(Region(About.lblUrl), IsOrange) > 40);
    QVERIFY(CountPixels(Region(About.LblNewVersionAvailable), IsOrange) > 40);
    // The artwork is there: something orange between the heading and the version lines.
    QVERIFY(CountPixels(Window.copy(0, 100, Window.width(), 170), IsOrange) > 200);

    if (styled) {
        qApp->setStyleSheet(QString());
        QVERIFY(QFile::exists(QStringLiteral(":/zadir/zadir.qss")));
    }
}

ZADIR_SIM_TEST_MAIN(TestDialogs, QApplication)
#include "test_dialogs.moc"
