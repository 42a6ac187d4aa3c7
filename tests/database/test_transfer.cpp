// Transfers from the update server, against a local HTTPS server that misbehaves on purpose:
// answers cut off in each way HTTP/1.1 allows, encoded answers, a server that drips, oversized
// headers, and a caller that holds the transfer's event loop up.
#include "FileFixtures.h"
#include "LocalUpdateServer.h"

#include "database/HttpTransfer.h"
#include "database/SizeLimits.h"
#include "database/UpdateDatabase.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr double OwnVersion = 2.017;

// Name and content of every file in Folder.
QMap<QString, QByteArray> FolderContents(const QString& Folder) {
    QMap<QString, QByteArray> Files;
    for (const QString& Name : QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        Files.insert(Name, ReadFile(QDir(Folder).filePath(Name)));
    return Files;
}

void CompareFolder(const QMap<QString, QByteArray>& Actual, const QMap<QString, QByteArray>& Expected) {
    QCOMPARE(Actual.keys(), Expected.keys());
    for (auto It = Expected.cbegin(); It != Expected.cend(); ++It)
        QVERIFY2(Actual.value(It.key()) == It.value(), qPrintable(It.key() + " changed"));
}

const QByteArray LocalDatabase = "[PROGRAMMER]\n"
                                 "CurrentHelpVersion=3\n"
                                 "[PIC_FIRMWARE]\n"
                                 "Version=C001.02.003\n"
                                 "FilenamePrefix=Firmware\n";

// Two images and a help document newer than the local one.
const QByteArray ServedDatabase = "[PROGRAMMER]\n"
                                  "Version=2.1\n"
                                  "CurrentHelpVersion=4\n"
                                  "[ZADIR_UPDATE]\n"
                                  "Version=B002.00.000\n"
                                  "ShortVersion=2\n"
                                  "[PIC_FIRMWARE]\n"
                                  "Version=C001.02.004\n"
                                  "FilenamePrefix=Firmware\n"
                                  "[DSP_FIRMWARE]\n"
                                  "Version=D002.10.045\n"
                                  "FilenamePrefix=Firmware\n";

// In the order a sync fetches them; the first is the one whose answer is cut.
const QStringList ImageNames = {"Firmware C001.02.004.hex", "Firmware D002.10.045.hex"};

// A valid image of the controller or of the DSP, by the name's version letter.
QByteArray ImageContent(const QString& Name) {
    if (Name.contains(" C0"))
        return ":10100000000102030405060708090A0B0C0D0E0F68\n:10101000000102030405060708090A0B0C0D0E0F58\n"
               ":00000001FF\n";
    return ":020000040001F9\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
}

const QByteArray ServedHelp = "%PDF-1.4\n% The help document of the updater, in a few lines.\n"
                              "1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";

// The text of the transfer error that Call throws; empty when it throws none.
template <typename TCall> QString TransferError(TCall Call) {
    try {
        Call();
    } catch (const ENetworkTransferError& Error) {
        return QString::fromUtf8(Error.what());
    }
    return QString();
}

TVersionInfo CutImage() {
    TVersionInfo Image;
    Image.SetVersion("C001.02.004");
    return Image;
}

// How many bytes of Data a cut answer sends: up to a line end near its middle ("line"), a few
// bytes into the next line ("mid"), or all of them ("all", -1).
qint64 CutAt(const QByteArray& Data, const QString& At) {
    if (At == "all")
        return -1;
    const qint64 LineEnd = Data.lastIndexOf('\n', Data.size() / 2) + 1;
    return At == "line" ? LineEnd : LineEnd + 3;
}

QJsonObject CutShape(const QString& Framing, qint64 Bytes, bool CloseNotify) {
    QJsonObject Shape{{"framing", Framing}, {"close_notify", CloseNotify}};
    if (Bytes >= 0)
        Shape.insert("bytes", Bytes);
    return Shape;
}

} // namespace

class TestTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answerEnds_data();
    void answerEnds();
    void cutAnswersKeepNothing_data();
    void cutAnswersKeepNothing();
    void finishedDuringNestedLoop_data();
    void finishedDuringNestedLoop();
    void minimumRate_data();
    void minimumRate();
    void deadlines_data();
    void deadlines();
    void cancelled_data();
    void cancelled();
    void announcedAnswers_data();
    void announcedAnswers();
    void http2NotOffered();

