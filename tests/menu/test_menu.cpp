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
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The command code counted below to prove how many reads went to the simulated module, and the
// code whose answer exportReadFailure() drops.
constexpr uint8_t kReadDataCommand = 0x07;
// A loopback address: the offline tests get their failure without any request leaving the machine.
// It ends with a slash because folder and file names are appended directly, as in the expected
// text of offlineReasonLoggedOnce().
const QString kOffline = QStringLiteral("https://127.0.0.1:9/");
// The file dialog is accepted without a file chosen.
const QString kAcceptNothing = QStringLiteral("<nothing>");

// Counts over everything the simulator has recorded for this module, so a single number says
// little. Tests take the count before and after a command and compare the difference.
int ReadCommandsSent(zadirsim::ModuleId Id) {
    const std::vector<uint8_t> Codes = zadirsim::ReceivedCommands(Id);
    return int(std::count(Codes.begin(), Codes.end(), kReadDataCommand));
}

// Bytes that differ from address to address and from block to block.
std::vector<uint8_t> Pattern(uint32_t First, size_t Size) {
    std::vector<uint8_t> Bytes(Size);
    for (size_t I = 0; I < Size; ++I) {
        const uint32_t A = First + uint32_t(I);
        // Multiplication binds before ^, so the last term is (A >> 16) * 31. It keeps 64 KiB
        // blocks apart: address 0x10000 gives 0x00 ^ 0x00 ^ 0x1F = 0x1F, address 0x20000 gives
        // 0x3E. Within 256 successive addresses A * 7 repeats no low byte, so a block read twice
        // or stored in the wrong place shows up in the comparison.
        Bytes[I] = uint8_t((A * 7) ^ (A >> 8) ^ (A >> 16) * 31);
    }
    return Bytes;
}

// binutils reads the Intel HEX back; an empty result means it refused the file.
QByteArray ObjcopyBinary(const QString& HexFile) {
    // The output lies beside the hex file. An older one is removed first, so that a run that
    // writes nothing cannot pass off the previous result as its own.
    const QString Binary = HexFile + ".bin";
    QFile::remove(Binary);
    QProcess Objcopy;
    Objcopy.start("objcopy", {"-I", "ihex", "-O", "binary", HexFile, Binary});
    // waitForFinished() also returns false when the program could not be started. The exit status
    // is looked at before the exit code because the code means nothing after a crash.
    if (!Objcopy.waitForFinished(60000) || Objcopy.exitStatus() != QProcess::NormalExit ||
        Objcopy.exitCode() != 0) {
        qWarning() << "objcopy:" << Objcopy.errorString() << Objcopy.readAllStandardError();
        return QByteArray();
    }
    return ReadFile(Binary);
}

// Makes a deep copy, so the vector may be a temporary, as it is in exports().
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

// The local side before a sync. Tests compare the file with this text byte for byte to prove that
// a failed sync left it alone, so it must differ from kRemoteDatabase.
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

// The names follow from kRemoteDatabase: prefix, a blank, version, ".hex". The order matters:
// sync_data() serves only the first entry to leave out the DSP image, and syncTransferBreaks()
// breaks the transfer of entry 1.
const QStringList kRemoteImages = {"Firmware C001.02.004.hex", "Firmware D002.10.045.hex"};

} // namespace

// Each test builds a real main window, sets what the next dialogs shall answer, triggers a menu
// action and then compares files, labels, log lines and the dialogs seen. Dialogs do not wait for
// a user: the responder set in init() passes them to Answer(), which notes them in FSeen and
// replies from FChosenFile and FConfirmation. These members must therefore be set before the
// action is triggered. init() and cleanup() run around every test and every data row, so no
// answer, database folder or plugged module carries over.
class TestMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void exports_data();
    void exports();
    void exportReadFailure_data();
    void exportReadFailure();
    void exportCancelledOrNotWritable();
    void importFirmware_data();
    void importFirmware();
    void saveLog_data();
    void saveLog();
    void sync_data();
    void sync();
    void syncTransferBreaks();
    void offlineReasonLoggedOnce();
    void syncWhileDatabaseReplaced();
    void syncSupersededSaysSo();
    void caProblemWithModuleAtStart();
    void forceLocal();
    void help_data();
    void help();
    void about_data();
    void about();
    void exitCommand();
    void fileDialogFolders();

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
    // The folder the server is asked for while no module is attached. FServerRoot is filled in
    // initTestCase(), so the path is of use only after that.
    QString ServerFolder() const { return FServerRoot + "/ZadIr/"; }

    // Dialogs seen, one line each: "caption|title|text" for messages, the
    // dialog's objectName for file dialogs, "About|..." for the About window.
    QStringList FSeen;
    QString FChosenFile; // empty: the file dialog is cancelled
    // Returned only for messages that show a No button; Answer() replies mrYes to the others
    // whatever stands here.
    int FConfirmation = mrYes;
    // Filters and suffix of the last save dialog, copied while the dialog is being answered, so
    // that tests can check them after the command has returned.
    QStringList FSaveFilters;
    QString FSaveSuffix;
    // The addresses handed to the URL opener, noted even when FViewerOpens makes the opener report
    // failure.
    QStringList FOpened;
    // Whether a program takes what is opened.
    bool FViewerOpens = true;

    // One folder for the whole run: files of an earlier test or data row are still in it. Tests
    // that need a clean place remove or replace their files themselves.
    QTemporaryDir FWork;
    TLocalUpdateServer FUpdateServer;
    // A reference into FUpdateServer, so it must stay declared after it: members are initialised
    // in the order of their declaration.
    THttpsTestServer& FServer = FUpdateServer.Server();
    QString FServerRoot;
};

// When a check fails here, Qt Test runs none of the test functions, so they may rely on a running
// server and a valid work folder.
void TestMenu::initTestCase() {
    QVERIFY(FWork.isValid());
    const QString Error = FUpdateServer.Start(FWork.path());
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    FServerRoot = FUpdateServer.Root();
}

void TestMenu::cleanupTestCase() {
    FServer.Stop();
}

