// What a newcomer meets: the demo's whole update story against its own HTTPS server, the
// download progress in the window, and the notice about a module that cannot be opened.
#include "AppTestMain.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "demo/DemoSession.h"
#include "device/KvoWait.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpSocket>

#include <memory>

using zadirsim::Memory;

Q_DECLARE_METATYPE(TDemoModel)

namespace {

QByteArray Bytes(const std::vector<uint8_t>& Content) {
    return QByteArray(reinterpret_cast<const char*>(Content.data()), static_cast<int>(Content.size()));
}

QByteArray Read(zadirsim::ModuleId Id, Memory Where, uint32_t Address, int Length) {
    return Bytes(zadirsim::ReadMemory(Id, Where, Address, static_cast<size_t>(Length)));
}

// A version text as the module keeps it: up to the first zero or erased byte, every Step-th byte.
QString TextAt(zadirsim::ModuleId Id, Memory Where, uint32_t Address, int Step = 1) {
    const QByteArray Raw = Read(Id, Where, Address, 16 * Step);
    QString Text;
    for (int I = 0; I < Raw.size(); I += Step) {
        const auto C = static_cast<uint8_t>(Raw[I]);
        if (C == 0 || C == 0xFF)
            break;
        Text += QChar(C);
    }
    return Text;
}

// Records where and how pbUpdate appears.
class TBarWatch : public QObject {
public:
    explicit TBarWatch(QProgressBar* Bar) : FBar(Bar) { Bar->installEventFilter(this); }
    QStringList Shows; // "format@y"

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Show)
            Shows << QString("%1@%2").arg(FBar->format()).arg(FBar->y());
        return false;
    }

private:
    QProgressBar* FBar;
};

} // namespace

class TestShip : public QObject {
    Q_OBJECT

    QTemporaryDir FWork;
    TDemoSession FSession;
    std::unique_ptr<TfrmMain> FWindow;
    zadirsim::ModuleId FModule = 0;
    QStringList FMessages;

    QStringList Log() const { return FWindow->mmLog->toPlainText().split('\n'); }

    // The demo module of the model, read by the window, with the server's database in use.
    void OpenWithDemoModule(TDemoModel Model) {
        FModule = PlugDemoModule(Model);
        FWindow = std::make_unique<TfrmMain>(QStringList{});
        FWindow->show();
        QTRY_VERIFY_WITH_TIMEOUT(FWindow->FDeviceAttached && !FWindow->FAppIsBooting, 5000);
        FWindow->SetDeviceStatus(0);
        QCOMPARE(FWindow->LblOriginFirmwareUpdate->text(), QString("Vendrel database (online)"));
    }

private slots:
    void initTestCase() {
        QVERIFY(FWork.isValid());
        const QString Error = FSession.Start(TDemoModel::Pelvar, FWork.filePath("demo"));
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(qEnvironmentVariable("VENDREL_UPDATE_URL"), FSession.BaseUrl());
        QCOMPARE(qEnvironmentVariable("VENDREL_EXTRA_CA_CERTS"), FSession.CaFile());
        SetDialogResponder([this](QDialog& Dialog) {
            if (auto* Message = qobject_cast<TFrmMessageDialog*>(&Dialog))
                FMessages.append(Message->LblInfo->text().replace('\n', '\r'));
            return int(mrYes);
        });
    }
    void cleanupTestCase() {
        SetDialogResponder({});
        FSession.Stop();
    }
    void init() {
        kvo::SetPauseScale(0.02);
        zadirsim::Reset();
        FMessages.clear();
        // Every window starts without a local database, as the demo does.
        const QString Vendrel =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel";
        QVERIFY(Vendrel.startsWith(FSession.DocumentsFolder()));
        for (const char* Folder : {"ZadIr", "Pelvar", "Durnic"})
            QDir(Vendrel + "/" + Folder).removeRecursively();
    }
    void cleanup() {
        FWindow.reset();
        zadirsim::Reset();
        kvo::SetPauseScale(1.0);
    }

    void demoStory_data();
    void demoStory();
    void progressBarPlacedAndRestored_data();
    void progressBarPlacedAndRestored();
    void unopenableModuleNotice();
    void serverStopsWithSession();
};

