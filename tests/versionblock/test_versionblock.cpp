// The version-information block against the simulated module: the bytes that
// reach the module's memory and what reads back from them.
#include "device/KorvoDriver.h"
#include "firmware/VersionBlock.h"
#include "sim/SimControl.h"
#include "tests/support/ProtocolViolationCheck.h"

#include <QtTest>
#include <hidapi.h>

using zadirsim::Memory;

namespace {

// Pads with zeros up to size and cuts longer text there. "Fw" with size 16 gives two characters
// and 14 zero bytes, while text that fills the field gets no terminating zero.
std::vector<uint8_t> Field(const QByteArray& text, int size) {
    std::vector<uint8_t> Bytes(size_t(size), 0);
    for (int I = 0; I < text.size() && I < size; ++I)
        Bytes[size_t(I)] = uint8_t(text[I]);
    return Bytes;
}

// The expected bytes of one application entry: the version field first, the prefix field directly
// behind it, each padded on its own. With fields of 16 and 32 bytes the prefix starts at byte 16
// and the entry is 48 bytes long.
std::vector<uint8_t> Entry(const QByteArray& version, const QByteArray& prefix) {
    std::vector<uint8_t> Bytes = Field(version, VersionTextSize);
    const std::vector<uint8_t> Tail = Field(prefix, VersionPrefixSize);
    Bytes.insert(Bytes.end(), Tail.begin(), Tail.end());
    return Bytes;
}

} // namespace

// Each test runs against a freshly plugged module, but Qt Test uses one object for the whole run,
// so the four records keep their contents from test to test. A test must therefore write or read
// the block before it relies on a record.
class TestVersionBlock : public QObject {
    Q_OBJECT
    zadirsim::ModuleId FModule = 0;
    std::unique_ptr<TKorvoUSBDriver> FDriver;
    TVersionInfo FBundle, FController, FDsp, FXmos;
    // Hands out pointers to the members, so a call given Records() fills the very records the test
    // then checks.
    TDeviceVersionRecords Records() { return {&FBundle, &FController, &FDsp, &FXmos}; }
    // Reads the simulator's memory directly instead of through the code under test, so a mistake
    // made alike in writing and reading back still shows. The offset counts from VersionBlockBase.
    std::vector<uint8_t> Block(int offset, size_t length) {
        return zadirsim::ReadMemory(FModule, Memory::Controller, VersionBlockBase + uint32_t(offset), length);
    }

private slots:
    void init() {
        zadirsim::Reset();
        FModule = zadirsim::Plug();
        FDriver = std::make_unique<TKorvoUSBDriver>();
        FDriver->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        // Attachment is not immediate after Open: this keeps processing events for up to 3
        // seconds, and a test only starts once the driver has its module.
        QTRY_VERIFY_WITH_TIMEOUT(FDriver->DeviceAttached(), 3000);
        // Takes the pause out of the tests; cleanup sets it to 5 again.
        CommandDelayMs = 0;
    }
    void cleanup() {
        FDriver.reset();
        zadirsim::Reset();
        CommandDelayMs = 5;
    }