// Runs before every test function and again before each data row. Removing the database folders
// also matters to MakeWindow(), which takes the appearance of the database file as the sign that
// the start-up check is over; a file left by an earlier test would end that wait too soon.
void TestMenu::init() {
    zadirsim::Reset();
    FSeen.clear();
    FChosenFile.clear();
    FConfirmation = mrYes;
    FSaveFilters.clear();
    FSaveSuffix.clear();
    FOpened.clear();
    FViewerOpens = true;
    SetDialogResponder([this](QDialog& d) { return Answer(d); });
    SetUrlOpener([this](const QUrl& url) {
        FOpened << url.toString();
        return FViewerOpens;
    });
    // The empty object replaces the control of the test before, so that a "drip" or "break" set
    // there does not slow or cut the transfers of this one.
    FServer.SetControl(QJsonObject());
    // Leaves an empty ZadIr folder on the server. Until a test writes a database there, a request
    // for it gets HTTP 404, which the row "no server database" of sync() counts on.
    QDir(FServerRoot).removeRecursively();
    QVERIFY(QDir().mkpath(ServerFolder()));
    // Each test starts with no database folder of any model.
    for (const char* Model : {"ZadIr", "Pelvar", "Durnic"})
        QDir(DocumentsVendrel() + Model).removeRecursively();
}

void TestMenu::cleanup() {
    // The responders hold references: init() captures this, and fileDialogFolders() captures local
    // variables that are gone by now. They must not outlive the test.
    SetDialogResponder({});
    SetUrlOpener({});
    // Some tests set this global delay to 0; the next test shall start with the normal pause
    // again.
    CommandDelayMs = DefaultUsbDelayMs;
    zadirsim::Reset();
}

QString TestMenu::DocumentsVendrel() const {
    // The result ends with a slash, and callers append names directly: "Pelvar" gives the path
    // that syncWhileDatabaseReplaced() blocks.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Vendrel") +
           "/";
}

// Takes the place of the user for every dialog: it notes the dialog in FSeen and returns the
// result the dialog is to end with. Because each one adds exactly one line, comparing FSeen with a
// full list also proves that no further dialog appeared.
int TestMenu::Answer(QDialog& Dialog) {
    if (auto* Files = qobject_cast<QFileDialog*>(&Dialog)) {
        FSeen << Files->objectName();
        // Only the save dialog's filters are kept. It is recognised as the child named
        // "SaveDialog1" of its own parent, so file dialogs must have a parent here.
        if (Files == Files->parent()->findChild<QFileDialog*>("SaveDialog1")) {
            FSaveFilters = Files->nameFilters();
            FSaveSuffix = Files->defaultSuffix();
        }
        // Three cases: an empty name cancels, kAcceptNothing accepts without selecting a file, and
        // any other name is selected and accepted. The markers are tested before selectFile(), so
        // the text "<nothing>" never reaches the dialog as a file name.
        if (FChosenFile.isEmpty())
            return QDialog::Rejected;
        if (FChosenFile != kAcceptNothing)
            Files->selectFile(FChosenFile);
        return QDialog::Accepted;
    }
    if (auto* Message = qobject_cast<TFrmMessageDialog*>(&Dialog)) {
        FSeen << Message->windowTitle() + "|" + Message->lblTitle->text() + "|" + Message->LblInfo->text();
        // A hidden No button means a plain message, answered with mrYes. isHidden() looks at the
        // button itself, while !isVisible() would also be true if the dialog is not on the screen.
        return Message->bNo->isHidden() ? mrYes : FConfirmation;
    }
    if (auto* About = qobject_cast<TAboutForm*>(&Dialog)) {
        // The notice counts only when its label is shown. Without one the line ends in an empty
        // field, as in "About|Software version 2.017|", which lets about() check both cases with
        // one comparison.
        FSeen << "About|" + About->lblSoftwareVersion->text() + "|" +
                     (About->LblNewVersionAvailable->isHidden() ? QString()
                                                                : About->LblNewVersionAvailable->text());
        return mrClose;
    }
    // A dialog no test expects is closed rather than left waiting, and the line it leaves in FSeen
    // makes the comparison of the dialogs fail with its name.
    FSeen << "unexpected " + Dialog.objectName();
    return QDialog::Rejected;
}

std::unique_ptr<TfrmMain> TestMenu::MakeWindow(bool Online, const QString& ModelFolder) {
    // Set before the window is built, because the start-up check already asks this address.
    qputenv("VENDREL_UPDATE_URL", (Online ? FServer.BaseUrl() : kOffline).toUtf8());
    auto W = std::make_unique<TfrmMain>(QStringList{});
    W->show();
    // The check is over before a command runs: it waits with events processed, so the test sees
    // its file only once it has returned.
    const QString Database = DocumentsVendrel() + ModelFolder + "vendreldigin.vdl";
    // qWaitFor() runs the event loop, without which the check would not start. ModelFolder must be
    // the folder of the model really attached; with another one the whole 10 seconds pass. A
    // timeout only warns and the window is returned all the same, so the test goes on to its own
    // checks.
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(Database); }, 10000))
        qWarning("the start-up's database check did not come");
    return W;
}

std::unique_ptr<TfrmMain> TestMenu::MakeWindowWithModule(zadirsim::ModuleId& Id) {
    // Plugged before the window exists, so the module is found at start and the database appears
    // in the model's own folder rather than in "ZadIr/".
    Id = zadirsim::Plug();
    auto W = MakeWindow(false, "Pelvar/ZadIr/");
    if (!QTest::qWaitFor([&] { return ModuleShown(*W); }, 5000))
        qWarning("the module did not attach");
    // Read the versions now instead of at the end of the countdown, so no read
    // of the countdown falls into a command under test.
    EndCountdown(*W);
    return W;
}

// --- Export ---