private:
    QString DbFolder() const { return FDb->VendrelDatabasePath(); }
    QString ServerFolder() const { return FServer.Root() + QStringLiteral("/ZadIr/"); }
    void SetControl(const QJsonObject& Control) { FServer.Server().SetControl(Control); }
    // The bytes that the server logged as sent for its one "SENT" answer, -1 until it has.
    qint64 SentBytes();
    void ServeAll();
    // Fetches the file of Kind ("database" by a check, "image", "help") and gives why it failed,
    // empty when it came.
    QString FetchOne(const QString& Kind);

    QTemporaryDir FWork;
    TLocalUpdateServer FServer;
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<TUpdateFirwmareVersion> FDb;
};

void TestTransfer::initTestCase() {
    QVERIFY(FWork.isValid());
    const QString Error = FServer.Start(FWork.path());
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
}

void TestTransfer::init() {
    QDir(FServer.Root()).removeRecursively();
    QVERIFY(QDir().mkpath(FServer.Root()));
    SetControl(QJsonObject());
    FServer.Server().ClearRequests();
    FHome = std::make_unique<QTemporaryDir>();
    QVERIFY(FHome->isValid());
    FDb = std::make_unique<TUpdateFirwmareVersion>(nullptr, FHome->filePath("Vendrel/"), OwnVersion);
    FDb->SetUpdateBaseUrl(FServer.Server().BaseUrl());
}

void TestTransfer::cleanup() {
    FDb.reset();
    FHome.reset();
}

qint64 TestTransfer::SentBytes() {
    for (const QString& Line : FServer.Server().Requests())
        if (Line.startsWith(QLatin1String("SENT ")))
            return Line.section(QLatin1Char(' '), -1).toLongLong();
    return -1;
}

void TestTransfer::ServeAll() {
    WriteFile(ServerFolder() + "vendreldigin.vdl", ServedDatabase);
    for (const QString& Name : ImageNames)
        WriteFile(ServerFolder() + Name, ImageContent(Name));
    WriteFile(ServerFolder() + "help.pdf", ServedHelp);
}

// --- How the end of an answer is told ---

void TestTransfer::answerEnds_data() {
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("error"); // start of the text after the address; empty: taken

    const QString Path = "/ZadIr/vendreldigin.vdl";
    const qint64 Size = ServedDatabase.size();
    const qint64 Half = CutAt(ServedDatabase, "line");
    QTest::newRow("length, whole") << QJsonObject() << "";
    QTest::newRow("chunked, whole")
        << QJsonObject{{"huge", QJsonObject{{Path, QJsonObject{{"size", Size}, {"announce", false}}}}}} << "";
    // Qt takes each of these for whole: the end of the connection ends such a body.
    QTest::newRow("no length, whole, close_notify")
        << QJsonObject{{"cut", QJsonObject{{Path, CutShape("none", -1, true)}}}}
        << "transfer incomplete: neither a length nor chunks announced";
    QTest::newRow("no length, line end, no close_notify")
        << QJsonObject{{"cut", QJsonObject{{Path, CutShape("none", Half, false)}}}}
        << "transfer incomplete: neither a length nor chunks announced";
    QTest::newRow("no length, mid-line, close_notify")
        << QJsonObject{{"cut", QJsonObject{{Path, CutShape("none", CutAt(ServedDatabase, "mid"), true)}}}}
        << "transfer incomplete: neither a length nor chunks announced";
    // Qt reports these as "Connection closed".
    QTest::newRow("chunked, last chunk missing")
        << QJsonObject{{"cut", QJsonObject{{Path, CutShape("chunked", -1, true)}}}}
        << QString("transfer incomplete: chunked body broken off after %1 bytes").arg(Size);
    QTest::newRow("chunked, cut mid-body, no close_notify")
        << QJsonObject{{"cut", QJsonObject{{Path, CutShape("chunked", Half, false)}}}}
        << QString("transfer incomplete: chunked body broken off after %1 bytes").arg(Half);
    QTest::newRow("partial content")
        << QJsonObject{{"status", QJsonObject{{Path, 206}}}}
        << "transfer incomplete: only a part of the file sent (206 Partial Content)";
    QTest::newRow("length promising more, close_notify")
        << QJsonObject{{"cut", QJsonObject{{Path, CutShape("length", Half, true)}}}}
        << QString("transfer incomplete: %1 of %2 bytes").arg(Half).arg(Size);
    QTest::newRow("length promising more, no close_notify")
        << QJsonObject{{"cut", QJsonObject{{Path, CutShape("length", Half, false)}}}}
        << QString("transfer incomplete: %1 of %2 bytes").arg(Half).arg(Size);
}