    // The stored columns hold the text without padding, since Entry adds the zeros. readPrefix is
    // separate because a cut or narrowed prefix reads back differently from the one given.
    void writtenEntry_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QByteArray>("storedVersion");
        QTest::addColumn<QByteArray>("storedPrefix");
        QTest::addColumn<QString>("readPrefix");
        QTest::newRow("plain") << "C001.02.003"
                               << "Firmware" << QByteArray("C001.02.003") << QByteArray("Firmware")
                               << "Firmware";
        QTest::newRow("15-character version")
            << "C001.02.003abcd"
            << "Fw" << QByteArray("C001.02.003abcd") << QByteArray("Fw") << "Fw";
        // With 32 characters no zero follows the prefix, so reading must stop at the end of the
        // field and not run on into the bytes behind it.
        const QString Prefix32 = QString(32, QChar('p'));
        QTest::newRow("32-character prefix fills the field")
            << "C001.02.003" << Prefix32 << QByteArray("C001.02.003") << Prefix32.toLatin1() << Prefix32;
        QTest::newRow("40-character prefix is cut")
            << "C001.02.003" << QString(40, QChar('q')) << QByteArray("C001.02.003") << QByteArray(32, 'q')
            << QString(32, QChar('q'));
        // 0x0141 is stored as 0x41, which is the letter A, so the prefix comes back as "FwA".
        QTest::newRow("code above 0xFF keeps its low byte")
            << "C001.02.003" << QString("Fw") + QChar(char16_t(0x0141)) << QByteArray("C001.02.003")
            << QByteArray("Fw\x41") << "FwA";
    }
    void writtenEntry() {
        QFETCH(QString, version);
        QFETCH(QString, prefix);
        QFETCH(QByteArray, storedVersion);
        QFETCH(QByteArray, storedPrefix);
        QFETCH(QString, readPrefix);
        TVersionInfo Record;
        Record.SetVersion(version);
        Record.SetFilenamePrefix(prefix);
        // The first flag sends the prefix along with the version, the second writes the erased
        // mark instead of the record's text.
        QVERIFY(WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, false, Records()));
        QCOMPARE(Block(ControllerEntryOffset, VersionEntrySize), Entry(storedVersion, storedPrefix));
        // The 16 bytes behind the entry are never touched.
        QCOMPARE(Block(ControllerEntryOffset + VersionEntrySize, 16), std::vector<uint8_t>(16, 0xFF));
        // No separate read is made here: a successful write also refreshes the records from the
        // module.
        QCOMPARE(FController.VersionStr(), Record.VersionStr());
        QCOMPARE(FController.FilenamePrefix(), readPrefix);
        QVERIFY(FController.ValidVersion());
    }

    // With the prefix flag off, only the 16 version bytes change. The 32 prefix bytes keep the
    // 0xFF they had in the fresh module, so a write of the full entry size would fail here.
    void withoutPrefixWritesSixteenBytes() {
        TVersionInfo Record;
        Record.SetVersion("D002.10.045b");
        QVERIFY(WriteApplicationVersionInfo(Record, DspEntryOffset, false, false, Records()));
        QCOMPARE(Block(DspEntryOffset, 16), Field("D002.10.045b", 16));
        QCOMPARE(Block(DspEntryOffset + 16, 32), std::vector<uint8_t>(32, 0xFF));
        QCOMPARE(FDsp.VersionStr(), QString("D002.10.045b"));
    }

    // Covers two states without a valid version: an entry marked as erased, which still carries a
    // readable prefix, and one whose bytes are all 0xFF.
    void erasedAndBlankEntries() {
        TVersionInfo Record;
        Record.SetVersion("C001.02.003");
        Record.SetFilenamePrefix("Firmware");
        QVERIFY(WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, false, Records()));
        QVERIFY(WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, true, Records()));
        // The mark is 16 bytes of 0xFF where the version was, then "Erased" padded with zeros to
        // 32 bytes. Nothing of Record's own version or prefix is stored.
        std::vector<uint8_t> Erased(16, 0xFF);
        const std::vector<uint8_t> Prefix = Field("Erased", 32);
        Erased.insert(Erased.end(), Prefix.begin(), Prefix.end());
        QCOMPARE(Block(ControllerEntryOffset, VersionEntrySize), Erased);
        QVERIFY(!FController.ValidVersion());
        QCOMPARE(FController.FilenamePrefix(), QString("Erased"));

        QVERIFY(ErasePICApplicationVersionInfo(Records()));
        QCOMPARE(Block(ControllerEntryOffset, VersionEntrySize), std::vector<uint8_t>(48, 0xFF));
        QVERIFY(!FController.ValidVersion());
        // The entry holds only 0xFF now and the record last said "Erased", so this "Firmware" is
        // neither read from memory nor left over: it is the default for a blank controller entry.
        QCOMPARE(FController.FilenamePrefix(), QString("Firmware"));
    }

    // The characters behind each 0xFF stay in memory, so the reader has to stop at that byte;
    // skipping it would give "X001.0.003" and "Xms".
    void ffInsideFieldEndsText() {
        std::vector<uint8_t> Cut = Entry("X001.02.003", "Xmos");
        Cut[6] = 0xFF;      // inside the version: "X001.0"
        Cut[16 + 2] = 0xFF; // inside the prefix: "Xm"
        zadirsim::WriteMemory(FModule, Memory::Controller, VersionBlockBase + XmosEntryOffset, Cut);
        QVERIFY(GetDeviceFirmwareInfo(Records()));
        QCOMPARE(FXmos.FilenamePrefix(), QString("Xm"));
        // The expected text goes through a record as well, so the check does not depend on how
        // VersionStr presents an incomplete version.
        TVersionInfo Expected;
        Expected.SetVersion("X001.0");
        QCOMPARE(FXmos.VersionStr(), Expected.VersionStr());
    }

    void bundleEntryWithShortVersion() {
        TVersionInfo Bundle;
        Bundle.SetVersion("B003.01.007");
        Bundle.SetShortVersion(0x37);
        QVERIFY(WriteBundleApplicationVersionInfo(Bundle, Records()));
        // The bundle entry is laid out differently from the others: one byte of short version,
        // then 16 bytes of version text and no prefix, 17 bytes in all.
        std::vector<uint8_t> Expected{0x37};
        const std::vector<uint8_t> Text = Field("B003.01.007", 16);
        Expected.insert(Expected.end(), Text.begin(), Text.end());
        QCOMPARE(Block(BundleShortVersionOffset, BundleEntrySize), Expected);
        QCOMPARE(FBundle.VersionStr(), QString("B003.01.007"));
        QCOMPARE(FBundle.ShortVersion(), uint8_t(0x37));
        // A blank bundle entry reads back in the default state with short version 0.
        zadirsim::WriteMemory(FModule, Memory::Controller, VersionBlockBase + BundleShortVersionOffset,
                              std::vector<uint8_t>(17, 0xFF));
        // The blank bytes went straight into the simulator's memory, so FBundle still holds
        // B003.01.007 until this read.
        QVERIFY(GetDeviceFirmwareInfo(Records()));
        QVERIFY(!FBundle.ValidVersion());
        QCOMPARE(FBundle.ShortVersion(), uint8_t(0));
    }

    void failingControllerReadLeavesLaterRecordsDefault() {
        for (int Offset : {ControllerEntryOffset, DspEntryOffset, XmosEntryOffset})
            zadirsim::WriteMemory(FModule, Memory::Controller, VersionBlockBase + uint32_t(Offset),
                                  Entry("C001.02.003", "Firmware"));
        QVERIFY(GetDeviceFirmwareInfo(Records()));
        // Shows that the records were filled first; otherwise the checks after the failed read
        // would also pass on records that had never been set.
        QVERIFY(FDsp.ValidVersion());
        // Reads: bundle (1st), controller (2nd).
        zadirsim::DropAnswerTo(FModule, 0x07, 2);
        QVERIFY(!GetDeviceFirmwareInfo(Records()));
        // A failed read must not leave versions from the earlier successful one, neither in the
        // record whose read failed nor in those that come after it.
        QVERIFY(!FController.ValidVersion());
        QVERIFY(!FDsp.ValidVersion());
        QVERIFY(!FXmos.ValidVersion());
    }

    // Unlike a failed read, a failed write leaves the records as they were: FController still
    // shows C001.02.003 and not the C009.09.009 that was sent.
    void failedWriteKeepsRecords() {
        TVersionInfo Record;
        Record.SetVersion("C001.02.003");
        QVERIFY(WriteApplicationVersionInfo(Record, ControllerEntryOffset, true, false, Records()));
        const QString Before = FController.VersionStr();
        zadirsim::DropAnswerTo(FModule, 0x05, 1);
        TVersionInfo Other;
        Other.SetVersion("C009.09.009");
        QVERIFY(!WriteApplicationVersionInfo(Other, ControllerEntryOffset, true, false, Records()));
        QCOMPARE(FController.VersionStr(), Before);
    }

    // A module that answers the write but keeps other bytes has not taken the version: a table of
    // the entry, the bundle entry and the erased mark, each read back with one byte changed.
    void writeThatDoesNotTakeFails_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("bundle");
        QTest::addColumn<bool>("erase");
        QTest::newRow("controller entry") << ControllerEntryOffset << false << false;
        QTest::newRow("DSP entry marked erased") << DspEntryOffset << false << true;
        QTest::newRow("bundle entry") << BundleEntryOffset << true << false;
    }
    void writeThatDoesNotTakeFails() {
        QFETCH(int, offset);
        QFETCH(bool, bundle);
        QFETCH(bool, erase);
        TVersionInfo Record;
        Record.SetVersion(bundle ? "B001.04.000" : "C001.02.003");
        // Set before the write, because the write call does its own reading back. Offset + 2 is
        // the third byte of the version text, the second 0 of "C001", or one of the 0xFF bytes
        // when the entry is marked erased.
        zadirsim::CorruptReadBack(FModule, Memory::Controller, VersionBlockBase + uint32_t(offset) + 2);
        const TCheckResult Written =
            bundle ? WriteBundleApplicationVersionInfo(Record, Records())
                   : WriteApplicationVersionInfo(Record, offset, true, erase, Records());
        QVERIFY(!Written);
        // The reason is checked too, so that a write failing for another cause, such as a missing
        // answer, does not pass for a detected mismatch.
        QVERIFY2(Written.Reason.contains("does not read back as written"), qPrintable(Written.Reason));
    }

    void textHelpers() {
        TOperandArray Buffer(48, 0);
        // Empty text writes nothing, not even padding or a terminator.
        CopyStrToBuf(Buffer, QString(), 0, 16);
        QCOMPARE(Buffer, TOperandArray(48, 0));
        EmptyVersionInfoBuffer(Buffer);
        CopyStrToBuf(Buffer, "abc", 0, 2);
        QCOMPARE(Buffer[0], uint8_t('a'));
        QCOMPARE(Buffer[1], uint8_t('b'));
        QCOMPARE(Buffer[2], uint8_t(0xFF)); // no terminator: the erased fill stays
        // Reading ends at the first 0xFF, here at index 2, well before the 16 bytes allowed.
        QCOMPARE(CopyStringFromBuffer(Buffer, 0, 16), QString("ab"));
        // The length limits the text even where no end byte has been reached.
        QCOMPARE(CopyStringFromBuffer(Buffer, 0, 1), QString("a"));
        // A field that starts with 0xFF gives empty text.
        QCOMPARE(CopyStringFromBuffer(Buffer, 16, 32), QString());
    }
};

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    // hidapi is set up before the first driver is created and shut down after the last is gone.
    // Test itself outlives hid_exit, but cleanup has already destroyed its driver by then.
    hid_init();
    TestVersionBlock Test;
    const int Result = QTest::qExec(&Test, argc, argv);
    zadirsim::Reset();
    hid_exit();
    return FailOnProtocolViolations(Result);
}

#include "test_versionblock.moc"