void TestMenu::exports_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("memory");
    QTest::addColumn<uint32_t>("first");
    QTest::addColumn<uint32_t>("size");
    QTest::addColumn<QString>("progressRow");
    // Expected records: one per 16 bytes, one per segment and the end record. The controller's
    // 0x7000 bytes give 28672 / 16 = 1792 data records, and with the end record 1793.
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("segments");
    QTest::addColumn<QString>("firstDataOffset");
    QTest::addColumn<QString>("lastDataOffset");
    // The pause before each command. The two external flash rows use 0, since 0x70000 bytes at 32
    // per read already mean 14336 commands.
    QTest::addColumn<int>("delayMs");
    // The controller keeps the production pause before each command.
    QTest::newRow("controller") << "miExportControllerFirmware"
                                << "controller" << int(zadirsim::Memory::Controller) << 0x1000u << 0x7000u
                                << "LblRemoteDbController" << 1793
                                << ":10100000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0" << QStringList{} << "1000"
                                << "7FF0" << int(DefaultUsbDelayMs);
    // The range starts at 0x10000, beyond a 16-bit record address, so a segment record comes
    // first. In ":020000021000EC" type 02 carries the value 0x1000, and 0x1000 * 16 = 0x10000. The
    // checksum makes the bytes add up to zero: 02 + 02 + 10 = 0x14, and 0x100 - 0x14 = 0xEC. Seven
    // blocks of 64 KiB need seven such records.
    QTest::newRow("DSP") << "miExportDspFirmware"
                         << "DSP" << int(zadirsim::Memory::ExternalFlash) << 0x10000u << 0x70000u
                         << "LblRemoteDbDSP" << 28672 + 7 + 1 << ":020000021000EC"
                         << QStringList{":020000021000EC", ":020000022000DC", ":020000023000CC",
                                        ":020000024000BC", ":020000025000AC", ":0200000260009C",
                                        ":0200000270008C"}
                         << "0000"
                         << "FFF0" << 0;
    // The range ends at 0xFFFF, so every offset fits into 16 bits and no segment record is
    // expected: 65536 / 16 = 4096 data records and the end record make 4097 lines.
    QTest::newRow("XMOS") << "miExportXmosFirmware"
                          << "XMOS" << int(zadirsim::Memory::ExternalFlash) << 0x0000u << 0x10000u
                          << "LblRemoteDbXMOS" << 4097 << QString() << QStringList{} << "0000"
                          << "FFF0" << 0;
}

// Fills the simulated memory with a known pattern, exports it through the menu and judges the file
// twice: record by record against the row's values, then through objcopy against the memory
// itself. The second way does not depend on this test's own reading of the format.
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

    zadirsim::ModuleId Id = 0;
    auto W = MakeWindowWithModule(Id);
    QVERIFY(ModuleShown(*W));
    const auto Mem = zadirsim::Memory(memory);
    std::vector<uint8_t> Content = Pattern(first, size);
    // Only the controller row starts at 0x1000. Sixteen bytes of 0xFF make its first record fixed
    // text: 10 + 10 + 16 * FF = 0x1010, low byte 0x10, so the checksum is F0.
    if (first == 0x1000)
        std::fill_n(Content.begin(), 16, uint8_t(0xFF)); // the known record of the format's description
    zadirsim::WriteMemory(Id, Mem, first, Content);
    // A stale file of the same name is replaced, not appended to.
    FChosenFile = FWork.filePath(words + " export.hex");
    // 300000 bytes are more than the controller export needs: 1792 lines of 44 characters and 12
    // for the end record, 78860 in all. Writing over the old file without cutting it would leave x
    // characters behind the end record.
    QVERIFY(WriteFile(FChosenFile, QByteArray(300000, 'x')));
    // Set only after the window is up, so attaching the module and reading its versions still ran
    // with the normal pause.
    CommandDelayMs = uint32_t(delayMs);

    const int ReadsBefore = ReadCommandsSent(Id);
    auto* Item = W->findChild<QAction*>(action);
    // trigger() does nothing on a disabled action, so this check keeps a disabled item from
    // looking like a failed export.
    QVERIFY(Item && Item->isEnabled());
    Item->trigger();

    QCOMPARE(FSeen, QStringList({"SaveDialog1", "Information|Firmware export|The " + words +
                                                    " firmware is exported to:\n" + FChosenFile}));
    QCOMPARE(FSaveFilters, QStringList({"Firmwarefiles (*.hex)", "All files (*.*)"}));
    QCOMPARE(FSaveSuffix, QString("hex"));
    const auto* Bar = Control<QProgressBar>(*W, "pbUpdate");
    QVERIFY(Bar->isHidden());
    // The bar takes the row of the label that belongs to the exported target; equal y positions
    // prove the right row was chosen.
    QCOMPARE(Bar->y(), Control<QLabel>(*W, qPrintable(progressRow))->y());
    QCOMPARE(Bar->value(), int(first + size - 1)); // full: the last address
    // Each read fetches 32 bytes: 0x7000 / 32 = 896 commands for the controller. An exact match
    // also rules out repeated reads.
    QCOMPARE(ReadCommandsSent(Id) - ReadsBefore, int(size / 32));

    const QByteArray Text = ReadFile(FChosenFile);
    QVERIFY(!Text.contains('\r'));
    QVERIFY(Text.endsWith("\n:00000001FF\n"));
    // trimmed() drops the final line end, which would otherwise add an empty last element and
    // spoil the line count.
    const QList<QByteArray> FileLines = Text.trimmed().split('\n');
    QCOMPARE(FileLines.size(), lines);
    if (!firstLine.isEmpty())
        QCOMPARE(QString(FileLines.first()), firstLine);
    const QRegularExpression Record("^:([0-9A-F]{2})+$");
    QStringList SegmentLines, DataOffsets;
    for (const QByteArray& Line : FileLines) {
        QVERIFY2(Record.match(QString(Line)).hasMatch(), Line.constData());
        // A record is a colon, two digits of length, four of address, then the type, so the type
        // starts at index 7 and the address at index 3.
        const QByteArray Type = Line.mid(7, 2);
        if (Type == "02")
            SegmentLines << QString(Line);
        else if (Type == "00") {
            QVERIFY2(Line.startsWith(":10"), Line.constData()); // whole 16-byte records only
            DataOffsets << QString(Line.mid(3, 4));
        }
    }
    QCOMPARE(SegmentLines, segments);
    // Together with the line count this leaves room for no other record: for the DSP, 28672 data
    // records and 7 segment records out of 28680 lines leave just the end record.
    QCOMPARE(DataOffsets.size(), int(size / 16));
    QCOMPARE(DataOffsets.first(), firstDataOffset);
    QCOMPARE(DataOffsets.last(), lastDataOffset);
    if (segments.size() > 1) // the next segment begins after 65536 bytes
        QCOMPARE(QString(FileLines[1 + 4096]), segments[1]);

    const QByteArray Binary = ObjcopyBinary(FChosenFile);
    // objcopy starts a binary at the lowest address used, not at address 0, so the size is that of
    // the range alone. A gap or a stray record at another address would change it.
    QCOMPARE(Binary.size(), qsizetype(size));
    QVERIFY(Binary == Bytes(zadirsim::ReadMemory(Id, Mem, first, size)));
}

