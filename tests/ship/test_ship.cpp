// What a newcomer meets: the demo's whole update story against its own HTTPS server, the
// download progress in the window, the notice about a module that cannot be opened, and a second
// demo that leaves the running one alone.
#include "AppTestMain.h"
#include "FileFixtures.h"
#include "WindowProbe.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "demo/DemoSession.h"
#include "device/KvoWait.h"
#include "host/SingleInstance.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpSocket>

#include <hidapi.h>

#include <memory>
#include <vector>

using zadirsim::Memory;

Q_DECLARE_METATYPE(TDemoModel)

namespace {

// The modules on the simulated bus.
int ModulesOnBus() {
    hid_device_info* List = hid_enumerate(0, 0);
    int Count = 0;
    for (const hid_device_info* Device = List; Device; Device = Device->next)
        ++Count;
    hid_free_enumeration(List);
    return Count;
}

// What a demo session hands to the updater through the environment.
QStringList DemoEnvironment() {
    QStringList Values;
    for (const char* Name :
         {"VENDREL_UPDATE_URL", "VENDREL_EXTRA_CA_CERTS", "XDG_CONFIG_HOME", "no_proxy", "NO_PROXY"})
        Values << QString("%1=%2").arg(Name, qEnvironmentVariable(Name));
    return Values;
}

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

// Records each showing of pbUpdate: where and how it appeared, the last text it gave with a size
// known, and how it was left when it went.
class TBarWatch : public QObject {
public:
    struct TShowing {
        QString Format;
        QRect Geometry;
        // No size known yet when it appeared: a busy bar.
        bool Busy = false;
        QString LastText;
        bool Hidden = false;
        QRect GeometryAfter;
        QString FormatAfter;
    };

    explicit TBarWatch(QProgressBar* Bar) : FBar(Bar) {
        Bar->installEventFilter(this);
        connect(Bar, &QProgressBar::valueChanged, this, [this] {
            if (!Showings.empty() && !Showings.back().Hidden && FBar->maximum() > 0)
                Showings.back().LastText = FBar->text();
        });
    }
    // "format@y", one for each showing.
    QStringList Shows() const {
        QStringList Result;
        for (const TShowing& Showing : Showings)
            Result << QString("%1@%2").arg(Showing.Format).arg(Showing.Geometry.y());
        return Result;
    }
    std::vector<TShowing> Showings;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Show) {
            TShowing Showing;
            Showing.Format = FBar->format();
            Showing.Geometry = FBar->geometry();
            Showing.Busy = FBar->maximum() == 0;
            Showings.push_back(Showing);
        } else if (Event->type() == QEvent::Hide && !Showings.empty()) {
            TShowing& Last = Showings.back();
            Last.Hidden = true;
            Last.GeometryAfter = FBar->geometry();
            Last.FormatAfter = FBar->format();
        }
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

    QStringList Log() const { return LogText(*FWindow).split('\n'); }
    QString Shown(const char* Label) const { return Control<QLabel>(*FWindow, Label)->text(); }
    int RowOf(const char* Label) const { return Control<QLabel>(*FWindow, Label)->y(); }
    QString ExportFile() const { return FWork.filePath("export.hex"); }