void TestTransfer::answerEnds() {
    QFETCH(QJsonObject, control);
    QFETCH(QString, error);
    ServeAll();
    SetControl(control);
    const QUrl Url(FServer.Server().BaseUrl() + "ZadIr/vendreldigin.vdl");
    THttpTransfer Transfer(THttpTransfer::ConfigurationWithExtraCa(FServer.Pki().CaFile()),
                           TTransferLimits());
    QByteArray Body;
    QBuffer Sink(&Body);
    Sink.open(QIODevice::WriteOnly);

    if (error.isEmpty()) {
        QCOMPARE(Transfer.Fetch(Url, Sink, MaxDatabaseSize), 200);
        QCOMPARE(Body, ServedDatabase);
        return;
    }
    const QString Error = TransferError([&] { Transfer.Fetch(Url, Sink, MaxDatabaseSize); });
    QVERIFY2(Error.startsWith(Url.toDisplayString() + ": " + error), qPrintable(Error));
}

// --- What a cut answer leaves behind ---

void TestTransfer::cutAnswersKeepNothing_data() {
    QTest::addColumn<QString>("framing");
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("closeNotify");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("previous"); // old files under the final names

    struct TCut {
        const char* Name;
        const char* Framing;
        const char* At;
        bool CloseNotify;
    };
    const TCut Cuts[] = {
        {"no length, line end", "none", "line", true},
        {"no length, mid-line, no close_notify", "none", "mid", false},
        {"chunked, last chunk missing", "chunked", "all", false},
        {"length promising more", "length", "mid", true},
    };
    const char* Ways[][2] = {{"database", "check"}, {"database", "sync"}, {"image", "sync"},
                             {"image", "update"},   {"help", "check"},    {"help", "sync"},
                             {"help", "download"}};
    // Each cut and each way meet old files under the final names in half of their rows.
    for (int C = 0; C < 4; ++C)
        for (int W = 0; W < 7; ++W) {
            const bool Previous = (C + W) % 2 == 1;
            QTest::addRow("%s: %s in %s%s", Cuts[C].Name, Ways[W][0], Ways[W][1],
                          Previous ? ", old files" : "")
                << Cuts[C].Framing << Cuts[C].At << Cuts[C].CloseNotify << Ways[W][0] << Ways[W][1]
                << Previous;
        }
}