// A read that fails half way: no file that looks whole is left, and a file that was there before
// is kept as it was.
void TestMenu::exportReadFailure_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("existing file") << true;
}

void TestMenu::exportReadFailure() {
    QFETCH(bool, existing);
    zadirsim::ModuleId Id = 0;
    auto W = MakeWindowWithModule(Id);
    zadirsim::WriteMemory(Id, zadirsim::Memory::Controller, 0x1000, Pattern(0x1000, 0x7000));
    // The sixth read of the export stays unanswered. Reads step by 32 bytes from 0x1000, so it is
    // the one at 0x1000 + 5 * 32 = 0x10A0, the address the log line must name.
    zadirsim::DropAnswerTo(Id, kReadDataCommand, 6);
    FChosenFile = FWork.filePath("failed export.hex");
    const QByteArray Old = ":0400000001020304F2\n:00000001FF\n";
    if (existing)
        QVERIFY(WriteFile(FChosenFile, Old));
    const int ReadsBefore = ReadCommandsSent(Id);

    MenuAction(*W, "miExportControllerFirmware")->trigger();

    QCOMPARE(FSeen,
             QStringList({"SaveDialog1", "Error|Firmware export|Failed to export controller firmware!"}));
    // Exactly six commands: the export stops at the first failure and does not ask again.
    QCOMPARE(ReadCommandsSent(Id) - ReadsBefore, 6);
    QVERIFY(Control<QProgressBar>(*W, "pbUpdate")->isHidden());
    // The log keeps the reason.
    QVERIFY2(LogLines(*W).last().startsWith("Export of the controller firmware failed: read at 0x10A0: "),
             qPrintable(LogLines(*W).last()));
    if (existing)
        QCOMPARE(ReadFile(FChosenFile), Old);
    else
        QVERIFY(!QFileInfo::exists(FChosenFile));
    // Nothing half written is left beside it either.
    QCOMPARE(QDir(FWork.path()).entryList(QDir::Files | QDir::Hidden).filter(".new").size(), 0);
}

// Goes from the earliest end to the latest: no destination chosen, a destination refused before
// the first read, and a write that fails although every read was answered. One count taken at the
// start serves all three parts.
void TestMenu::exportCancelledOrNotWritable() {
    zadirsim::ModuleId Id = 0;
    auto W = MakeWindowWithModule(Id);
    const int ReadsBefore = ReadCommandsSent(Id);

    // Cancelled, or accepted with no file chosen: nothing read, nothing shown.
    QAction* Xmos = MenuAction(*W, "miExportXmosFirmware");
    Xmos->trigger();
    FChosenFile = kAcceptNothing;
    Xmos->trigger();
    QCOMPARE(FSeen, QStringList({"SaveDialog1", "SaveDialog1"}));

    // A file that cannot be created, a FIFO, a device (a folder the file dialog never gives): no read
    // and no progress bar, and the failure is reported with the destination's name.
    QVERIFY(WriteFile(FWork.filePath("plain file"), "x"));
    // Opening a FIFO for writing blocks until somebody reads from it. Nobody does here, so a
    // program that simply opened this destination would hang.
    QCOMPARE(mkfifo(QFile::encodeName(FWork.filePath("a fifo.hex")).constData(), 0600), 0);
    QStringList Destinations{FWork.filePath("plain file/export.hex"), FWork.filePath("a fifo.hex")};
    // This device refuses every write for lack of space. Not every system has it, hence the test
    // for it; the link gives it a name in the work folder ending in .hex.
    if (QFileInfo::exists("/dev/full")) {
        QVERIFY(QFile::link("/dev/full", FWork.filePath("full.hex")));
        Destinations << FWork.filePath("full.hex");
    }
    for (const QString& Destination : Destinations)
        for (const QString Words : {"DSP", "controller"}) {
            FChosenFile = Destination;
            FSeen.clear();
            MenuAction(*W, Words == "DSP" ? "miExportDspFirmware" : "miExportControllerFirmware")->trigger();
            QCOMPARE(FSeen, QStringList({"SaveDialog1",
                                         "Error|Firmware export|Failed to export " + Words + " firmware!"}));
            QVERIFY2(LogLines(*W).last().startsWith("Export of the " + Words +
                                                    " firmware failed: " + FChosenFile + ": "),
                     qPrintable(LogLines(*W).last()));
        }
    QCOMPARE(ReadCommandsSent(Id), ReadsBefore);
    QVERIFY(Control<QProgressBar>(*W, "pbUpdate")->isHidden());
    // The refused FIFO is still in place, neither removed nor replaced by a file.
    QVERIFY(QFileInfo(FWork.filePath("a fifo.hex")).exists());

    // Every read answered but the file cannot be written whole: no success, and no file.
    CommandDelayMs = 0;
    FChosenFile = FWork.filePath("too large.hex");
    rlimit Old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Small = Old;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user may
    // raise the soft one again afterwards.
    Small.rlim_cur = 4096;
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // the write fails with an error instead, and that is the case under test. It must be ignored
    // before the limit takes effect.
    const auto Signal = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &Small), 0);
    FSeen.clear();
    MenuAction(*W, "miExportControllerFirmware")->trigger();
    // Limit and signal are put back before the first check, because a failing QCOMPARE leaves the
    // function and the tests after it would run with files cut at 4096 bytes.
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, Signal);
    QCOMPARE(FSeen,
             QStringList({"SaveDialog1", "Error|Firmware export|Failed to export controller firmware!"}));
    // All 0x7000 / 32 = 896 reads went out, so the failure comes from writing: the file would need
    // 78860 bytes and 4096 are allowed.
    QCOMPARE(ReadCommandsSent(Id) - ReadsBefore, 896);
    QVERIFY(!QFileInfo::exists(FChosenFile));
}

