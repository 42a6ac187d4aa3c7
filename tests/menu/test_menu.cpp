// The window's menu commands: firmware export judged by objcopy, import, save
// log, sync against a local HTTPS server, force local, help, About and exit.
#include "AppTestMain.h"
#include "LocalUpdateServer.h"
#include "TestFiles.h"

#include "app/About.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "device/KorvoDriver.h"

#include <QAction>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr uint8_t kReadDataCommand = 0x07;
const QString kOffline = QStringLiteral("https://127.0.0.1:9/");
// The file dialog is accepted without a file chosen.
const QString kAcceptNothing = QStringLiteral("<nothing>");

int ReadCommandsSent(zadirsim::ModuleId Id) {
    const std::vector<uint8_t> codes = zadirsim::ReceivedCommands(Id);
    return int(std::count(codes.begin(), codes.end(), kReadDataCommand));
}

// Bytes that differ from address to address and from block to block.
std::vector<uint8_t> Pattern(uint32_t First, size_t Size) {
    std::vector<uint8_t> bytes(Size);
    for (size_t i = 0; i < Size; ++i) {
        const uint32_t a = First + uint32_t(i);
        bytes[i] = uint8_t((a * 7) ^ (a >> 8) ^ (a >> 16) * 31);
    }
    return bytes;
}

// binutils reads the Intel HEX back; an empty result means it refused the file.
QByteArray ObjcopyBinary(const QString& HexFile) {
    const QString binary = HexFile + ".bin";
    QFile::remove(binary);
    QProcess objcopy;
    objcopy.start("objcopy", {"-I", "ihex", "-O", "binary", HexFile, binary});
    if (!objcopy.waitForFinished(60000) || objcopy.exitStatus() != QProcess::NormalExit ||
        objcopy.exitCode() != 0) {
        qWarning() << "objcopy:" << objcopy.errorString() << objcopy.readAllStandardError();
        return QByteArray();
    }
    return ReadFile(binary);
}

QByteArray Bytes(const std::vector<uint8_t>& Data) {
    return QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
}

const QByteArray kRemoteDatabase = "[PROGRAMMER]\n"
                                   "Version=2.017\n"
                                   "CurrentHelpVersion=0\n"
                                   "[ZADIR_UPDATE]\n"
                                   "Version=B002.00.000\n"
                                   "ShortVersion=2\n"
                                   "[PIC_FIRMWARE]\n"
                                   "Version=C001.02.004\n"
                                   "FilenamePrefix=Firmware\n"
                                   "[DSP_FIRMWARE]\n"
                                   "Version=D002.10.045\n"
                                   "FilenamePrefix=Firmware\n";

const QByteArray kLocalDatabase = "[PROGRAMMER]\n"
                                  "CurrentHelpVersion=0\n"
                                  "[ZADIR_UPDATE]\n"
                                  "Version=B001.00.000\n"
                                  "[PIC_FIRMWARE]\n"
                                  "Version=C001.02.003\n"
                                  "FilenamePrefix=Firmware\n"
                                  "[DSP_FIRMWARE]\n"
                                  "Version=D002.10.044\n"
                                  "FilenamePrefix=Firmware\n";

const QStringList kRemoteImages = {"Firmware C001.02.004.hex", "Firmware D002.10.045.hex"};

} // namespace

class TestMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void exports_data();
    void exports();
    void exportReadFailure();
    void exportCancelledOrNotWritable();
    void importFirmware_data();
    void importFirmware();
    void saveLog_data();
    void saveLog();
    void sync_data();
    void sync();
    void syncTransferBreaks();
    void forceLocal();
    void help_data();
    void help();
    void about_data();
    void about();
    void exitCommand();

private:
    // A window whose start-up has run its course: the database check of the first idle moment, or of
    // the module's attach, makes the local database of the model in ModelFolder when there is none.
    std::unique_ptr<TfrmMain> MakeWindow(bool Online = false, const QString& ModelFolder = "ZadIr/");
    // A window with a Pelvar module attached whose versions have been read.
    std::unique_ptr<TfrmMain> MakeWindowWithModule(zadirsim::ModuleId& Id);
    int Answer(QDialog& Dialog);
    QString DocumentsVendrel() const;
    // The window's database folder while no module is attached.
    QString NoModelFolder() const { return DocumentsVendrel() + "ZadIr/"; }
    QString ServerFolder() const { return FServerRoot + "/ZadIr/"; }

    // Dialogs seen, one line each: "caption|title|text" for messages, the
    // dialog's objectName for file dialogs, "About|..." for the About window.
    QStringList FSeen;
    QString FChosenFile; // empty: the file dialog is cancelled
    int FConfirmation = mrYes;
    QStringList FSaveFilters;
    QString FSaveSuffix;
    QStringList FOpened;

    QTemporaryDir FWork;
    TLocalUpdateServer FUpdateServer;
    THttpsTestServer& FServer = FUpdateServer.Server();
    QString FServerRoot;
};