    // The demo module of the model, read by the window, with the server's database in use.
    void OpenWithDemoModule(TDemoModel Model) {
        FModule = PlugDemoModule(Model);
        FWindow = std::make_unique<TfrmMain>(QStringList{});
        FWindow->show();
        // Shown, and the server's database fetched for its model.
        QTRY_VERIFY_WITH_TIMEOUT(
            ModuleShown(*FWindow) && MenuAction(*FWindow, "miForceLocalDatabase")->isEnabled(), 5000);
        // The versions are read now rather than at the end of the attach countdown.
        EndCountdown(*FWindow);
        QTRY_VERIFY(LogText(*FWindow).contains("Firmware versions loaded:"));
        QCOMPARE(Shown("LblOriginFirmwareUpdate"), QString("Vendrel database (online)"));
    }

private slots:
    void initTestCase() {
        QVERIFY(FWork.isValid());
        const QString Error = FSession.Start(TDemoModel::Pelvar, FWork.filePath("demo"));
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(qEnvironmentVariable("VENDREL_UPDATE_URL"), FSession.BaseUrl());
        QCOMPARE(qEnvironmentVariable("VENDREL_EXTRA_CA_CERTS"), FSession.CaFile());
        SetDialogResponder([this](QDialog& Dialog) {
            // A file dialog is given the export file.
            if (auto* Files = qobject_cast<QFileDialog*>(&Dialog)) {
                Files->selectFile(ExportFile());
                return int(QDialog::Accepted);
            }
            // The question before a run is answered Yes; messages are kept.
            if (auto* Message = qobject_cast<TFrmMessageDialog*>(&Dialog);
                Message && Message->bNo->isHidden())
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
        CommandDelayMs = DefaultUsbDelayMs;
    }

    void demoStory_data();
    void demoStory();
    void progressBarPlacedAndRestored_data();
    void progressBarPlacedAndRestored();
    void unopenableModuleNotice();
    void serverStopsWithSession();
    void secondDemoTouchesNothing_data();
    void secondDemoTouchesNothing();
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
    QCOMPARE(Shown("LblAttachedController"), QString("C001.02.003"));
    QCOMPARE(Shown("LblRemoteDbController"), QString("C001.02.004"));
    auto* Update = Control<QPushButton>(*FWindow, "bUpdate");
    QVERIFY(Update->isEnabled());
    TBarWatch Bar(Control<QProgressBar>(*FWindow, "pbUpdate"));

    QTest::mouseClick(Update, Qt::LeftButton);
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
    QStringList Rows = {"LblRemoteDbController", "LblRemoteDbDSP", "LblRemoteDbXMOS"};
    if (Durnic)
        Rows << "LblRemotePWMDACPic"
             << "LblRemotePWMDACdsp";
    for (const QString& Row : Rows) {
        const QString Show = "download %p%@" + QString::number(RowOf(qPrintable(Row)));
        QVERIFY2(Bar.Shows().contains(Show), qPrintable(Bar.Shows().join(", ")));
    }
    // The window reads the new versions after the run.
    QTRY_COMPARE_WITH_TIMEOUT(Shown("LblAttachedController"), QString("C001.02.004"), 15000);
    QCOMPARE(Shown("LblAttachedBundleVersion"), QString(DemoServerBundle()));
}

void TestShip::progressBarPlacedAndRestored_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("row"); // the label whose row the bar takes
    QTest::addColumn<QString>("format");
    QTest::newRow("controller image") << "ZadirPic C001.02.004.hex"
                                      << "LblRemoteDbController"
                                      << "download %p%";
    QTest::newRow("XMOS image") << "ZadirXmos X002.00.002.hex"
                                << "LblRemoteDbXMOS"
                                << "download %p%";
    QTest::newRow("database") << "vendreldigin.vdl"
                              << "LblOriginFirmwareUpdate"
                              << "vendreldigin.vdl %p%";
    QTest::newRow("help") << "help.pdf"
                          << "LblOriginFirmwareUpdate"
                          << "help.pdf %p%";
}

// A sync fetches the database, every image and the help document, each shown in its row.
void TestShip::progressBarPlacedAndRestored() {
    QFETCH(QString, name);
    QFETCH(QString, row);
    QFETCH(QString, format);
    OpenWithDemoModule(TDemoModel::Pelvar);
    // The bar as an export left it: hidden in the controller's row, with the export's range and value.
    CommandDelayMs = 0;
    MenuAction(*FWindow, "miExportControllerFirmware")->trigger();
    QCOMPARE(FMessages.last(), "The controller firmware is exported to:\r" + ExportFile());
    auto* Bar = Control<QProgressBar>(*FWindow, "pbUpdate");
    QVERIFY(Bar->isHidden());
    QCOMPARE(Bar->y(), RowOf("LblRemoteDbController"));
    const QRect Before = Bar->geometry();
    const QString FormatBefore = Bar->format();
    const int MinimumBefore = Bar->minimum(), MaximumBefore = Bar->maximum(), ValueBefore = Bar->value();
    QVERIFY(MaximumBefore > 1000);
    TBarWatch Watch(Bar);

    MenuAction(*FWindow, "miSync")->trigger();
    QCOMPARE(Log().last(), QString("Local update database synced with web database"));
    QVERIFY(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                              "/Vendrel/Pelvar/ZadIr/" + name));