// The letter that starts the version selects the target: C controller, D DSP, X XMOS, P and W the
// two of the PWM DAC, B a bundle. Each target has its own label in the window.
void TestMenu::importFirmware_data() {
    QTest::addColumn<QString>("file"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("label"); // the database label that shows the import
    QTest::addColumn<QString>("version");
    const QString Ok = "Information|Firmware import|";
    QTest::newRow("controller") << "Firmware C001.02.005.hex"
                                << Ok + "Controller firmware imported, version: C001.02.005"
                                << "LblRemoteDbController"
                                << "C001.02.005";
    QTest::newRow("DSP") << "Firmware D002.10.045.hex" << Ok + "DSP firmware imported, version: D002.10.045"
                         << "LblRemoteDbDSP"
                         << "D002.10.045";
    // The prefix itself contains a blank and the version ends in a letter, so the name cannot
    // simply be split at its first blank.
    QTest::newRow("XMOS with suffix")
        << "My Build X001.00.007b.hex" << Ok + "XMOS firmware imported, version: X001.00.007b"
        << "LblRemoteDbXMOS"
        << "X001.00.007b";
    QTest::newRow("PWM DAC controller")
        << "Firmware P001.00.001.hex" << Ok + "PWMDAC Controller firmware imported, version: P001.00.001"
        << "LblRemotePWMDACPic"
        << "P001.00.001";
    QTest::newRow("PWM DAC DSP") << "Firmware W001.00.002.hex"
                                 << Ok + "PWMDAC DSP firmware imported, version: W001.00.002"
                                 << "LblRemotePWMDACdsp"
                                 << "W001.00.002";
    QTest::newRow("bundle: no message") << "Firmware B002.00.000.hex" << QString() << QString() << QString();
    QTest::newRow("not a firmware name")
        << "firmware.hex"
        << "Error|Firmware import|Unable to import file (not a valid firmware-file)!\n"
           "the name \"firmware.hex\" does not give a version: it must be a prefix, a blank, a version such "
           "as C001.02.003 and \".hex\""
        << QString() << QString();
    // The name is valid but ImportImage() gives this version a single data record and no end
    // record, so the refusal must come from the content.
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
    // Must come before the test for " C0", which this name matches as well.
    if (file.contains("C001.02.009"))
        return ":10100000000102030405060708090A0B0C0D0E0F68\n";
    // The blank before the letter ties the match to the version rather than the prefix. The two
    // records lie at 0x1000 and 0x1010, the start of the controller range that exports() reads.
    if (file.contains(" C0"))
        return ":10100000000102030405060708090A0B0C0D0E0F68\n:10101000000102030405060708090A0B0C0D0E0F58\n"
               ":00000001FF\n";
    // The type 04 record sets the upper 16 address bits to 0x0001, so the data lies at 0x10000,
    // where the DSP range starts. The export writes type 02 records for the same purpose, so
    // import is tried with the other form.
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
    auto W = MakeWindow();
    // The action is looked at before the import to show that it starts disabled and unchecked; the
    // change checked further down is then the work of the import.
    QAction* ForceLocal = MenuAction(*W, "miForceLocalDatabase");
    QVERIFY(!ForceLocal->isEnabled());
    QVERIFY(!ForceLocal->isChecked());
    if (!file.isEmpty()) {
        FChosenFile = FWork.filePath("import/" + file);
        QVERIFY(WriteFile(FChosenFile, ImportImage(file)));
    }

    MenuAction(*W, "miImport")->trigger();

    QStringList Expected = {"OpenDialog1"};
    if (!message.isEmpty())
        Expected << message;
    QCOMPARE(FSeen, Expected);
    // Any chosen file switches to the local database, even through a disabled item.
    QCOMPARE(ForceLocal->isChecked(), !file.isEmpty());
    // Rows with a label are the successful single images. They must show in three places: the
    // label, a copy of the file under its own name in the model folder, and the version in the
    // local database. The bundle and the refused files are checked only for dialogs and the
    // switch.
    if (!label.isEmpty()) {
        QCOMPARE(Control<QLabel>(*W, qPrintable(label))->text(), version);
        QCOMPARE(Control<QLabel>(*W, "LblOriginFirmwareUpdate")->text(), QString("local database (offline)"));
        QVERIFY(QFileInfo::exists(NoModelFolder() + file));
        QVERIFY(ReadFile(NoModelFolder() + "vendreldigin.vdl").contains("Version=" + version.toLatin1()));
    }
}

// --- Save log ---

void TestMenu::saveLog_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    // Rows with 0 expect no question at all; should one appear, the comparison of FSeen fails.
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

// The saved file must equal the program's log as it was just before the command. The line "Logfile
// saved to" is therefore in the window afterwards, but not in the copy.
void TestMenu::saveLog() {
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(QString, savedAs);
    QFETCH(QString, logLine);
    auto W = MakeWindow();
    // A line in the log: a sync without a server fails.
    MenuAction(*W, "miSync")->trigger();
    QVERIFY(LogLines(*W).contains("Failed to sync local update database"));
    const QString Folder = FWork.filePath("logs");
    // The work folder outlives the data rows, so files saved by the row before are removed. The
    // row "folder missing" also needs its subfolder to be absent.
    QDir(Folder).removeRecursively();
    QVERIFY(QDir().mkpath(Folder));
    FChosenFile = Folder + "/" + name;
    if (exists)
        QVERIFY(WriteFile(FChosenFile, "old content"));
    FConfirmation = answer;
    const QString ProgramLog = DocumentsVendrel() + "vendrellog.txt";
    const QByteArray LogBefore = ReadFile(ProgramLog);
    const QStringList WindowBefore = LogLines(*W);

    MenuAction(*W, "miSaveLog")->trigger();

    QStringList Expected = {"SaveDialog1"};
    if (exists)
        Expected << "Confirmation|Save log|Logfile exists. Do you want to overwrite it?";
    QCOMPARE(FSeen, Expected);
    QCOMPARE(FSaveFilters, QStringList({"Logfiles (*.txt)", "All files (*.*)"}));
    // No and Cancel must have the same effect: the old file, the window's log and the log on disk
    // all stay as they were.
    if (savedAs.isEmpty() && logLine.isEmpty()) {
        QCOMPARE(ReadFile(FChosenFile), QByteArray("old content"));
        QCOMPARE(LogLines(*W), WindowBefore);
        QCOMPARE(ReadFile(ProgramLog), LogBefore);
        return;
    }
    if (savedAs.isEmpty()) {
        QCOMPARE(LogLines(*W).last(), logLine);
        QVERIFY(!QFileInfo::exists(FChosenFile));
        return;
    }
    const QString Path = Folder + "/" + savedAs;
    QCOMPARE(LogLines(*W).last(), logLine + Path);
    QCOMPARE(ReadFile(Path), LogBefore);
    // Guards against two empty files being equal. The file has the line behind a ">> " mark, while
    // LogLines() gives it without.
    QVERIFY(LogBefore.contains(">> Failed to sync local update database"));
}

// --- Sync and force local ---

void TestMenu::sync_data() {
    QTest::addColumn<bool>("serveDatabase");
    QTest::addColumn<QStringList>("serveImages");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("reason"); // the line after a failure; <server> is the server folder
    QTest::newRow("synced") << true << kRemoteImages << "Local update database synced with web database"
                            << QString();
    QTest::newRow("no server database")
        << false << kRemoteImages << "Failed to sync local update database"
        << "Sync local with web: <server>vendreldigin.vdl: the server answered HTTP 404";
    QTest::newRow("image missing") << true << kRemoteImages.mid(0, 1)
                                   << "Failed to sync local update database"
                                   << "Sync local with web: DSP image Firmware D002.10.045.hex: the server "
                                      "answered HTTP 404";
}

// Both databases are written after the window's start-up check, so what the command does cannot be
// mistaken for the work of that check. The local file written here replaces the one the start-up
// made.
void TestMenu::sync() {
    QFETCH(bool, serveDatabase);
    QFETCH(QStringList, serveImages);
    QFETCH(QString, logLine);
    QFETCH(QString, reason);
    auto W = MakeWindow(true);
    const QString Local = NoModelFolder() + "vendreldigin.vdl";
    QVERIFY(WriteFile(Local, kLocalDatabase));
    if (serveDatabase)
        QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    for (const QString& Image : serveImages)
        QVERIFY(WriteFile(ServerFolder() + Image, ImportImage(Image)));
    // Only the success message starts with "Local"; both failure rows start with "Failed".
    const bool Synced = logLine.startsWith("Local");

    MenuAction(*W, "miSync")->trigger();

    const QStringList Log = LogLines(*W);
    if (reason.isEmpty()) {
        QCOMPARE(Log.last(), logLine);
    } else {
        // After a failure the reason is the last line and the message the one before it. The size
        // is checked first because indexing a shorter list would be out of range.
        QCOMPARE(Log.size() >= 2 ? Log[Log.size() - 2] : QString(), logLine);
        // The server's address is known only at run time, so the table holds a placeholder. The
        // row about the missing image has none, and its text stays as it is.
        QCOMPARE(Log.last(), QString(reason).replace("<server>", FServer.BaseUrl() + "ZadIr/"));
    }
    QCOMPARE(FSeen, QStringList());
    // A failed sync leaves the old database byte for byte, even when the server's database and the
    // first image could be fetched. Otherwise it would name an image that is not there.
    QCOMPARE(ReadFile(Local), Synced ? kRemoteDatabase : kLocalDatabase);
    if (Synced)
        for (const QString& Image : kRemoteImages)
            QCOMPARE(ReadFile(NoModelFolder() + Image), ReadFile(ServerFolder() + Image));
}

void TestMenu::syncTransferBreaks() {
    auto W = MakeWindow(true);
    const QString Local = NoModelFolder() + "vendreldigin.vdl";
    QVERIFY(WriteFile(Local, kLocalDatabase));
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    // Without padding the DSP image has only 16 + 44 + 12 = 72 bytes, fewer than the 100 given in
    // the break control below. The 4000 line ends make it 4072.
    for (const QString& Image : kRemoteImages)
        QVERIFY(WriteFile(ServerFolder() + Image, ImportImage(Image) + QByteArray(4000, '\n')));
    FServer.SetControl(QJsonObject{{"break", QJsonObject{{"/ZadIr/" + kRemoteImages[1], 100}}}});

    // The database's error must not leave the handler.
    MenuAction(*W, "miSync")->trigger();

    // Unlike the HTTP 404 cases of sync(), a transfer that breaks is reported in a dialog as well
    // as in the log.
    QCOMPARE(FSeen.size(), 1);
    QVERIFY2(FSeen.first().startsWith("Error|Sync local with web|"), qPrintable(FSeen.first()));
    // Takes everything from the third field to the end, so a reason that itself contains a bar is
    // kept whole for the comparison with the log.
    const QString Reason = FSeen.first().section('|', 2);
    QVERIFY(!Reason.isEmpty());
    QVERIFY(LogLines(*W).contains("Failed to sync local update database"));
    QCOMPARE(LogLines(*W).last(), Reason);
    QCOMPARE(ReadFile(Local), kLocalDatabase);
}

// Why the server's database did not come is logged, but not again at every attach while it stays
// the same.
void TestMenu::offlineReasonLoggedOnce() {
    zadirsim::ModuleId Id;
    auto W = MakeWindowWithModule(Id);
    const QString Prefix = "Web database not available: " + kOffline + "Pelvar/ZadIr/vendreldigin.vdl: ";
    // Counts only lines with text behind the prefix, so a line without a reason does not pass.
    const auto Lines = [&] {
        QStringList Found;
        for (const QString& Line : LogLines(*W))
            if (Line.startsWith(Prefix) && Line.size() > Prefix.size())
                Found << Line;
        return Found;
    };
    QCOMPARE(Lines().size(), 1);

    for (int Attach = 0; Attach < 2; ++Attach) {
        zadirsim::Unplug(Id);
        // The window must have seen the module go before the next one is plugged; otherwise a
        // quick change might not count as a new attach.
        QTRY_VERIFY_WITH_TIMEOUT(!ModuleShown(*W), 5000);
        Id = zadirsim::Plug();
        QTRY_VERIFY_WITH_TIMEOUT(ModuleShown(*W), 5000);
        EndCountdown(*W);
    }
    // The first attach and the two of the loop make three. The blank in front keeps "disconnected"
    // from matching. Waiting for all three makes sure the count below is taken after the last
    // attach.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*W).filter(" connected").size() >= 3, 5000);
    QCOMPARE(Lines().size(), 1);
}

// A module whose model folder cannot be made attaches while a sync waits on the server: the window
// replaces its database object, whose deferred deletion runs inside the sync's wait.
void TestMenu::syncWhileDatabaseReplaced() {
    auto W = MakeWindow(true);
    QVERIFY(WriteFile(NoModelFolder() + "vendreldigin.vdl", kLocalDatabase));
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    for (const QString& Image : kRemoteImages)
        QVERIFY(WriteFile(ServerFolder() + Image, ImportImage(Image)));
    const QString Blocked = DocumentsVendrel() + "Pelvar";
    QDir(Blocked).removeRecursively();
    // A plain file under the name of the model's folder keeps that folder from being made.
    QVERIFY(WriteFile(Blocked, "not a folder\n"));
    // Removes the file on every way out, a failed check included. init() would not do it:
    // removeRecursively() acts on folders and leaves a plain file.
    auto Unblock = qScopeGuard([&] { QFile::remove(Blocked); });
    // The slow answer keeps the sync waiting well after the timer below plugs the module in. It is
    // set after MakeWindow(), so the start-up check is not slowed.
    FServer.SetControl(QJsonObject{{"drip", QJsonObject{{"/ZadIr/vendreldigin.vdl", 15}}}});
    QTimer::singleShot(300, [] { zadirsim::Plug(); });

    MenuAction(*W, "miSync")->trigger();

    QVERIFY2(LogLines(*W).filter(QRegularExpression("\\] connected$")).size() == 1,
             qPrintable(LogLines(*W).join('\n')));
    QVERIFY(LogLines(*W).contains("Failed to sync local update database"));
    QVERIFY(LogLines(*W).contains("Sync local with web: another module was connected during the sync"));
}

// A sync that a module of a model attaching in its wait took the place of says so, and does not
// take the newer check's reason for its own.
void TestMenu::syncSupersededSaysSo() {
    auto W = MakeWindow(true);
    QVERIFY(WriteFile(NoModelFolder() + "vendreldigin.vdl", kLocalDatabase));
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    for (const QString& Image : kRemoteImages)
        QVERIFY(WriteFile(ServerFolder() + Image, ImportImage(Image)));
    // The Pelvar model has no folder on the server.
    FServer.SetControl(QJsonObject{{"drip", QJsonObject{{"/ZadIr/vendreldigin.vdl", 15}}}});
    QTimer::singleShot(300, [] { zadirsim::Plug(); });

    MenuAction(*W, "miSync")->trigger();

    const QStringList Log = LogLines(*W);
    // The reason must be the very next line after the failure, since the check started by the new
    // module can log lines of its own later. value() gives an empty string beyond the end, so a
    // missing line fails the comparison instead of the access.
    const int At = Log.indexOf("Failed to sync local update database");
    QVERIFY2(At >= 0, qPrintable(Log.join('\n')));
    QCOMPARE(Log.value(At + 1), QString("Sync local with web: another module was connected during the sync"));
}

// A module plugged in at start attaches inside the first check's wait; the extra CA file that adds no
// certificate is still told.
void TestMenu::caProblemWithModuleAtStart() {
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    const QString Empty = FWork.filePath("empty.pem");
    QVERIFY(WriteFile(Empty, "not a certificate\n"));
    // The test server's own CA comes back afterwards.
    const QByteArray Trusted = qgetenv("VENDREL_EXTRA_CA_CERTS");
    qputenv("VENDREL_EXTRA_CA_CERTS", Empty.toUtf8());
    auto Restore = qScopeGuard([Trusted] { qputenv("VENDREL_EXTRA_CA_CERTS", Trusted); });
    // Set before the window is built this time, because the start-up check itself has to be slow
    // enough for the module to attach during it.
    FServer.SetControl(QJsonObject{{"drip", QJsonObject{{"/ZadIr/vendreldigin.vdl", 10}}}});
    zadirsim::Plug();
    auto W = MakeWindow(true, "Pelvar/ZadIr/");
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*W).filter(" connected").size() == 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!LogLines(*W).filter("extra CA file").isEmpty(), 8000);
}