void TestMenu::initTestCase() {
    QVERIFY(FWork.isValid());
    const QString error = FUpdateServer.Start(FWork.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    FServerRoot = FUpdateServer.Root();
}

void TestMenu::cleanupTestCase() {
    FServer.Stop();
}

void TestMenu::init() {
    zadirsim::Reset();
    FSeen.clear();
    FChosenFile.clear();
    FConfirmation = mrYes;
    FSaveFilters.clear();
    FSaveSuffix.clear();
    FOpened.clear();
    SetDialogResponder([this](QDialog& d) { return Answer(d); });
    SetUrlOpener([this](const QUrl& url) {
        FOpened << url.toString();
        return true;
    });
    FServer.SetControl(QJsonObject());
    QDir(FServerRoot).removeRecursively();
    QVERIFY(QDir().mkpath(ServerFolder()));
    // Each test starts with no database folder of any model.
    for (const char* model : {"ZadIr", "Pelvar", "Durnic"})
        QDir(DocumentsVendrel() + model).removeRecursively();
}

void TestMenu::cleanup() {
    SetDialogResponder({});
    SetUrlOpener({});
    CommandDelayMs = DefaultUsbDelayMs;
    zadirsim::Reset();
}

QString TestMenu::DocumentsVendrel() const {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Vendrel") +
           "/";
}

int TestMenu::Answer(QDialog& Dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(&Dialog)) {
        FSeen << files->objectName();
        if (files == files->parent()->findChild<QFileDialog*>("SaveDialog1")) {
            FSaveFilters = files->nameFilters();
            FSaveSuffix = files->defaultSuffix();
        }
        if (FChosenFile.isEmpty())
            return QDialog::Rejected;
        if (FChosenFile != kAcceptNothing)
            files->selectFile(FChosenFile);
        return QDialog::Accepted;
    }
    if (auto* message = qobject_cast<TFrmMessageDialog*>(&Dialog)) {
        FSeen << message->windowTitle() + "|" + message->lblTitle->text() + "|" + message->LblInfo->text();
        return message->bNo->isHidden() ? mrYes : FConfirmation;
    }
    if (auto* about = qobject_cast<TAboutForm*>(&Dialog)) {
        FSeen << "About|" + about->lblSoftwareVersion->text() + "|" +
                     (about->LblNewVersionAvailable->isHidden() ? QString()
                                                                : about->LblNewVersionAvailable->text());
        return mrClose;
    }
    FSeen << "unexpected " + Dialog.objectName();
    return QDialog::Rejected;
}

std::unique_ptr<TfrmMain> TestMenu::MakeWindow(bool Online, const QString& ModelFolder) {
    qputenv("VENDREL_UPDATE_URL", (Online ? FServer.BaseUrl() : kOffline).toUtf8());
    auto w = std::make_unique<TfrmMain>(QStringList{});
    w->show();
    // The check is over before a command runs: it waits with events processed, so the test sees
    // its file only once it has returned.
    const QString Database = DocumentsVendrel() + ModelFolder + "vendreldigin.vdl";
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(Database); }, 10000))
        qWarning("the start-up's database check did not come");
    return w;
}

std::unique_ptr<TfrmMain> TestMenu::MakeWindowWithModule(zadirsim::ModuleId& Id) {
    Id = zadirsim::Plug();
    auto w = MakeWindow(false, "Pelvar/ZadIr/");
    if (!QTest::qWaitFor([&] { return ModuleShown(*w); }, 5000))
        qWarning("the module did not attach");
    // Read the versions now instead of at the end of the countdown, so no read
    // of the countdown falls into a command under test.
    EndCountdown(*w);
    return w;
}

// --- Export ---

