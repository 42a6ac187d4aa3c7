// What the update database's test programs share: the databases and images they serve and read,
// and a fixture with a local HTTPS update server and, for every test, a fresh database object in a
// temporary home.
#pragma once

#include "FileFixtures.h"
#include "LocalUpdateServer.h"

#include "database/UpdateDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

inline constexpr double OwnVersion = 2.017;

// Every file below Folder, relative to it.
inline QStringList FilesBelow(const QString& Folder) {
    QStringList Files;
    QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (It.hasNext())
        Files << QDir(Folder).relativeFilePath(It.next());
    Files.sort();
    return Files;
}

inline QStringList FileNamesIn(const QString& Folder) {
    QStringList Names = QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    Names.sort();
    return Names;
}

inline QStringList Sorted(QStringList List) {
    List.sort();
    return List;
}

// The old local database that the server's newer one replaces.
inline const QByteArray OldLocalDatabase = "[PROGRAMMER]\n"
                                           "CurrentHelpVersion=3\n"
                                           "[ZADIR_UPDATE]\n"
                                           "Version=B001.00.000\n"
                                           "ShortVersion=1\n"
                                           "[PIC_FIRMWARE]\n"
                                           "Version=C001.02.003\n"
                                           "FilenamePrefix=Firmware\n"
                                           "[DSP_FIRMWARE]\n"
                                           "Version=D002.10.044\n"
                                           "FilenamePrefix=Firmware\n";

inline QByteArray RemoteDatabase(const QByteArray& HelpVersion = "3") {
    return "[PROGRAMMER]\n"
           "Version=2.1\n"
           "CurrentHelpVersion=" +
           HelpVersion +
           "\n"
           "[ZADIR_UPDATE]\n"
           "Version=B002.00.000\n"
           "ShortVersion=2\n"
           "InfoTitle=Bundle 2\n"
           "InfoLines=2\n"
           "Info1=First line\n"
           "Info2=Second line\n"
           "[PIC_FIRMWARE]\n"
           "Version=C001.02.004\n"
           "FilenamePrefix=Firmware\n"
           "[DSP_FIRMWARE]\n"
           "Version=D002.10.045\n"
           "FilenamePrefix=Firmware\n"
           "[XMOS_FIRMWARE]\n"
           "Version=X001.00.007b\n"
           "FilenamePrefix=My Build\n"
           "[PWMDAC_PIC_FIRMWARE]\n"
           "Version=P001.00.001\n"
           "[PWMDAC_DSP_FIRMWARE]\n"
           "Version=W001.00.002\n";
}

// The images that RemoteDatabase lists, in sync order, each with a content of its own.
inline const QStringList ImageNames = {"Firmware C001.02.004.hex", "Firmware D002.10.045.hex",
                                       "My Build X001.00.007b.hex", "Firmware P001.00.001.hex",
                                       "Firmware W001.00.002.hex"};

// One Intel HEX record line with its checksum.
inline QByteArray HexLine(uint8_t Type, uint16_t Address, const QByteArray& Data) {
    QByteArray Bytes;
    Bytes.append(static_cast<char>(Data.size()));
    Bytes.append(static_cast<char>(Address >> 8));
    Bytes.append(static_cast<char>(Address & 0xFF));
    Bytes.append(static_cast<char>(Type));
    Bytes.append(Data);
    uint8_t Sum = 0;
    for (char Byte : Bytes)
        Sum = static_cast<uint8_t>(Sum + static_cast<uint8_t>(Byte));
    Bytes.append(static_cast<char>(-Sum));
    return ':' + Bytes.toHex().toUpper() + '\n';
}

// An image that passes the import's check for the target of Letter: the DSP's lies from 0x10000,
// the controller's from 0x1000, the others' from 0. Build tells images apart.
inline QByteArray ImportImage(char Letter, const QByteArray& Build) {
    QByteArray Image = HexLine(4, 0, QByteArray::fromHex(Letter == 'D' ? "0001" : "0000"));
    const uint16_t Start = Letter == 'C' ? 0x1000 : 0x0000;
    // A controller image gives the whole first application page, which the signing needs.
    const QByteArray Data = Letter == 'C' ? Build.leftJustified(32, '\0') : Build;
    for (int At = 0; At < Data.size(); At += 16)
        Image += HexLine(0, static_cast<uint16_t>(Start + At), Data.mid(At, 16));
    return Image + HexLine(1, 0, {});
}

