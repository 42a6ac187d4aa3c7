// Where the window keeps its database, log and lock when the documents folder cannot be used:
// never in a folder that another user controls, and the updater keeps running whatever fails.
#include "AppTestMain.h"
#include "TestFiles.h"
#include "WindowProbe.h"
#include "app/MainForm.h"
#include "host/DataFolder.h"
#include "host/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file where a folder belongs.
const QByteArray kNotAFolder = "not a folder\n";

bool MakeFolder(const QString& Path, mode_t Mode) {
    return QDir().mkpath(Path) && chmod(QFile::encodeName(Path).constData(), Mode) == 0;
}

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT
private slots:
    void init() { zadirsim::Reset(); }
    void cleanup() { zadirsim::Reset(); }

    void fallbackChoice_data();
    void fallbackChoice();
};

void TestDataFolder::fallbackChoice_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("needsPermissions"); // root passes every permission check
    QTest::addColumn<QString>("dataFolder");    // log and lock: "documents", "private" or "none"
    QTest::addColumn<QString>("database");      // after a module was attached
    QTest::addColumn<bool>("logFile");
    QTest::addColumn<QStringList>("lines"); // starts of lines in the log window, with %docs and %private
    auto Row = [](const char* name, const char* setup, bool needsPermissions, const char* dataFolder,
                  const char* database, bool logFile, const QStringList& lines) {
        QTest::newRow(name) << setup << needsPermissions << dataFolder << database << logFile << lines;
    };
    const QStringList ToPrivate = {"The documents folder %docs is not used: ",
                                   "Data folder in use: %private"};
    const QStringList ToNone = {"The documents folder %docs is not used: ",
                                "The private folder %private is not used: ", "No data folder"};
    Row("documents folder fine", "as is", false, "documents", "documents", true, {});
    Row("documents folder cannot be made", "home read-only", true, "private", "private", true, ToPrivate);
    Row("documents Vendrel read-only", "Vendrel read-only", true, "private", "private", true, ToPrivate);
    Row("a file where documents Vendrel belongs", "Vendrel file", false, "private", "private", true,
        ToPrivate);
    Row("private folder a link to another's folder", "private link", false, "none", "none", false, ToNone);
    Row("private folder open to others", "private open", false, "none", "none", false, ToNone);
    Row("documents Vendrel open to others", "Vendrel open", false, "private", "private", true, ToPrivate);
    Row("documents Vendrel of another user", "Vendrel of another user", false, "private", "private", true,
        ToPrivate);
    Row("model folder of another user swapped in", "Pelvar of another user", false, "documents", "private",
        true, ToPrivate);
    Row("database folder blocked at start", "ZadIr file", false, "documents", "private", true, ToPrivate);
    Row("model folder blocked at attach", "Pelvar file", false, "documents", "private", true, ToPrivate);
    Row("a FIFO where the log file belongs", "log FIFO", false, "documents", "documents", false,
        {"No log file: %docs/vendrellog.txt cannot be written"});
}