void TestMenu::exports_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("memory");
    QTest::addColumn<uint32_t>("first");
    QTest::addColumn<uint32_t>("size");
    QTest::addColumn<QString>("progressRow");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("segments");
    QTest::addColumn<QString>("firstDataOffset");
    QTest::addColumn<QString>("lastDataOffset");
    QTest::addColumn<int>("delayMs");
    // The controller keeps the production pause before each command.
    QTest::newRow("controller") << "miExportControllerFirmware"
                                << "controller" << int(zadirsim::Memory::Controller) << 0x1000u << 0x7000u
                                << "LblRemoteDbController" << 1793
                                << ":10100000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0" << QStringList{} << "1000"
                                << "7FF0" << int(DefaultUsbDelayMs);
    QTest::newRow("DSP") << "miExportDspFirmware"
                         << "DSP" << int(zadirsim::Memory::ExternalFlash) << 0x10000u << 0x70000u
                         << "LblRemoteDbDSP" << 28672 + 7 + 1 << ":020000021000EC"
                         << QStringList{":020000021000EC", ":020000022000DC", ":020000023000CC",
                                        ":020000024000BC", ":020000025000AC", ":0200000260009C",
                                        ":0200000270008C"}
                         << "0000"
                         << "FFF0" << 0;
    QTest::newRow("XMOS") << "miExportXmosFirmware"
                          << "XMOS" << int(zadirsim::Memory::ExternalFlash) << 0x0000u << 0x10000u
                          << "LblRemoteDbXMOS" << 4097 << QString() << QStringList{} << "0000"
                          << "FFF0" << 0;
}

void TestMenu::exports() {
    QFETCH(QString, action);
    QFETCH(QString, words);
    QFETCH(int, memory);
    QFETCH(uint32_t, first);
    QFETCH(uint32_t, size);
    QFETCH(QString, progressRow);
    QFETCH(int, lines);
    QFETCH(QString, firstLine);
    QFETCH(QStringList, segments);
    QFETCH(QString, firstDataOffset);
    QFETCH(QString, lastDataOffset);
    QFETCH(int, delayMs);

    zadirsim::ModuleId id = 0;
    auto w = MakeWindowWithModule(id);
    QVERIFY(ModuleShown(*w));
    const auto mem = zadirsim::Memory(memory);
    std::vector<uint8_t> content = Pattern(first, size);
    if (first == 0x1000)
        std::fill_n(content.begin(), 16, uint8_t(0xFF)); // the known record of the format's description
    zadirsim::WriteMemory(id, mem, first, content);
    // A stale file of the same name is replaced, not appended to.
    FChosenFile = FWork.filePath(words + " export.hex");
    QVERIFY(WriteFile(FChosenFile, QByteArray(300000, 'x')));
    CommandDelayMs = uint32_t(delayMs);

    const int readsBefore = ReadCommandsSent(id);
    auto* item = w->findChild<QAction*>(action);
    QVERIFY(item && item->isEnabled());
    item->trigger();

    QCOMPARE(FSeen, QStringList({"SaveDialog1", "Information|Firmware export|The " + words +
                                                    " firmware is exported to:\n" + FChosenFile}));
    QCOMPARE(FSaveFilters, QStringList({"Firmwarefiles (*.hex)", "All files (*.*)"}));
    QCOMPARE(FSaveSuffix, QString("hex"));
    const auto* bar = Control<QProgressBar>(*w, "pbUpdate");
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->y(), Control<QLabel>(*w, qPrintable(progressRow))->y());
    QCOMPARE(bar->value(), int(first + size - 1)); // full: the last address
    QCOMPARE(ReadCommandsSent(id) - readsBefore, int(size / 32));

    const QByteArray text = ReadFile(FChosenFile);
    QVERIFY(!text.contains('\r'));
    QVERIFY(text.endsWith("\n:00000001FF\n"));
    const QList<QByteArray> fileLines = text.trimmed().split('\n');
    QCOMPARE(fileLines.size(), lines);
    if (!firstLine.isEmpty())
        QCOMPARE(QString(fileLines.first()), firstLine);
    const QRegularExpression record("^:([0-9A-F]{2})+$");
    QStringList segmentLines, dataOffsets;
    for (const QByteArray& line : fileLines) {
        QVERIFY2(record.match(QString(line)).hasMatch(), line.constData());
        const QByteArray type = line.mid(7, 2);
        if (type == "02")
            segmentLines << QString(line);
        else if (type == "00") {
            QVERIFY2(line.startsWith(":10"), line.constData()); // whole 16-byte records only
            dataOffsets << QString(line.mid(3, 4));
        }
    }
    QCOMPARE(segmentLines, segments);
    QCOMPARE(dataOffsets.size(), int(size / 16));
    QCOMPARE(dataOffsets.first(), firstDataOffset);
    QCOMPARE(dataOffsets.last(), lastDataOffset);
    if (segments.size() > 1) // the next segment begins after 65536 bytes
        QCOMPARE(QString(fileLines[1 + 4096]), segments[1]);

    const QByteArray binary = ObjcopyBinary(FChosenFile);
    QCOMPARE(binary.size(), qsizetype(size));
    QVERIFY(binary == Bytes(zadirsim::ReadMemory(id, mem, first, size)));
}