// A valid image for the target that the name's version letter gives, with a content of its own.
inline QByteArray ImageContent(const QString& Name) {
    const QString Version = Name.section(QLatin1Char(' '), -1);
    return ImportImage(Version.at(0).toLatin1(), Name.toUtf8());
}

inline QString Describe(const TVersionInfo& Info) {
    return Info.VersionStr() + QLatin1Char('|') + Info.FilenamePrefix();
}

// The text of the database error that Call throws; empty when it throws none.
template <typename TCall> QString DatabaseError(TCall Call) {
    try {
        Call();
    } catch (const EUpdateDatabaseError& Error) {
        return QString::fromUtf8(Error.what());
    }
    return QString();
}

// The server is started once for a test program; each test gets an empty server folder, a fresh
// home and a database object below it, and the default locale back afterwards. A test program calls
// these from its initTestCase, cleanupTestCase, init and cleanup.
class TDatabaseFixture {
protected:
    void StartServer() {
        QVERIFY(FWork.isValid());
        const QString Error = FUpdateServer.Start(FWork.path());
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        FServerRoot = FUpdateServer.Root();
        // The program learns the server the way a user configures it.
        qputenv("VENDREL_UPDATE_URL", FServer.BaseUrl().toUtf8());
    }
    void StopServer() { FUpdateServer.Stop(); }

    void StartTest() {
        FSavedLocale = QLocale();
        QDir(FServerRoot).removeRecursively();
        QVERIFY(QDir().mkpath(FServerRoot));
        FServer.SetControl(QJsonObject());
        FServer.ClearRequests();
        FHome = std::make_unique<QTemporaryDir>();
        QVERIFY(FHome->isValid());
        NewDatabase(FHome->filePath(QStringLiteral("Documents/Vendrel/")));
    }
    void EndTest() {
        FDb.reset();
        FHome.reset();
        QLocale::setDefault(FSavedLocale);
    }

    void NewDatabase(const QString& Base) {
        FDb = std::make_unique<TUpdateFirwmareVersion>(nullptr, Base, OwnVersion);
    }
    QString DbFolder() const { return FDb->VendrelDatabasePath(); }
    QString ServerFolder(TVendrelDevice Model = mdUnknown) const {
        const QString Sub = Model == mdPelvar   ? QStringLiteral("Pelvar/")
                            : Model == mdDurnic ? QStringLiteral("Durnic/")
                                                : QString();
        return FServerRoot + QLatin1Char('/') + Sub + QStringLiteral("ZadIr/");
    }
    void ServeStandardDatabase(const QByteArray& HelpVersion = "3") {
        WriteFile(ServerFolder() + "vendreldigin.vdl", RemoteDatabase(HelpVersion));
        for (const QString& Name : ImageNames)
            WriteFile(ServerFolder() + Name, ImageContent(Name));
    }
    int CountRequests(const QString& Needle) const {
        int Count = 0;
        for (const QString& Line : FServer.Requests())
            Count += Line.contains(Needle) ? 1 : 0;
        return Count;
    }
    // The body bytes that the server wrote for its one "huge" answer, -1 until it has finished.
    qint64 SentBytes() const {
        for (const QString& Line : FServer.Requests())
            if (Line.startsWith(QLatin1String("SENT ")))
                return Line.section(QLatin1Char(' '), -1).toLongLong();
        return -1;
    }

    QTemporaryDir FWork;
    TLocalUpdateServer FUpdateServer;
    THttpsTestServer& FServer = FUpdateServer.Server();
    QString FServerRoot;
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<TUpdateFirwmareVersion> FDb;
    QLocale FSavedLocale;
};