void TestTransfer::cutAnswersKeepNothing() {
    QFETCH(QString, framing);
    QFETCH(QString, at);
    QFETCH(bool, closeNotify);
    QFETCH(QString, target);
    QFETCH(QString, way);
    QFETCH(bool, previous);
    ServeAll();
    WriteFile(FDb->LocalDbFilename(), LocalDatabase);
    if (previous) {
        WriteFile(DbFolder() + "remote.vdl", "old remote database");
        WriteFile(DbFolder() + ImageNames[0], "old image");
        WriteFile(DbFolder() + "help.pdf", "old help");
    }
    const QString Name = target == "database" ? "vendreldigin.vdl"
                         : target == "image"  ? ImageNames[0]
                                              : "help.pdf";
    const qint64 Bytes = CutAt(ReadFile(ServerFolder() + Name), at);
    SetControl({{"cut", QJsonObject{{"/ZadIr/" + Name, CutShape(framing, Bytes, closeNotify)}}}});
    const QMap<QString, QByteArray> Before = FolderContents(DbFolder());

    bool Result = true;
    const QString Error = TransferError([&] {
        if (way == "check" || way == "sync")
            Result = FDb->CheckLatestSoftwareVersion(way == "sync").Ok;
        else if (target == "image")
            Result = FDb->GetUpdate(CutImage()).Ok;
        else
            Result = FDb->DownloadNewHelp().Ok;
    });

    // A cut database counts as none arrived; a cut image or help document reaches the caller.
    if (target == "database") {
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QVERIFY(!Result);
    } else {
        QVERIFY2(Error.startsWith(FServer.Server().BaseUrl() + "ZadIr/") &&
                     Error.contains(": transfer incomplete"),
                 qPrintable(Error));
    }
    const bool Checked = way == "check" || way == "sync";
    const bool DatabaseArrived = Checked && target != "database";
    QCOMPARE(FDb->LocalDatabaseAvailable(), Checked);
    QCOMPARE(FDb->RemoteDatabaseAvailable(), DatabaseArrived);

    // Only what arrived whole replaced anything: the cut file's old version, if any, stays.
    QMap<QString, QByteArray> Expected = Before;
    const QMap<QString, QByteArray> After = FolderContents(DbFolder());
    if (DatabaseArrived)
        Expected.insert("remote.vdl", ServedDatabase);
    if (way == "sync" && target == "help") {
        for (const QString& Image : ImageNames)
            Expected.insert(Image, ImageContent(Image));
        // The local database is the server's now, still naming the help document that is there.
        Expected.insert("vendreldigin.vdl", After.value("vendreldigin.vdl"));
        TVersionRecords R;
        QVERIFY(FDb->ReadVersions(FDb->LocalDbFilename(), R, true));
        QCOMPARE(R[tgController].VersionStr(), QStringLiteral("C001.02.004"));
        QCOMPARE(FDb->CurrentHelpVersion(), 3.0);
    }
    CompareFolder(After, Expected);
}

// --- Time limits ---

void TestTransfer::finishedDuringNestedLoop_data() {
    QTest::addColumn<bool>("duringGet"); // else during the HEAD
    QTest::newRow("during the HEAD") << false;
    QTest::newRow("during the GET") << true;
}

void TestTransfer::finishedDuringNestedLoop() {
    QFETCH(bool, duringGet);
    ServeAll();
    TTransferLimits Limits;
    Limits.StallTimeoutMs = 500;
    Limits.GraceMs = 500;
    Limits.MinBytesPerSecond = 1000;
    FDb->SetTransferLimits(Limits);

    // A modal dialog, opened by a timer while the transfer waits, outlasts every limit.
    bool InsideTransfer = false;
    bool DialogOpened = false;
    bool DialogRan = false;
    const auto OpenDialog = [&] {
        if (DialogOpened)
            return;
        DialogOpened = true;
        QTimer::singleShot(0, [&] {
            DialogRan = InsideTransfer;
            QEventLoop Dialog;
            QTimer::singleShot(4 * Limits.StallTimeoutMs, &Dialog, &QEventLoop::quit);
            Dialog.exec();
        });
    };
    if (duringGet)
        FDb->SetTransferProgress([&](const QString&, qint64 Received, qint64 Total) {
            if (Received == 0 && Total == -1)
                OpenDialog();
        });
    else
        OpenDialog();
    InsideTransfer = true;
    bool Fetched = false;
    const QString Error = TransferError([&] { Fetched = FDb->GetUpdate(CutImage()).Ok; });
    InsideTransfer = false;

    QVERIFY(DialogRan);
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    QVERIFY(Fetched);
    QCOMPARE(ReadFile(DbFolder() + ImageNames[0]), ImageContent(ImageNames[0]));
}

void TestTransfer::minimumRate_data() {
    QTest::addColumn<int>("intervalMs"); // between two bytes
    QTest::addColumn<bool>("taken");
    // 10 bytes/s, each restarting the stall timer, against a minimum of 50 after 1 s.
    QTest::newRow("drip") << 100 << false;
    // Some 400 bytes/s: the body takes longer than the grace, and passes.
    QTest::newRow("slow but steady") << 2 << true;
}