void TestShip::demoStory_data() {
    QTest::addColumn<TDemoModel>("model");
    QTest::addColumn<QString>("summary");
    QTest::newRow("Pelvar") << TDemoModel::Pelvar
                            << "Controller firmware updated to: C001.02.004\r"
                               "DSP firmware updated to: D001.01.001\r"
                               "XMOS firmware updated to: X002.00.002";
    QTest::newRow("Durnic") << TDemoModel::Durnic
                            << "Controller firmware updated to: C001.02.004\r"
                               "DSP firmware updated to: D001.01.001\r"
                               "XMOS firmware updated to: X002.00.002\r"
                               "PWMDAC controller firmware updated to: P001.00.003\r"
                               "PWMDAC DSP firmware updated to: W001.00.002";
}

// The newcomer presses Update and nothing else.
void TestShip::demoStory() {
    QFETCH(TDemoModel, model);
    QFETCH(QString, summary);
    OpenWithDemoModule(model);
    const bool Durnic = model == TDemoModel::Durnic;
    QCOMPARE(FWindow->LblAttachedController->text(), QString("C001.02.003"));
    QCOMPARE(FWindow->LblRemoteDbController->text(), QString("C001.02.004"));
    QVERIFY(FWindow->bUpdate->isEnabled());
    TBarWatch Bar(FWindow->pbUpdate);

    QTest::mouseClick(FWindow->bUpdate, Qt::LeftButton);
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages.first(), "The update completed successfully\r" + summary);

    // Every image the server offers is now in its memory, and every version entry names it.
    for (const TDemoTarget& Target : DemoTargets()) {
        if (Target.OnPwmDacBoard && !Durnic)
            continue;
        QByteArray Expected = DemoImageData(Target);
        QByteArray Actual = Read(FModule, Target.Memory, Target.Address, Expected.size());
        if (Target.Memory == Memory::Controller) {
            // The signature and the module's check value, which signing puts into the first page.
            for (int At : {6, 7, 22, 23})
                Expected[At] = Actual[At];
        }
        QVERIFY2(Actual == Expected, Target.Section);
    }
    const uint32_t Block = zadirsim::kVersionBlockAddress;
    QCOMPARE(TextAt(FModule, Memory::Controller, Block + 0x30), QString(DemoServerBundle()));
    QCOMPARE(TextAt(FModule, Memory::Controller, Block + 0x40), QString("C001.02.004"));
    QCOMPARE(TextAt(FModule, Memory::Controller, Block + 0x80), QString("D001.01.001"));
    QCOMPARE(TextAt(FModule, Memory::Controller, Block + 0xC0), QString("X002.00.002"));
    if (Durnic) {
        QCOMPARE(TextAt(FModule, Memory::BoardController, 0x1E1A0, 2), QString("P001.00.003"));
        QCOMPARE(TextAt(FModule, Memory::BoardController, 0x1E1C0, 2), QString("W001.00.002"));
    }
    // Each image download showed in its target's row.
    QStringList Rows = {"download %p%@" + QString::number(FWindow->LblRemoteDbController->y()),
                        "download %p%@" + QString::number(FWindow->LblRemoteDbDSP->y()),
                        "download %p%@" + QString::number(FWindow->LblRemoteDbXMOS->y())};
    if (Durnic)
        Rows << "download %p%@" + QString::number(FWindow->LblRemotePWMDACPic->y())
             << "download %p%@" + QString::number(FWindow->LblRemotePWMDACdsp->y());
    for (const QString& Row : Rows)
        QVERIFY2(Bar.Shows.contains(Row), qPrintable(Bar.Shows.join(", ")));
    // The window reads the new versions after the run.
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->LblAttachedController->text(), QString("C001.02.004"), 15000);
    QCOMPARE(FWindow->LblAttachedBundleVersion->text(), QString(DemoServerBundle()));
}

void TestShip::progressBarPlacedAndRestored_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("row"); // the label whose row the bar takes
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("barInUse"); // a programming step shows the bar already
    for (bool InUse : {false, true}) {
        const char* Suffix = InUse ? " over programming" : "";
        QTest::addRow("controller image%s", Suffix) << "ZadirPic C001.02.004.hex"
                                                    << "LblRemoteDbController"
                                                    << "download %p%" << InUse;
        QTest::addRow("XMOS image%s", Suffix) << "ZadirXmos X002.00.002.hex"
                                              << "LblRemoteDbXMOS"
                                              << "download %p%" << InUse;
        QTest::addRow("database%s", Suffix) << "vendreldigin.vdl"
                                            << "LblOriginFirmwareUpdate"
                                            << "vendreldigin.vdl %p%" << InUse;
        QTest::addRow("help%s", Suffix) << "help.pdf"
                                        << "LblOriginFirmwareUpdate"
                                        << "help.pdf %p%" << InUse;
    }
}