void TestDataFolder::fallbackChoice() {
    QFETCH(QString, setup);
    QFETCH(bool, needsPermissions);
    QFETCH(QString, dataFolder);
    QFETCH(QString, database);
    QFETCH(bool, logFile);
    QFETCH(QStringList, lines);
    if (needsPermissions && geteuid() == 0)
        QSKIP("Runs as root, which writes into read-only folders");
    if (setup.endsWith("of another user") && geteuid() != 0)
        QSKIP("needs root, to give a folder to another user");

    QTemporaryDir Dir;
    const QString HomePath = Dir.filePath("home");
    const QString Others = Dir.filePath("others");
    QVERIFY(MakeFolder(HomePath, 0700));
    QVERIFY(MakeFolder(Others, 0777));
    qputenv("HOME", HomePath.toUtf8());
    qputenv("XDG_CONFIG_HOME", (HomePath + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", Dir.filePath("data").toUtf8());
    const QString Docs = HomePath + "/Documents/Vendrel";
    const QString Mine = Dir.filePath("data/Vendrel");
    QCOMPARE(DocumentsDataFolder(), Docs);
    QCOMPARE(PrivateDataFolder(), Mine);
    // Permissions back, so that the temporary folder can go.
    auto Restore = qScopeGuard([&] {
        chmod(QFile::encodeName(HomePath).constData(), 0700);
        chmod(QFile::encodeName(Docs).constData(), 0700);
    });

    if (setup == "home read-only") {
        QVERIFY(MakeFolder(HomePath, 0500));
    } else if (setup == "Vendrel read-only") {
        QVERIFY(MakeFolder(Docs, 0500));
    } else if (setup == "log FIFO") {
        QVERIFY(MakeFolder(Docs, 0700));
        QCOMPARE(mkfifo(QFile::encodeName(Docs + "/vendrellog.txt").constData(), 0600), 0);
    } else if (setup == "Vendrel open") {
        QVERIFY(MakeFolder(Docs, 0777));
    } else if (setup == "Vendrel of another user" || setup == "Pelvar of another user") {
        // Made by the other user, with a database and an image of hers inside.
        const QString Hers = setup.startsWith("Vendrel") ? Docs : Docs + "/Pelvar";
        QVERIFY(QDir().mkpath(Hers + "/ZadIr"));
        QVERIFY(WriteFile(Hers + "/ZadIr/vendreldigin.vdl", "[PIC_FIRMWARE]\nVersion=C009.09.009\n"));
        for (const QString& Path : {Hers, Hers + "/ZadIr", Hers + "/ZadIr/vendreldigin.vdl"})
            QCOMPARE(chown(QFile::encodeName(Path).constData(), 65534, 65534), 0);
    } else if (setup == "ZadIr file" || setup == "Pelvar file") {
        QVERIFY(MakeFolder(Docs, 0700));
        QVERIFY(WriteFile(Docs + (setup == "ZadIr file" ? "/ZadIr" : "/Pelvar"), kNotAFolder));
    } else if (setup != "as is") {
        QVERIFY(MakeFolder(HomePath + "/Documents", 0700));
        QVERIFY(WriteFile(Docs, kNotAFolder));
        QVERIFY(QDir().mkpath(Dir.filePath("data")));
        if (setup == "private link")
            QCOMPARE(symlink(QFile::encodeName(Others).constData(), QFile::encodeName(Mine).constData()), 0);
        else if (setup == "private open")
            QVERIFY(MakeFolder(Mine, 0777));
    }
    const QMap<QString, QString> Folders = {{"documents", Docs + "/"}, {"private", Mine + "/"}, {"none", ""}};

    // The entry takes the lock in the data folder before it makes the window.
    TSingleInstance Lock;
    QCOMPARE(Lock.Acquire(InstanceLockFolders()), dataFolder == "none" ? ilUnavailable : ilAcquired);
    if (dataFolder != "none")
        QCOMPARE(QFileInfo(Lock.LockFilePath()).path() + "/", Folders[dataFolder]);

    zadirsim::ModuleConfig Config;
    Config.serial = L"ZD1A0042";
    zadirsim::Plug(Config);
    auto W = std::make_unique<TfrmMain>(QStringList());
    W->show();
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*W).contains("Vendrel Pelvar ZADIR [ZD1A0042] connected"), 5000);
    QCOMPARE(Control<QGroupBox>(*W, "gbLog")->title(), QString("Update Vendrel Pelvar ZADIR [ZD1A0042]"));

    // The attach made the Pelvar model's database folder in the folder that took the database, and in
    // no other.
    for (const QString& Candidate : {QString("documents"), QString("private")}) {
        const QString ModelFolder = Folders[Candidate] + "Pelvar/ZadIr";
        // Hers stays as she left it, neither read nor written.
        if (setup == "Pelvar of another user" && Candidate == "documents") {
            QCOMPARE(QFileInfo(ModelFolder + "/vendreldigin.vdl").ownerId(), uint(65534));
            QCOMPARE(QDir(ModelFolder).entryList(QDir::Files | QDir::Hidden).size(), 1);
            continue;
        }
        QVERIFY2(QFileInfo(ModelFolder).isDir() == (Candidate == database), qPrintable(ModelFolder));
        QVERIFY(!QFileInfo::exists(Folders[Candidate] + "Durnic"));
    }
    QCOMPARE(ProgramLog->LogOpen(), logFile);
    if (logFile)
        QCOMPARE(QFileInfo(ProgramLog->LogFilename()).path() + "/", Folders[dataFolder]);

    const QStringList Shown = LogLines(*W);
    // Each line that passes a folder over gives a reason after the colon.
    for (QString Expected : lines) {
        Expected.replace("%docs", Docs).replace("%private", Mine);
        const bool Found = std::any_of(Shown.begin(), Shown.end(), [&Expected](const QString& line) {
            return line.startsWith(Expected) && (!Expected.endsWith(": ") || line.size() > Expected.size());
        });
        QVERIFY2(Found, qPrintable(Expected + "\n---\n" + Shown.join('\n')));
    }
    if (lines.isEmpty())
        QVERIFY2(Shown.filter("folder").isEmpty(), qPrintable(Shown.join('\n')));
    // Nothing of the updater lands where another user could have put it or could read it.
    QCOMPARE(QDir(Others).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    if (setup == "private open")
        QCOMPARE(QDir(Mine).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // Still running: the module answers the version read that follows the countdown.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*W).contains("Firmware versions loaded:"), 15000);
    // The version tables show what a database folder gives: the new Pelvar database, which names no
    // firmware yet, or none at all; either way the origin says why nothing can be judged.
    const QString Origin = Control<QLabel>(*W, "LblOriginFirmwareUpdate")->text();
    QVERIFY2(Origin.startsWith(database == "none" ? "Update server not reached: no database folder is in use"
                                                  : "Update server not reached: https://") &&
                 Origin.endsWith("; no local database"),
             qPrintable(Origin));
    if (database != "none")
        QVERIFY(QFileInfo(Folders[database] + "Pelvar/ZadIr/vendreldigin.vdl").isFile());
}

ZADIR_WINDOW_TEST_MAIN(TestDataFolder)
#include "test_datafolder.moc"