// Both files exist before the window does, so its first check finds an online and a local version
// to switch between.
void TestMenu::forceLocal() {
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", kRemoteDatabase));
    QVERIFY(WriteFile(NoModelFolder() + "vendreldigin.vdl", kLocalDatabase));
    auto W = MakeWindow(true);
    // The idle check has read both sides.
    QAction* ForceLocal = MenuAction(*W, "miForceLocalDatabase");
    // MakeWindow() waits only for the local file, which was there from the start, so the check may
    // still be running. The action becoming enabled is the sign that the server's database has
    // been read.
    QTRY_VERIFY(ForceLocal->isEnabled());

    const QList<QPair<QString, QString>> Expected = {
        {"local database (forced offline)", "C001.02.003"},
        {"Vendrel database (online)", "C001.02.004"},
        {"local database (forced offline)", "C001.02.003"},
    };
    // Each trigger flips the switch, and the third must give the same picture as the first. The
    // controller version, 003 local and 004 online, proves that the data changes along with the
    // caption.
    for (const auto& [origin, controller] : Expected) {
        ForceLocal->trigger();
        QCOMPARE(ForceLocal->isChecked(), origin.startsWith("local"));
        QCOMPARE(Control<QLabel>(*W, "LblOriginFirmwareUpdate")->text(), origin);
        QCOMPARE(Control<QLabel>(*W, "LblRemoteDbController")->text(), controller);
    }
    QCOMPARE(FSeen, QStringList());
}