void TestShip::progressBarPlacedAndRestored() {
    QFETCH(QString, name);
    QFETCH(QString, row);
    QFETCH(QString, format);
    QFETCH(bool, barInUse);
    OpenWithDemoModule(TDemoModel::Pelvar);
    QProgressBar* Bar = FWindow->pbUpdate;
    if (barInUse) {
        Bar->setGeometry(Bar->x(), FWindow->LblRemoteDbDSP->y(), Bar->width(), Bar->height());
        Bar->setRange(0, 200);
        Bar->setValue(37);
        Bar->show();
    }
    const QRect Before = Bar->geometry();
    const bool VisibleBefore = Bar->isVisible();

    FWindow->ShowTransferProgress(name, 0, -1);
    QVERIFY(Bar->isVisible());
    QCOMPARE(Bar->maximum(), 0); // size not known yet: a busy bar
    FWindow->ShowTransferProgress(name, 300, 1200);
    const auto* Row = FWindow->findChild<QLabel*>(row);
    QVERIFY(Row);
    QCOMPARE(Bar->y(), Row->y());
    QCOMPARE(Bar->geometry().right(), Before.right());
    QCOMPARE(Bar->format(), format);
    QCOMPARE(Bar->text(), format.replace("%p%", "25%"));

    FWindow->ShowTransferProgress(name, -1, -1);
    QCOMPARE(Bar->geometry(), Before);
    QCOMPARE(Bar->isVisible(), VisibleBefore);
    QCOMPARE(Bar->format(), QString("%p%"));
    if (barInUse) {
        QCOMPARE(Bar->maximum(), 200);
        QCOMPARE(Bar->value(), 37);
    }
}

void TestShip::unopenableModuleNotice() {
    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD110042";
    Config.openable = false;
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    FWindow = std::make_unique<TfrmMain>(QStringList{});
    FWindow->show();
    const auto Notices = [this] { return Log().filter("cannot be opened"); };
    QTRY_COMPARE_WITH_TIMEOUT(Notices().size(), 1, 8000);
    QVERIFY2(Notices().first().startsWith("Vendrel ZADIR [ZD110042] is on USB but cannot be opened ("),
             qPrintable(Notices().first()));
    const QStringList Lines = Log();
    const int At = Lines.indexOf(Notices().first());
    QCOMPARE(Lines.value(At + 1),
             QString("- no permission? install the udev rule 70-vendrel-zadir.rules and plug it in again"));
    QCOMPARE(Lines.value(At + 2), QString("- in use? close the other program that holds the module"));
    QCOMPARE(FWindow->lblDeviceStatus->text(), QString("no device attached"));
    QTest::qWait(3500);
    QCOMPARE(Notices().size(), 1);
    // Once the module can be opened it is treated as any other.
    zadirsim::SetOpenable(Id, true);
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->FDeviceAttached, 3000);
    QVERIFY(Log().contains("Vendrel Pelvar ZADIR [ZD110042] connected"));
    QCOMPARE(Notices().size(), 1);
}

void TestShip::serverStopsWithSession() {
    TDemoSession Session;
    QTemporaryDir Folder;
    QVERIFY(Folder.isValid());
    QVERIFY2(Session.Start(TDemoModel::Durnic, Folder.path()).isEmpty(), "the second session did not start");
    const QUrl Url(Session.BaseUrl());
    QTcpSocket Socket;
    Socket.connectToHost("127.0.0.1", quint16(Url.port()));
    QVERIFY(Socket.waitForConnected(5000));
    Socket.disconnectFromHost();
    Session.Stop();
    Socket.connectToHost("127.0.0.1", quint16(Url.port()));
    QVERIFY(!Socket.waitForConnected(2000));
    // The first session's server and environment are those the other tests use.
    qputenv("VENDREL_UPDATE_URL", FSession.BaseUrl().toUtf8());
    qputenv("VENDREL_EXTRA_CA_CERTS", QFile::encodeName(FSession.CaFile()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FWork.filePath("demo/config")));
}

ZADIR_WINDOW_TEST_MAIN(TestShip)
#include "test_ship.moc"