void TestMenu::exportReadFailure() {
    zadirsim::ModuleId id = 0;
    auto w = MakeWindowWithModule(id);
    zadirsim::WriteMemory(id, zadirsim::Memory::Controller, 0x1000, Pattern(0x1000, 0x7000));
    zadirsim::DropAnswerTo(id, kReadDataCommand, 6);
    FChosenFile = FWork.filePath("failed export.hex");
    const int readsBefore = ReadCommandsSent(id);

    MenuAction(*w, "miExportControllerFirmware")->trigger();

    QCOMPARE(FSeen,
             QStringList({"SaveDialog1", "Error|Firmware export|Failed to export controller firmware!"}));
    QCOMPARE(ReadCommandsSent(id) - readsBefore, 6);
    QVERIFY(Control<QProgressBar>(*w, "pbUpdate")->isHidden());
    // The log keeps the reason.
    QVERIFY2(LogLines(*w).last().startsWith("Export of the controller firmware failed: read at 0x10A0: "),
             qPrintable(LogLines(*w).last()));
    const QByteArray text = ReadFile(FChosenFile);
    QCOMPARE(text.count('\n'), 11);
    QVERIFY(text.endsWith("\n:00000001FF\n"));
    // A well-formed partial file: the five reads that were answered, nothing else.
    QVERIFY(ObjcopyBinary(FChosenFile) ==
            Bytes(zadirsim::ReadMemory(id, zadirsim::Memory::Controller, 0x1000, 160)));
}

void TestMenu::exportCancelledOrNotWritable() {
    zadirsim::ModuleId id = 0;
    auto w = MakeWindowWithModule(id);
    const int readsBefore = ReadCommandsSent(id);

    // Cancelled, or accepted with no file chosen: nothing read, nothing shown.
    QAction* xmos = MenuAction(*w, "miExportXmosFirmware");
    xmos->trigger();
    FChosenFile = kAcceptNothing;
    xmos->trigger();
    QCOMPARE(FSeen, QStringList({"SaveDialog1", "SaveDialog1"}));

    // A file that cannot be created: no read and no progress bar, and the failure is reported.
    QVERIFY(WriteFile(FWork.filePath("plain file"), "x"));
    FChosenFile = FWork.filePath("plain file/export.hex");
    for (const QString words : {"DSP", "controller"}) {
        FSeen.clear();
        MenuAction(*w, words == "DSP" ? "miExportDspFirmware" : "miExportControllerFirmware")->trigger();
        QCOMPARE(FSeen, QStringList({"SaveDialog1",
                                     "Error|Firmware export|Failed to export " + words + " firmware!"}));
        QVERIFY2(LogLines(*w).last().startsWith("Export of the " + words +
                                                " firmware failed: " + FChosenFile + ": "),
                 qPrintable(LogLines(*w).last()));
    }
    QCOMPARE(ReadCommandsSent(id), readsBefore);
    QVERIFY(Control<QProgressBar>(*w, "pbUpdate")->isHidden());

    // Every read answered but the disk full: no success.
    if (QFileInfo::exists("/dev/full")) {
        CommandDelayMs = 0;
        FChosenFile = FWork.filePath("full.hex");
        QVERIFY(QFile::link("/dev/full", FChosenFile));
        FSeen.clear();
        MenuAction(*w, "miExportControllerFirmware")->trigger();
        QCOMPARE(FSeen,
                 QStringList({"SaveDialog1", "Error|Firmware export|Failed to export controller firmware!"}));
        QCOMPARE(ReadCommandsSent(id) - readsBefore, 896);
    }
}

// --- Import ---