void TestTransfer::minimumRate() {
    QFETCH(int, intervalMs);
    QFETCH(bool, taken);
    const QByteArray Image = ImageContent(ImageNames[0]) + QByteArray(800, '\n');
    WriteFile(ServerFolder() + ImageNames[0], Image);
    SetControl({{"drip", QJsonObject{{"/ZadIr/" + ImageNames[0], intervalMs}}}});
    TTransferLimits Limits;
    Limits.StallTimeoutMs = 5000;
    Limits.GraceMs = 1000;
    Limits.MinBytesPerSecond = 50;
    FDb->SetTransferLimits(Limits);

    bool Fetched = false;
    const QString Error = TransferError([&] { Fetched = FDb->GetUpdate(CutImage()).Ok; });
    if (taken) {
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QVERIFY(Fetched);
        QCOMPARE(ReadFile(DbFolder() + ImageNames[0]), Image);
        return;
    }
    QVERIFY2(Error.contains(QRegularExpression(
                 ": too slow: less than 50 bytes/s after 1 s \\(\\d+ bytes in [\\d.]+ s\\)$")),
             qPrintable(Error));
    QVERIFY(!QFileInfo::exists(DbFolder() + ImageNames[0]));
    // The server notices the client gone at its next byte.
    QTRY_VERIFY(SentBytes() >= 0);
    QVERIFY2(SentBytes() < Image.size() / 2, qPrintable(QString::number(SentBytes())));
}

QString TestTransfer::FetchOne(const QString& Kind) {
    QString Failure;
    const QString Error = TransferError([&] {
        if (Kind == "database") {
            const TCheckResult Checked = FDb->CheckLatestSoftwareVersion(false);
            Failure = FDb->RemoteDatabaseAvailable() ? QString() : Checked.Reason;
        } else {
            const TCheckResult Fetched =
                Kind == "image" ? FDb->GetUpdate(CutImage()) : FDb->DownloadNewHelp();
            Failure = Fetched ? QString() : Fetched.Reason;
        }
    });
    return Error.isEmpty() ? Failure : Error;
}

// A file of each kind passes at a pace just above the floor, and one just below is ended; the
// database and the help document are ended at their cap however steady they come, an image is not.
void TestTransfer::deadlines_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("rate");      // the server's bytes per second
    QTest::addColumn<qint64>("floor");  // 0: the program's own
    QTest::addColumn<int>("capMs");     // 0: the program's own
    QTest::addColumn<QString>("error"); // pattern of the reason; empty: taken

    const int KiB = 1024;
    const QString TooSlow = ": too slow: less than %1/s after 0.5 s \\(\\d+ bytes in [\\d.]+ s\\)$";
    const QString Cap = ": not complete within %1 s$";
    // The floor with a short grace, on a file that takes a few seconds: a quarter above it passes, a
    // quarter below it is ended after 2 s, where the file would need more than 5 s.
    for (const char* Kind : {"database", "image", "help"}) {
        QTest::addRow("%s, a quarter above a floor of 8 KiB/s", Kind)
            << Kind << 32 * KiB << 10 * KiB << qint64(8 * KiB) << 0 << "";
        QTest::addRow("%s, a quarter below a floor of 8 KiB/s", Kind)
            << Kind << 32 * KiB << 6 * KiB << qint64(8 * KiB) << 0 << TooSlow.arg("8 KiB");
    }
    QTest::newRow("image, a quarter above the program's floor")
        << "image" << 256 * KiB << 80 * KiB << qint64(0) << 0 << "";
    QTest::newRow("image, a quarter below the program's floor")
        << "image" << 256 * KiB << 48 * KiB << qint64(0) << 0 << TooSlow.arg("64 KiB");
    // Steady and fast enough for the floor, but longer than the cap.
    QTest::newRow("database within its cap") << "database" << 8 * KiB << 8 * KiB << qint64(KiB) << 2500 << "";
    QTest::newRow("database past its cap")
        << "database" << 24 * KiB << 8 * KiB << qint64(KiB) << 2500 << Cap.arg("2.5");
    QTest::newRow("help past its cap")
        << "help" << 24 * KiB << 8 * KiB << qint64(KiB) << 2500 << Cap.arg("2.5");
    QTest::newRow("image, no cap") << "image" << 24 * KiB << 8 * KiB << qint64(KiB) << 2500 << "";
}