// --- Help, About, Exit ---

void TestMenu::help_data() {
    QTest::addColumn<QString>("helpFolder"); // below documents/Vendrel; empty: no help document
    QTest::addColumn<bool>("link");          // the document is a link to a file elsewhere
    // Whether the opener was called, not whether it succeeded: the row "no viewer" has this true
    // and the viewer false.
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("viewer");  // a program takes the document
    QTest::addColumn<QString>("told"); // the start of the message shown; empty: none
    const QString Missing = "Information|Help|The help document is not here yet.";
    QTest::newRow("current model's folder") << "ZadIr" << false << true << true << "";
    QTest::newRow("no help document") << QString() << false << false << true << Missing;
    QTest::newRow("another model's folder only") << "Pelvar/ZadIr" << false << false << true << Missing;
    QTest::newRow("a link in the folder")
        << "ZadIr" << true << false << true << "Information|Help|The help document cannot be opened: ";
    QTest::newRow("no viewer") << "ZadIr" << false << true << false
                               << "Information|Help|No program to show PDF documents was found.";
}

void TestMenu::help() {
    QFETCH(QString, helpFolder);
    QFETCH(bool, link);
    QFETCH(bool, opened);
    QFETCH(bool, viewer);
    QFETCH(QString, told);
    FViewerOpens = viewer;
    auto W = MakeWindow(); // no module: the model is still unknown
    const QString Help = DocumentsVendrel() + helpFolder + "/help.pdf";
    // Lies beside the Vendrel folder, so the link points out of the folders the program keeps.
    const QString Elsewhere = DocumentsVendrel() + "../elsewhere.pdf";
    if (link) {
        QVERIFY(WriteFile(Elsewhere, "%PDF-1.4"));
        // The target is given as an absolute path because a relative one would be looked up from
        // the folder of the link.
        QVERIFY(QFile::link(QFileInfo(Elsewhere).absoluteFilePath(), Help));
    } else if (!helpFolder.isEmpty()) {
        QVERIFY(WriteFile(Help, "%PDF-1.4"));
    }

    MenuAction(*W, "miHelp")->trigger();

    // The opener must get the file in the folder of the current model; a document that exists only
    // under another model's folder counts as missing.
    QCOMPARE(FOpened, opened ? QStringList{QUrl::fromLocalFile(QFileInfo(Help).absoluteFilePath()).toString()}
                             : QStringList{});
    if (told.isEmpty()) {
        QCOMPARE(FSeen, QStringList());
    } else {
        QCOMPARE(FSeen.size(), 1);
        QVERIFY2(FSeen.first().startsWith(told), qPrintable(FSeen.first()));
    }
    if (link)
        QCOMPARE(
            LogLines(*W).last().toStdString(),
            (QFileInfo(Help).absoluteFilePath() + " is a symbolic link, not a file of the updater: refused")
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
    QByteArray Database = kRemoteDatabase;
    // 2.1 must count as newer than 2.017 and be shown as 2.100, so the version works as a decimal
    // number and not as parts, where 1 would be less than 17.
    Database.replace("Version=2.017", "Version=2.1");
    // Written for the offline row too: a notice there would mean the version came from somewhere
    // other than the address the window was given.
    QVERIFY(WriteFile(ServerFolder() + "vendreldigin.vdl", Database));
    auto W = MakeWindow(online);
    FSeen.clear(); // the start-up's own notice of a newer updater is not ours

    MenuAction(*W, "miAbout")->trigger();

    QCOMPARE(FSeen, QStringList({"About|Software version 2.017|" + notice}));
    // The window lived for the one call only.
    QVERIFY(W->findChildren<TAboutForm*>().isEmpty());
}

void TestMenu::exitCommand() {
    auto W = MakeWindow();
    QVERIFY(W->isVisible());
    MenuAction(*W, "miExit")->trigger();
    QVERIFY(!W->isVisible());
}

// The file dialogs start in the documents folder; once a file is chosen, each opens where it was.
// While tests answer them, they are Qt's own, which tests can read.
void TestMenu::fileDialogFolders() {
    auto W = MakeWindow();
    QStringList Folders;
    QList<bool> OwnDialog;
    // Replaces the responder of init(), notes folder and kind of each file dialog and then leaves
    // the reply to Answer(). The folder is read first, before Answer() selects a file and may
    // change it.
    SetDialogResponder([&](QDialog& Dialog) {
        if (auto* Files = qobject_cast<QFileDialog*>(&Dialog)) {
            Folders << Files->objectName() + ":" + QDir(Files->directory()).absolutePath();
            OwnDialog << Files->testOption(QFileDialog::DontUseNativeDialog);
        }
        return Answer(Dialog);
    });
    const QString Documents =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath();
    const QString Logs = QDir(FWork.filePath("logs")).absolutePath();
    QVERIFY(QDir().mkpath(Logs));
    FChosenFile = Logs + "/saved.txt";
    MenuAction(*W, "miSaveLog")->trigger();
    QVERIFY(QFileInfo::exists(FChosenFile));
    FChosenFile.clear(); // cancelled from here on
    // The save dialog must now open in the logs folder, because the first save was accepted there.
    // The import dialog after it has had no file chosen yet and still starts in the documents
    // folder, so each dialog keeps a folder of its own.
    MenuAction(*W, "miSaveLog")->trigger();
    MenuAction(*W, "miImport")->trigger();

    QCOMPARE(Folders,
             QStringList({"SaveDialog1:" + Documents, "SaveDialog1:" + Logs, "OpenDialog1:" + Documents}));
    QCOMPARE(OwnDialog, QList<bool>({true, true, true}));
}

ZADIR_WINDOW_TEST_MAIN(TestMenu)
#include "test_menu.moc"