void TestMenu::importFirmware_data() {
    QTest::addColumn<QString>("file"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("label"); // the database label that shows the import
    QTest::addColumn<QString>("version");
    const QString ok = "Information|Firmware import|";
    QTest::newRow("controller") << "Firmware C001.02.005.hex"
                                << ok + "Controller firmware imported, version: C001.02.005"
                                << "LblRemoteDbController"
                                << "C001.02.005";
    QTest::newRow("DSP") << "Firmware D002.10.045.hex" << ok + "DSP firmware imported, version: D002.10.045"
                         << "LblRemoteDbDSP"
                         << "D002.10.045";
    QTest::newRow("XMOS with suffix")
        << "My Build X001.00.007b.hex" << ok + "XMOS firmware imported, version: X001.00.007b"
        << "LblRemoteDbXMOS"
        << "X001.00.007b";
    QTest::newRow("PWM DAC controller")
        << "Firmware P001.00.001.hex" << ok + "PWMDAC Controller firmware imported, version: P001.00.001"
        << "LblRemotePWMDACPic"
        << "P001.00.001";
    QTest::newRow("PWM DAC DSP") << "Firmware W001.00.002.hex"
                                 << ok + "PWMDAC DSP firmware imported, version: W001.00.002"
                                 << "LblRemotePWMDACdsp"
                                 << "W001.00.002";
    QTest::newRow("bundle: no message") << "Firmware B002.00.000.hex" << QString() << QString() << QString();
    QTest::newRow("not a firmware name")
        << "firmware.hex"
        << "Error|Firmware import|Unable to import file (not a valid firmware-file)!\n"
           "the name \"firmware.hex\" does not give a version: it must be a prefix, a blank, a version such "
           "as C001.02.003 and \".hex\""
        << QString() << QString();
    QTest::newRow("image cut at a line end")
        << "Firmware C001.02.009.hex"
        << "Error|Firmware import|Unable to import file (not a valid firmware-file)!\n"
           "file ends at line 1 without an end-of-file record"
        << QString() << QString();
    QTest::newRow("cancelled") << QString() << QString() << QString() << QString();
}

namespace {
// A small valid image in the memory of the target that the file name gives.
QByteArray ImportImage(const QString& file) {
    if (file.contains("C001.02.009"))
        return ":10100000000102030405060708090A0B0C0D0E0F68\n";
    if (file.contains(" C0"))
        return ":10100000000102030405060708090A0B0C0D0E0F68\n:10101000000102030405060708090A0B0C0D0E0F58\n"
               ":00000001FF\n";
    if (file.contains(" D0"))
        return ":020000040001F9\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    return ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
}
} // namespace

void TestMenu::importFirmware() {
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, label);
    QFETCH(QString, version);
    // Offline: the server database is unavailable, so the force-local item is disabled.
    auto w = MakeWindow();
    QAction* forceLocal = MenuAction(*w, "miForceLocalDatabase");
    QVERIFY(!forceLocal->isEnabled());
    QVERIFY(!forceLocal->isChecked());
    if (!file.isEmpty()) {
        FChosenFile = FWork.filePath("import/" + file);
        QVERIFY(WriteFile(FChosenFile, ImportImage(file)));
    }

    MenuAction(*w, "miImport")->trigger();

    QStringList expected = {"OpenDialog1"};
    if (!message.isEmpty())
        expected << message;
    QCOMPARE(FSeen, expected);
    // Any chosen file switches to the local database, even through a disabled item.
    QCOMPARE(forceLocal->isChecked(), !file.isEmpty());
    if (!label.isEmpty()) {
        QCOMPARE(Control<QLabel>(*w, qPrintable(label))->text(), version);
        QCOMPARE(Control<QLabel>(*w, "LblOriginFirmwareUpdate")->text(), QString("local database (offline)"));
        QVERIFY(QFileInfo::exists(NoModelFolder() + file));
        QVERIFY(ReadFile(NoModelFolder() + "vendreldigin.vdl").contains("Version=" + version.toLatin1()));
    }
}

// --- Save log ---