void TestTransfer::deadlines() {
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(int, rate);
    QFETCH(qint64, floor);
    QFETCH(int, capMs);
    QFETCH(QString, error);
    ServeAll();
    const QString Name = kind == "database" ? "vendreldigin.vdl"
                         : kind == "image"  ? ImageNames[0]
                                            : "help.pdf";
    // Filled up with what each reader passes over: comment lines, blank lines, PDF comments.
    const QByteArray Start = kind == "database" ? ServedDatabase
                             : kind == "image"  ? ImageContent(ImageNames[0])
                                                : ServedHelp;
    const char Filler = kind == "database" ? ';' : kind == "image" ? '\n' : '%';
    QByteArray Served = Start;
    while (Served.size() < size)
        Served += QByteArray(std::min<qsizetype>(63, size - Served.size() - 1), Filler) + '\n';
    WriteFile(ServerFolder() + Name, Served);
    SetControl({{"drip", QJsonObject{{"/ZadIr/" + Name, QJsonObject{{"rate", rate}}}}}});
    TTransferLimits Limits;
    Limits.GraceMs = 500;
    if (floor)
        Limits.MinBytesPerSecond = floor;
    if (capMs)
        Limits.CapMs = capMs;
    FDb->SetTransferLimits(Limits);

    const QString Failure = FetchOne(kind);
    const QString Local = DbFolder() + (kind == "database" ? "remote.vdl" : Name);
    if (error.isEmpty()) {
        QVERIFY2(Failure.isEmpty(), qPrintable(Failure));
        QCOMPARE(ReadFile(Local), Served);
        return;
    }
    QVERIFY2(Failure.contains(QRegularExpression(error)), qPrintable(Failure));
    QVERIFY(!QFileInfo::exists(Local));
    // Ended well before its end: the server notices the client gone at its next bytes.
    QTRY_VERIFY(SentBytes() >= 0);
    QVERIFY2(SentBytes() < Served.size(), qPrintable(QString::number(SentBytes())));
}

// A transfer that the program cancels (a signal, the window closing) ends at once, before its first
// request or in the middle of one, with a cancellation of its own that no caller takes for the
// server's fault, and with every old file as it was.
void TestTransfer::cancelled_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("moment");
    for (const char* Kind : {"database", "image", "help", "image in a sync"})
        for (const char* Moment : {"before the request", "during the HEAD", "during the GET"}) {
            // A sync that is stopped before it starts stops at the database.
            if (QByteArray(Kind) == "image in a sync" && QByteArray(Moment) == "before the request")
                continue;
            QTest::addRow("%s, %s", Kind, Moment) << Kind << Moment;
        }
}

void TestTransfer::cancelled() {
    QFETCH(QString, kind);
    QFETCH(QString, moment);
    ServeAll();
    WriteFile(FDb->LocalDbFilename(), LocalDatabase);
    WriteFile(DbFolder() + "remote.vdl", "old remote database");
    WriteFile(DbFolder() + ImageNames[0], "old image");
    WriteFile(DbFolder() + "help.pdf", "old help");
    const QString Name = kind == "database" ? "vendreldigin.vdl"
                         : kind == "help"   ? "help.pdf"
                                            : ImageNames[0];
    const QString Path = "/ZadIr/" + Name;
    // Neither answer ever ends by itself within the limits' first 30 s.
    if (moment == "during the HEAD")
        SetControl({{"stall", QJsonArray{Path}}});
    else
        SetControl({{"drip", QJsonObject{{Path, 200}}}});
    bool Stop = moment == "before the request";
    const QString Awaited =
        (moment == "during the HEAD" ? "HEAD " : "GET ") + QString(Path).replace(' ', "%20");
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout,
                     [&] { Stop = Stop || FServer.Server().Requests().contains(Awaited); });
    Watch.start(20);
    FDb->SetTransferAbort([&Stop] { return Stop; });
    // The sync fetched the database, and maybe other files, before it came to this one.
    QMap<QString, QByteArray> Expected = FolderContents(DbFolder());
    if (kind == "image in a sync")
        Expected.insert("remote.vdl", ServedDatabase);

    QString Cancelled;
    bool OtherError = false;
    try {
        if (kind == "database" || kind == "image in a sync")
            FDb->CheckLatestSoftwareVersion(kind != "database");
        else if (kind == "image")
            FDb->GetUpdate(CutImage());
        else
            FDb->DownloadNewHelp();
    } catch (const ETransferCancelledError& Error) {
        Cancelled = QString::fromUtf8(Error.what());
    } catch (const std::exception& Error) {
        OtherError = true;
        Cancelled = QString::fromUtf8(Error.what());
    }
    QVERIFY2(!OtherError, qPrintable(Cancelled));
    QCOMPARE(Cancelled, FServer.Server().BaseUrl() + "ZadIr/" + Name + ": transfer cancelled");
    CompareFolder(FolderContents(DbFolder()), Expected);
    if (moment == "before the request")
        QCOMPARE(FServer.Server().Requests(), QStringList());
}