    const int Y = RowOf(qPrintable(row));
    const auto Showing =
        std::find_if(Watch.Showings.begin(), Watch.Showings.end(),
                     [&](const TBarWatch::TShowing& S) { return S.Format == format && S.Geometry.y() == Y; });
    QVERIFY2(Showing != Watch.Showings.end(), qPrintable(Watch.Shows().join(", ")));
    QVERIFY(Showing->Busy); // size not known yet: a busy bar
    QCOMPARE(Showing->Geometry.right(), Before.right());
    QCOMPARE(Showing->LastText, QString(format).replace("%p%", "100%"));
    // Put back as the transfer found it.
    QVERIFY(Showing->Hidden);
    QCOMPARE(Showing->GeometryAfter, Before);
    QCOMPARE(Showing->FormatAfter, FormatBefore);
    QVERIFY(Bar->isHidden());
    QCOMPARE(Bar->format(), QString("%p%"));
    QCOMPARE(Bar->minimum(), MinimumBefore);
    QCOMPARE(Bar->maximum(), MaximumBefore);
    QCOMPARE(Bar->value(), ValueBefore);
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
    QCOMPARE(Shown("lblDeviceStatus"), QString("no device attached"));
    QTest::qWait(3500);
    QCOMPARE(Notices().size(), 1);
    // Once the module can be opened it is treated as any other.
    zadirsim::SetOpenable(Id, true);
    QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*FWindow), 3000);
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

void TestShip::secondDemoTouchesNothing_data() {
    QTest::addColumn<bool>("demoRuns"); // else a link lies where the lock file belongs
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("refusal"); // <pid>, <host> and <lock> stand for this run's
    QTest::newRow("a demo runs on the folder")
        << true << int(ilHeld)
        << "The updater is already running (process <pid> on <host>). Only one updater may use the "
           "module at a time: close it before starting another. Its lock file: <lock>";
    QTest::newRow("a link in the lock's place")
        << false << int(ilRefused)
        << "The updater cannot use its lock file <lock>: <lock> is a symbolic link, not a file of the "
           "updater: refused. Remove it, then start the updater again.";
}

// A second demo on the folder of one that runs is refused before it makes, starts or plugs
// anything: the first keeps its files, its server's certificates, its lock and its environment.
void TestShip::secondDemoTouchesNothing() {
    QFETCH(bool, demoRuns);
    QFETCH(int, outcome);
    QFETCH(QString, refusal);
    QTemporaryDir Other;
    QVERIFY(Other.isValid());
    const QString Folder = demoRuns ? FWork.filePath("demo") : Other.filePath("demo");
    const QString Lock = Folder + "/Documents/Vendrel/" + TSingleInstance::LockFileName();
    if (!demoRuns) {
        QVERIFY(QDir().mkpath(QFileInfo(Lock).path()));
        QVERIFY(QFile::link(Other.filePath("elsewhere"), Lock));
    } else {
        QCOMPARE(FSession.DataFolder(), QFileInfo(Lock).path());
    }
    const QStringList FilesBefore = FolderSnapshot(Folder);
    const QStringList EnvironmentBefore = DemoEnvironment();
    const int ModulesBefore = ModulesOnBus();
    {
        TDemoSession Second;
        const QString Error = Second.Start(TDemoModel::Durnic, Folder);
        QCOMPARE(int(Second.LockOutcome()), outcome);
        QCOMPARE(Error, QString(refusal)
                            .replace("<pid>", QString::number(QCoreApplication::applicationPid()))
                            .replace("<host>", QSysInfo::machineHostName())
                            .replace("<lock>", Lock));
        QVERIFY(!Second.Instance().Locked());
    }
    QCOMPARE(FolderSnapshot(Folder), FilesBefore);
    QCOMPARE(DemoEnvironment(), EnvironmentBefore);
    QCOMPARE(ModulesOnBus(), ModulesBefore);
    if (!demoRuns)
        return;
    // The first still holds the lock, in the folder where the updater itself looks for it.
    TSingleInstance Probe;
    QCOMPARE(Probe.Acquire(InstanceLockFolders()), ilHeld);
    QCOMPARE(QFileInfo(Probe.LockFilePath()).canonicalFilePath(), QFileInfo(Lock).canonicalFilePath());
    QCOMPARE(Probe.OwnerPid(), QCoreApplication::applicationPid());
    // Its server still answers.
    QTcpSocket Socket;
    Socket.connectToHost("127.0.0.1", quint16(QUrl(FSession.BaseUrl()).port()));
    QVERIFY(Socket.waitForConnected(5000));
}

ZADIR_WINDOW_TEST_MAIN(TestShip)
#include "test_ship.moc"