void TestMenu::saveLog_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("savedAs"); // empty: nothing may be written or logged
    QTest::addColumn<QString>("logLine");
    QTest::newRow("new file") << "saved.txt" << false << 0 << "saved.txt"
                              << "Logfile saved to ";
    QTest::newRow("default extension") << "saved" << false << 0 << "saved.txt"
                                       << "Logfile saved to ";
    QTest::newRow("existing, Yes") << "old.txt" << true << mrYes << "old.txt"
                                   << "Logfile saved to ";
    QTest::newRow("existing, No") << "old.txt" << true << mrNo << QString() << QString();
    QTest::newRow("existing, Cancel") << "old.txt" << true << mrCancel << QString() << QString();
    QTest::newRow("folder missing") << "missing/saved.txt" << false << 0 << QString() << "Failed to save log";
}

void TestMenu::saveLog() {
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(QString, savedAs);
    QFETCH(QString, logLine);
    auto w = MakeWindow();
    // A line in the log: a sync without a server fails.
    MenuAction(*w, "miSync")->trigger();
    QCOMPARE(LogLines(*w).last(), QString("Failed to sync local update database"));
    const QString folder = FWork.filePath("logs");
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    FChosenFile = folder + "/" + name;
    if (exists)
        QVERIFY(WriteFile(FChosenFile, "old content"));
    FConfirmation = answer;
    const QString programLog = DocumentsVendrel() + "vendrellog.txt";
    const QByteArray logBefore = ReadFile(programLog);
    const QStringList windowBefore = LogLines(*w);

    MenuAction(*w, "miSaveLog")->trigger();

    QStringList expected = {"SaveDialog1"};
    if (exists)
        expected << "Confirmation|Save log|Logfile exists. Do you want to overwrite it?";
    QCOMPARE(FSeen, expected);
    QCOMPARE(FSaveFilters, QStringList({"Logfiles (*.txt)", "All files (*.*)"}));
    if (savedAs.isEmpty() && logLine.isEmpty()) {
        QCOMPARE(ReadFile(FChosenFile), QByteArray("old content"));
        QCOMPARE(LogLines(*w), windowBefore);
        QCOMPARE(ReadFile(programLog), logBefore);
        return;
    }
    if (savedAs.isEmpty()) {
        QCOMPARE(LogLines(*w).last(), logLine);
        QVERIFY(!QFileInfo::exists(FChosenFile));
        return;
    }
    const QString path = folder + "/" + savedAs;
    QCOMPARE(LogLines(*w).last(), logLine + path);
    QCOMPARE(ReadFile(path), logBefore);
    QVERIFY(logBefore.contains(">> Failed to sync local update database"));
}

// --- Sync and force local ---

void TestMenu::sync_data() {
    QTest::addColumn<bool>("serveDatabase");
    QTest::addColumn<QStringList>("serveImages");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("synced") << true << kRemoteImages << "Local update database synced with web database";
    QTest::newRow("no server database") << false << kRemoteImages << "Failed to sync local update database";
    QTest::newRow("image missing") << true << kRemoteImages.mid(0, 1)
                                   << "Failed to sync local update database";
}

void TestMenu::sync() {
    QFETCH(bool, serveDatabase);
    QFETCH(QStringList, serveImages);
    QFETCH(QString, logLine);
    auto w = MakeWindow(true);
    const QString local = NoModelFolder() + "vendreldigin.vdl";
    QVERIFY(WriteFile(local, kLocalDatabase));
    if (serveDatabase)
        QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    for (const QString& image : serveImages)
        QVERIFY(WriteFile(ServerFolder() + image, ImportImage(image)));
    const bool synced = logLine.startsWith("Local");

    MenuAction(*w, "miSync")->trigger();

    QCOMPARE(LogLines(*w).last(), logLine);
    QCOMPARE(FSeen, QStringList());
    QCOMPARE(ReadFile(local), synced ? kRemoteDatabase : kLocalDatabase);
    if (synced)
        for (const QString& image : kRemoteImages)
            QCOMPARE(ReadFile(NoModelFolder() + image), ReadFile(ServerFolder() + image));
}

void TestMenu::syncTransferBreaks() {
    auto w = MakeWindow(true);
    const QString local = NoModelFolder() + "vendreldigin.vdl";
    QVERIFY(WriteFile(local, kLocalDatabase));
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    for (const QString& image : kRemoteImages)
        QVERIFY(WriteFile(ServerFolder() + image, ImportImage(image) + QByteArray(4000, '\n')));
    FServer.SetControl(QJsonObject{{"break", QJsonObject{{"/ZadIr/" + kRemoteImages[1], 100}}}});

    // The database's error must not leave the handler.
    MenuAction(*w, "miSync")->trigger();

    QCOMPARE(FSeen.size(), 1);
    QVERIFY2(FSeen.first().startsWith("Error|Sync local with web|"), qPrintable(FSeen.first()));
    const QString reason = FSeen.first().section('|', 2);
    QVERIFY(!reason.isEmpty());
    QVERIFY(LogLines(*w).contains("Failed to sync local update database"));
    QCOMPARE(LogLines(*w).last(), reason);
    QCOMPARE(ReadFile(local), kLocalDatabase);
}