// --- What the headers announce ---

void TestTransfer::announcedAnswers_data() {
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("error"); // pattern of the error text; empty: the image is taken

    const QString Path = "/ZadIr/" + ImageNames[0];
    const auto Encoded = [&](const QJsonObject& Shape) {
        return QJsonObject{{"encoding", QJsonObject{{Path, Shape}}}};
    };
    const auto Header = [&](int Size) { return QJsonObject{{"header", QJsonObject{{Path, Size}}}}; };
    const QString Refusal = " refused: body encoded as %1, although identity was asked for$";
    QTest::newRow("gzip") << Encoded({{"coding", "gzip"}}) << Refusal.arg("gzip");
    QTest::newRow("broken gzip") << Encoded({{"coding", "gzip"}, {"broken", true}}) << Refusal.arg("gzip");
    QTest::newRow("unknown coding") << Encoded({{"coding", "br"}}) << Refusal.arg("br");
    QTest::newRow("identity named") << Encoded({{"coding", "identity"}}) << "";
    // A server that follows the request sends the file as it is.
    QTest::newRow("gzip only when accepted") << Encoded({{"coding", "gzip"}, {"always", false}}) << "";
    QTest::newRow("header line of 60 KiB") << Header(60 * 1024) << "";
    // Qt keeps a header line of this size, and the program sees it.
    QTest::newRow("header line of 70 KiB")
        << Header(70 * 1024) << " refused: headers of \\d+ bytes, more than the 64 KiB allowed$";
    // Qt drops every header once a line passes 100 KiB, and goes on with the body.
    QTest::newRow("header line of 2 MiB")
        << Header(2 * 1024 * 1024) << ": transfer incomplete: neither a length nor chunks announced$";
}

void TestTransfer::announcedAnswers() {
    QFETCH(QJsonObject, control);
    QFETCH(QString, error);
    ServeAll();
    SetControl(control);

    bool Fetched = false;
    const QString Error = TransferError([&] { Fetched = FDb->GetUpdate(CutImage()).Ok; });
    if (error.isEmpty()) {
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QVERIFY(Fetched);
        QCOMPARE(ReadFile(DbFolder() + ImageNames[0]), ImageContent(ImageNames[0]));
        return;
    }
    QVERIFY2(Error.contains(QRegularExpression(error)), qPrintable(Error));
    QCOMPARE(QDir(DbFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestTransfer::http2NotOffered() {
    // The server would take HTTP/2 if the program offered it, and then fail, as it speaks only 1.1.
    ServeAll();
    SetControl({{"alpn", QJsonArray{"h2", "http/1.1"}}});
    bool Fetched = false;
    const QString Error = TransferError([&] { Fetched = FDb->GetUpdate(CutImage()).Ok; });
    QVERIFY2(Error.isEmpty(), qPrintable(Error));
    QVERIFY(Fetched);
    QCOMPARE(ReadFile(DbFolder() + ImageNames[0]), ImageContent(ImageNames[0]));
    const QStringList Handshakes = FServer.Server().Requests().filter(QRegularExpression("^ALPN "));
    QVERIFY2(!Handshakes.isEmpty() && !Handshakes.contains("ALPN h2"), qPrintable(Handshakes.join('\n')));
}

QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