void TestMenu::forceLocal() {
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    QVERIFY(WriteFile(NoModelFolder() + "vendreldigin.vdl", kLocalDatabase));
    auto w = MakeWindow(true);
    // The idle check has read both sides.
    QAction* forceLocal = MenuAction(*w, "miForceLocalDatabase");
    QTRY_VERIFY(forceLocal->isEnabled());

    const QList<QPair<QString, QString>> expected = {
        {"local database (forced offline)", "C001.02.003"},
        {"Vendrel database (online)", "C001.02.004"},
        {"local database (forced offline)", "C001.02.003"},
    };
    for (const auto& [origin, controller] : expected) {
        forceLocal->trigger();
        QCOMPARE(forceLocal->isChecked(), origin.startsWith("local"));
        QCOMPARE(Control<QLabel>(*w, "LblOriginFirmwareUpdate")->text(), origin);
        QCOMPARE(Control<QLabel>(*w, "LblRemoteDbController")->text(), controller);
    }
    QCOMPARE(FSeen, QStringList());
}

// --- Help, About, Exit ---

void TestMenu::help_data() {
    QTest::addColumn<QString>("helpFolder"); // below documents/Vendrel; empty: no help document
    QTest::addColumn<bool>("link");          // the document is a link to a file elsewhere
    QTest::addColumn<bool>("opened");
    QTest::newRow("current model's folder") << "ZadIr" << false << true;
    QTest::newRow("no help document") << QString() << false << false;
    QTest::newRow("another model's folder only") << "Pelvar/ZadIr" << false << false;
    QTest::newRow("a link in the folder") << "ZadIr" << true << false;
}

void TestMenu::help() {
    QFETCH(QString, helpFolder);
    QFETCH(bool, link);
    QFETCH(bool, opened);
    auto w = MakeWindow(); // no module: the model is still unknown
    const QString help = DocumentsVendrel() + helpFolder + "/help.pdf";
    const QString elsewhere = DocumentsVendrel() + "../elsewhere.pdf";
    if (link) {
        QVERIFY(WriteFile(elsewhere, "%PDF-1.4"));
        QVERIFY(QFile::link(QFileInfo(elsewhere).absoluteFilePath(), help));
    } else if (!helpFolder.isEmpty()) {
        QVERIFY(WriteFile(help, "%PDF-1.4"));
    }

    MenuAction(*w, "miHelp")->trigger();

    QCOMPARE(FOpened, opened ? QStringList{QUrl::fromLocalFile(QFileInfo(help).absoluteFilePath()).toString()}
                             : QStringList{});
    QCOMPARE(FSeen, QStringList());
    if (link)
        QCOMPARE(
            LogLines(*w).last().toStdString(),
            (QFileInfo(help).absoluteFilePath() + " is a symbolic link, not a file of the updater: refused")
                .toStdString());
}

void TestMenu::about_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("notice");
    QTest::newRow("newer on the server") << true << "Version 2.100 is now available!";
    QTest::newRow("no server") << false << QString();
}

void TestMenu::about() {
    QFETCH(bool, online);
    QFETCH(QString, notice);
    QByteArray database = kRemoteDatabase;
    database.replace("Version=2.017", "Version=2.1");
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", database));
    auto w = MakeWindow(online);
    FSeen.clear(); // the start-up's own notice of a newer updater is not ours

    MenuAction(*w, "miAbout")->trigger();

    QCOMPARE(FSeen, QStringList({"About|Software version 2.017|" + notice}));
    // The window lived for the one call only.
    QVERIFY(w->findChildren<TAboutForm*>().isEmpty());
}

void TestMenu::exitCommand() {
    auto w = MakeWindow();
    QVERIFY(w->isVisible());
    MenuAction(*w, "miExit")->trigger();
    QVERIFY(!w->isVisible());
}

ZADIR_WINDOW_TEST_MAIN(TestMenu)
#include "test_menu.moc"
