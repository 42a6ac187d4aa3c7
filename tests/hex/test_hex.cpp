/*
 * Tests the Intel HEX code from a single line's digits up to whole images: conversion, the program
 * and verify passes for the module and the PWM DAC board, the image check and the writer. The rows
 * go through temporary files into those functions. The fakes record the commands and keep a byte
 * map, so a test can compare the trace of commands, the resulting memory and the reason text. A
 * verify pass needs memory that an earlier program pass filled, and it carries on that pass's line
 * counter. For this reason tests run both passes on the same fake and progress state, and clear
 * only the recorded calls in between when the trace or the failing call must count from the second
 * pass.
 */
#include "HexTestSupport.h"

#include "firmware/HexFile.h"
#include "firmware/HexImage.h"
#include "firmware/HexLine.h"
#include "firmware/HexStreaming.h"
#include "firmware/HexWriter.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>

// The data tables hold this type in a column; addColumn and QFETCH pass such values through
// QVariant, which has to know the type.
Q_DECLARE_METATYPE(THexTargetKind)

namespace {

// A marker in the place of file content: WriteFile compares with it and then returns a path
// without creating the file. It is recognised by its text, so no row can use these same bytes as
// real content.
const QByteArray Missing = QByteArrayLiteral("<missing>");

// A source image whose bytes differ from their neighbours and from 0xFF, so that a shifted or
// dropped packet shows.
QByteArray SourceImage(int Size) {
    QByteArray Bytes(Size, 0);
    // The seed is fixed, so a given size gives the same bytes on every run and a failure can be
    // repeated. A shorter image is the start of a longer one.
    uint32_t Seed = 12345;
    for (int I = 0; I < Size; ++I) {
        // Unsigned arithmetic wraps at 32 bits by the language's rules, so the sequence is the
        // same on each platform. The first step turns 12345 into 0xD3DC167E.
        Seed = Seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few
        // steps; bit 0 merely alternates. From 0xD3DC167E the byte is 0xDC.
        Bytes[I] = static_cast<char>(Seed >> 16);
    }
    return Bytes;
}

// A file cut at a line end must never pass, wherever the cut falls before its end-of-file record
// (its last line): after the first line, in the middle or just before that record, with and without
// the line end of the last line kept.
void CheckCutsAreRefused(const QString& Path, THexTargetKind Kind) {
    QFile File(Path);
    // A failing QVERIFY or QCOMPARE returns from this helper only. The failure is recorded, but
    // the calling test goes on with its next statement.
    QVERIFY(File.open(QIODevice::ReadOnly));
    const QByteArray Image = File.readAll();
    // The cuts below rest on the end-of-file record being the last line. Trimming takes off the
    // final line end, whether LF or CR LF.
    QVERIFY(Image.trimmed().endsWith(":00000001FF"));
    // Entry K - 1 holds the offset of the LF that ends line K, so a count of lines to keep
    // translates directly into a cut position.
    QList<qsizetype> LineEnds;
    for (qsizetype At = Image.indexOf('\n'); At >= 0; At = Image.indexOf('\n', At + 1))
        LineEnds << At;
    QVERIFY(LineEnds.size() > 4);
    // One less than the number of line ends is the number of lines before the last, as the file's
    // last line also ends in LF.
    const int BeforeEndOfFile = static_cast<int>(LineEnds.size()) - 1;
    for (int Kept : {1, BeforeEndOfFile / 2, BeforeEndOfFile - 1, BeforeEndOfFile}) {
        const qsizetype End = LineEnds[Kept - 1];
        // End is the offset of the LF itself: the first cut keeps it and the second drops it. In a
        // CR LF file the second cut leaves a lone CR at the end. Both forms must report the same
        // line number.
        for (const QByteArray& Cut : {Image.left(End + 1), Image.left(End)})
            QCOMPARE(CheckHexImageData(Cut, Kind).Reason,
                     QStringLiteral("file ends at line %1 without an end-of-file record").arg(Kept));
    }
}

// Keeps the reports of one or several passes in the order they arrive, so a test can compare the
// whole sequence or just the last pair.
struct TProgressLog {
    std::vector<std::pair<int32_t, int32_t>> Reports;
    THexProgress Callback() {
        // The callback holds a pointer to this log, so the log must outlive the passes that use it
        // and stay where it is.
        return [this](int32_t Counter, int32_t Lines) { Reports.emplace_back(Counter, Lines); };
    }
};

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration, with initTestCase
// before them. A slot named with _data supplies the rows for the slot of the same name without it,
// which then runs once per row. The fakes are local to the tests, so rows share nothing but the
// temporary directory and the file number.
class HexTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void convertLine_data();
    void convertLine();

    void uploadProgramPass_data();
    void uploadProgramPass();
    void firstApplicationPageIsHeldBack();
    void verifyPass_data();
    void verifyPass();
    void uploadFailureSendsNothingMoreButProgressRunsOn_data();
    void uploadFailureSendsNothingMoreButProgressRunsOn();
    void progressCountsEveryLineOverBothPasses();
    void missingFileFailsAtOnce();
    void multiMegabyteLine_data();
    void multiMegabyteLine();

    void pwmDacAddressCommands_data();
    void pwmDacAddressCommands();
    void pwmDacFailureEndsThePass_data();
    void pwmDacFailureEndsThePass();

    void failureReasons_data();
    void failureReasons();

    void imagesFromIndependentTools_data();
    void imagesFromIndependentTools();
    void writerRoundTrip_data();
    void writerRoundTrip();

    void checkHexImage_data();
    void checkHexImage();
    void checkRefusesOversizedFileWithoutHoldingIt();

private:
    QString WriteFile(const QString& Name, const QByteArray& Content);

    // The directory and the files in it are removed when the test object is destroyed.
    QTemporaryDir FDir;
    // Goes up for each new path, so rows that pass the same name still get files of their own. Two
    // related files can share one number: the first name increments it and the second only reads
    // it.
    int FFileNumber = 0;
};

void HexTest::initTestCase() {
    // When this fails, Qt Test runs none of the test functions, so they need not check the
    // directory again.
    QVERIFY(FDir.isValid());
}

QString HexTest::WriteFile(const QString& Name, const QByteArray& Content) {
    // The third file, named "page", becomes "3-page.hex". The number goes up for a missing file
    // too, so its path cannot belong to a file written earlier.
    const QString Path = FDir.filePath(QStringLiteral("%1-%2.hex").arg(++FFileNumber).arg(Name));
    if (Content == Missing)
        return Path;
    QFile File(Path);
    // QVERIFY cannot be used in a function that returns a value, so a failed write ends the whole
    // run instead of letting a test judge a partial file. The file is closed on return, which
    // flushes it before the caller reads it.
    if (!File.open(QIODevice::WriteOnly) || File.write(Content) != Content.size())
        qFatal("cannot write %s", qPrintable(Path));
    return Path;
}

void HexTest::convertLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    // Three data bytes for address 0x0030. The bytes before the checksum add up to 0xE2, and 0x1E
    // brings the sum to 0x100, so its low byte is 0. Conversion returns the checksum along with
    // the rest.
    const QByteArray Record = QByteArray::fromHex("0300300002337A1E");
    QTest::newRow("colon, upper case") << ":0300300002337A1E" << true << Record;
    QTest::newRow("no colon, lower case") << "0300300002337a1e" << true << Record;
    QTest::newRow("blanks between digits") << ": 03 0030 00 02337A 1E " << true << Record;
    // Fifteen digits are no error at this level: the call succeeds with no bytes at all, not with
    // the seven whole ones. The image check is stricter and gives a reason for such a line.
    QTest::newRow("odd digit count") << ":0300300002337A1" << true << QByteArray();
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("colon only") << ":" << true << QByteArray();
    // Conversion ends at the first character that is neither a blank nor a digit, and the bytes
    // before it count. The digits after the x are not read.
    QTest::newRow("stops at a letter above f") << ":0102x0304" << true << QByteArray::fromHex("0102");
    QTest::newRow("stops at a tab") << "0102\t0304" << true << QByteArray::fromHex("0102");
    // Two digits make a byte, so 510 digits are exactly the 255 bytes allowed, and the 512 of the
    // next row are one byte too many. That row also expects a count of 0, not 255.
    QTest::newRow("255 bytes fill the buffer")
        << QString(510, QLatin1Char('a')) << true << QByteArray(255, static_cast<char>(0xAA));
    QTest::newRow("256 bytes overflow it") << QString(512, QLatin1Char('a')) << false << QByteArray();
}

void HexTest::convertLine() {
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);

    // The buffer is passed in empty: giving it at least HexLineBufferSize bytes is up to the
    // conversion, even for a line that yields none.
    TOperandArray Buffer;
    // Starting from -1 shows a count that was never set, which a start at 0 would hide in the rows
    // that expect no bytes.
    int Count = -1;
    QCOMPARE(ConvertHexStringToByteArray(line, Buffer, Count), ok);
    QCOMPARE(Count, bytes.size());
    QVERIFY(Buffer.size() >= static_cast<std::size_t>(HexLineBufferSize));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(Buffer.data()), Count), bytes);

    // The file reader's single-byte form must read the same.
    const QByteArray Latin1 = line.toLatin1();
    // This buffer starts too small for most rows, so it must be enlarged and not just filled when
    // it is empty.
    TOperandArray Buffer2(3, 0);
    int Count2 = -1;
    QCOMPARE(
        ConvertHexStringToByteArray(Latin1.constData(), static_cast<int>(Latin1.size()), Buffer2, Count2),
        ok);
    QCOMPARE(Count2, Count);
    // Compares only the first Count bytes; what lies behind them in either buffer is left open.
    QVERIFY(std::equal(Buffer.begin(), Buffer.begin() + Count, Buffer2.begin()));
}

// Each trace spells out the whole command sequence: W with address and byte count for a write, C
// for a program complete. Data is collected into packets of up to 48 bytes, whatever the record
// length.
void HexTest::uploadProgramPass_data() {
    QTest::addColumn<bool>("externalFlash");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("trace");

    // 256 bytes are five packets of 48 and a rest of 16, which starts at 5 * 48 = 240 = 0x00F0.
    // The C comes once, after the run's last packet.
    QTest::newRow("16-byte records 0x0000-0x00FF make six packets")
        << false << Lines({DataRecords(0x0000, 256), EndOfFile()})
        << "W0000:48 W0030:48 W0060:48 W0090:48 W00C0:48 W00F0:16 C";
    // The 16 bytes waiting at 0x0000 must go out before the data at 0x0100 is taken in, or they
    // would land in the same packet. There is no end-of-file record here, and the pass still sends
    // the last packet and its C.
    QTest::newRow("a gap closes the run")
        << false << Lines({DataRecords(0x0000, 16), DataRecords(0x0100, 16)}) << "W0000:16 C W0100:16 C";
    // 48 bytes fill a packet exactly, so nothing is waiting when the gap comes. The run must be
    // closed with its C all the same.
    QTest::newRow("a gap after a full packet is closed too")
        << false << Lines({DataRecords(0x0000, 48), DataRecords(0x0100, 16)}) << "W0000:48 C W0100:16 C";
    // The upper half 0x0030 puts the second record at 0x300000, and none of it may be written. Two
    // C calls are expected for the one write: one for leaving the run, one for the end of the
    // pass.
    QTest::newRow("controller data at 0x300000 is skipped")
        << false
        << Lines({DataRecords(0x0000, 32), ExtendedLinear(0x0030), DataRecords(0x0000, 16), EndOfFile()})
        << "W0000:32 C C";
    // Here the skipped record comes first, when no run is open, so it causes no C. The data after
    // it must start at 0x0000 and not carry on from the skipped address.
    QTest::newRow("data after a skipped record goes to its own address")
        << false
        << Lines({ExtendedLinear(0x0030), DataRecords(0x0000, 16), ExtendedLinear(0x0000),
                  DataRecords(0x0000, 16)})
        << "W0000:16 C";
    QTest::newRow("external flash keeps addresses above 0xFFFF")
        << true << Lines({ExtendedLinear(0x0001), DataRecords(0x0000, 32), EndOfFile()}) << "W10000:32 C";
    // A type 2 record gives a base in units of 16 bytes: 0x1000 * 16 = 0x10000, plus the record's
    // own 0x0010 makes 0x10010.
    QTest::newRow("segment base") << true
                                  << Lines({HexRecord(2, 0, QByteArray::fromHex("1000")),
                                            DataRecords(0x0010, 16)})
                                  << "W10010:16 C";
    // Reading does not stop at the end-of-file record. It resets the base, so the data after it
    // goes to 0x0000 and not to 0x10000.
    QTest::newRow("end-of-file record clears the base")
        << true << Lines({ExtendedLinear(0x0001), EndOfFile(), DataRecords(0x0000, 16)}) << "W0000:16 C";
    // The third line has 13 digits and the fourth only two bytes, fewer than a record's five. None
    // of the lines in between may break the run, so the records at 0x0000 and 0x0010 still join
    // into one packet of 32.
    QTest::newRow("odd, empty and short lines are skipped")
        << false
        << Lines({DataRecords(0x0000, 16), "", ":1000100000010", ":0102", "  ",
                  DataRecords(0x0010, 16, 16, 16)})
        << "W0000:32 C";
    // The record gets a blank after its colon and inside pairs of zeros, and its hex letters
    // become lower case. It must give the same trace as the plain form.
    QTest::newRow("lower case and blanks")
        << false << Lines({": " + DataRecords(0x0000, 16).mid(1).toLower().replace("00", "0 0")})
        << "W0000:16 C";
}

void HexTest::uploadProgramPass() {
    QFETCH(bool, externalFlash);
    QFETCH(QByteArray, hex);
    QFETCH(QString, trace);

    TFakeModule Module;
    TOperandArray Page;
    THexProgressState Progress;
    QVERIFY(UploadHexFile(Module.Target(), externalFlash, WriteFile("program", hex), true, Page, Progress));
    QCOMPARE(Module.Trace(), trace);
    // The trace does not show which memory was addressed, so this loop checks it for the writes. A
    // program complete is left out, as the flag is not checked for it.
    for (const TFakeModule::TCall& Call : Module.Calls)
        QVERIFY(Call.Kind == 'C' || Call.ExternalFlash == externalFlash);
}

void HexTest::firstApplicationPageIsHeldBack() {
    // The values run from 0x40 to 0x7F, so neither 0x00 nor 0xFF occurs and the fill bytes cannot
    // be mistaken for file data.
    const QByteArray File = Pattern(64, 0x40);
    TFakeModule Module;
    // Starts with the wrong size and content; the pass must bring it to exactly 32 bytes.
    TOperandArray Page(5, 0x00);
    THexProgressState Progress;
    const QString Path = WriteFile("page", Lines({DataRecords(0x1000, 64, 16, 0x40)}));

    QVERIFY(UploadHexFile(Module.Target(), false, Path, true, Page, Progress));
    QCOMPARE(Module.Trace(), QStringLiteral("W1000:48 W1030:16 C"));
    // The packet at 0x1000 covers the held-back page and 16 bytes more. Its first 32 bytes must be
    // 0xFF, and from 0x1020 on it carries the file's bytes 32 to 47. The page itself is handed to
    // the caller in Page.
    const TOperandArray& First = Module.Calls[0].Data;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(First.data()), 48),
             QByteArray(32, static_cast<char>(0xFF)) + File.mid(32, 16));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(Page.data()), static_cast<int>(Page.size())),
             File.left(32));

    // The erased page in flash matches the 0xFF the packets carried.
    Module.Calls.clear();
    QVERIFY(UploadHexFile(Module.Target(), false, Path, false, Page, Progress));
    QCOMPARE(Module.Trace(), QStringLiteral("R1000:48 R1030:16"));

    // A byte the file does not give stays 0xFF, even if the page held something before.
    Page.assign(32, 0x00);
    QVERIFY(UploadHexFile(Module.Target(), false, WriteFile("half-page", Lines({DataRecords(0x1000, 16)})),
                          true, Page, Progress));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(Page.data()), 32),
             Pattern(16) + QByteArray(16, static_cast<char>(0xFF)));
}

// The image is 100 bytes in 20-byte records, read back as 48, 48 and 4 bytes; the last read starts
// at 96 = 0x60. A value of -1 means that no byte is changed or no call fails.
void HexTest::verifyPass_data() {
    QTest::addColumn<int>("corruptAddress");
    QTest::addColumn<int>("failCall");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("trace");

    QTest::newRow("memory matches") << -1 << -1 << true << "R0000:48 R0030:48 R0060:4";
    // 0x63 is 99, the last byte, and lies in the short third packet, so all three reads must
    // happen before the difference shows.
    QTest::newRow("last byte differs") << 0x63 << -1 << false << "R0000:48 R0030:48 R0060:4";
    // Offset 5 is in the first packet, so the later packets must not be read any more.
    QTest::newRow("byte in the first packet differs") << 0x05 << -1 << false << "R0000:48";
    // Call 1 is the second read. The failing call is itself recorded, so it still shows in the
    // trace.
    QTest::newRow("read fails") << -1 << 1 << false << "R0000:48 R0030:48";
}

void HexTest::verifyPass() {
    QFETCH(int, corruptAddress);
    QFETCH(int, failCall);
    QFETCH(bool, result);
    QFETCH(QString, trace);

    TFakeModule Module;
    TOperandArray Page;
    THexProgressState Progress;
    const QString Path = WriteFile("verify", Lines({DataRecords(0x0000, 100, 20, 1), EndOfFile()}));
    // External flash is used because there no page is held back, so the memory can be compared
    // with the whole pattern.
    QVERIFY(UploadHexFile(Module.Target(), true, Path, true, Page, Progress));
    QCOMPARE(Module.Read(0, 100), Pattern(100, 1));

    // Empties only the record, not the memory the verify pass compares with. The trace and the
    // index of the failing call then start at the first read.
    Module.Calls.clear();
    // Flipping one bit guarantees a byte that differs from the file, whatever its value was.
    if (corruptAddress >= 0)
        Module.Memory[static_cast<uint32_t>(corruptAddress)] ^= 0x01;
    Module.FailCall = failCall;
    QCOMPARE(UploadHexFile(Module.Target(), true, Path, false, Page, Progress).Ok, result);
    QCOMPARE(Module.Trace(), trace);
    // The verify pass adds its lines to those of the program pass. The total must be twice the
    // line count in the failing rows too, although the reads stop early there.
    QCOMPARE(Progress.LineCounter, 2 * Progress.LinesInHexFile);
}

void HexTest::uploadFailureSendsNothingMoreButProgressRunsOn_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("failCall");
    QTest::addColumn<QString>("trace");

    // Good data that follows directly on the record at 0x0030. If a pass went on after the
    // failure, it would appear in the trace as further writes.
    const QByteArray Tail = DataRecords(0x0040, 64);
    // The first 48 bytes fill a packet that is sent before the bad record is read, so exactly this
    // one write is expected, and no C after it.
    QTest::newRow("wrong checksum") << Lines({DataRecords(0x0000, 48),
                                              HexRecordWithChecksum(0, 0x0030, Pattern(16, 0x30), 0x00),
                                              Tail})
                                    << -1 << "W0000:48";
    // Cutting the record to 31 characters leaves 15 whole bytes, while a stated length of 16 needs
    // 21. The digit count stays even, so the line is an error and is not skipped like an odd one.
    QTest::newRow("stated length beyond the line")
        << Lines({DataRecords(0x0000, 48), DataRecords(0x0030, 16).left(31), Tail}) << -1 << "W0000:48";
    // The record at 0x0030 and the start of the tail make up the second packet, which is call 1.
    // It fails, and the rest of the tail stays unsent.
    QTest::newRow("write fails") << Lines({DataRecords(0x0000, 48), DataRecords(0x0030, 16), Tail}) << 1
                                 << "W0000:48 W0030:48";
    // The write at 0x0000 is call 0 and the C at the gap is call 1, so neither of the two later
    // records may be written.
    QTest::newRow("program complete fails at a gap")
        << Lines({DataRecords(0x0000, 16), DataRecords(0x0100, 16), DataRecords(0x0200, 16)}) << 1
        << "W0000:16 C";
}

void HexTest::uploadFailureSendsNothingMoreButProgressRunsOn() {
    QFETCH(QByteArray, hex);
    QFETCH(int, failCall);
    QFETCH(QString, trace);

    TFakeModule Module;
    Module.FailCall = failCall;
    TOperandArray Page;
    THexProgressState Progress;
    TProgressLog Log;
    QVERIFY(
        !UploadHexFile(Module.Target(), false, WriteFile("fail", hex), true, Page, Progress, Log.Callback()));
    QCOMPARE(Module.Trace(), trace);
    // Lines ends each part with an LF, so counting them gives the number of lines.
    const int32_t LineCount = static_cast<int32_t>(hex.count('\n'));
    QCOMPARE(Progress.LinesInHexFile, LineCount);
    QCOMPARE(Progress.LineCounter, LineCount);
    // The last report must show a completed pass even though it failed, so a progress display
    // still reaches its end.
    QCOMPARE(Log.Reports.back(), std::make_pair(LineCount, LineCount));
}

void HexTest::progressCountsEveryLineOverBothPasses() {
    // LF and CR LF line ends, none after the last line; seven lines, two of them without data.
    const QByteArray Hex = DataRecords(0x0000, 32) + "\r\n\r\n:0102\r\n" + DataRecords(0x0020, 32) + "\r\n" +
                           EndOfFile().toLower();
    const QString Path = WriteFile("progress", Hex);
    THexFileLines File;
    // Loading the file directly confirms the count of 7 that the expected reports below are built
    // on.
    QCOMPARE(File.Load(Path), THexFileStatus::Ok);
    QCOMPARE(File.LineCount(), 7);

    TFakeModule Module;
    TOperandArray Page;
    // Left-over values: 99 lines, counter at 42. The program pass must replace both, which the
    // first expected report of 0 out of 7 shows.
    THexProgressState Progress{99, 42};
    TProgressLog Log;
    QVERIFY(UploadHexFile(Module.Target(), false, Path, true, Page, Progress, Log.Callback()));
    QVERIFY(UploadHexFile(Module.Target(), false, Path, false, Page, Progress, Log.Callback()));

    // Each pass reports once before its first line and once after each line, which makes eight
    // reports. The verify pass starts from the 7 the program pass ended with, so the pair (7, 7)
    // occurs twice in a row.
    std::vector<std::pair<int32_t, int32_t>> Expected;
    for (int32_t Counter = 0; Counter <= 7; ++Counter)
        Expected.emplace_back(Counter, 7);
    for (int32_t Counter = 7; Counter <= 14; ++Counter)
        Expected.emplace_back(Counter, 7);
    QCOMPARE(Log.Reports, Expected);
    QCOMPARE(Module.Trace(), QStringLiteral("W0000:48 W0030:16 C R0000:48 R0030:16"));

    // The same state goes on to the board, with its counter at 14 from the module's passes. Ending
    // at 14 again shows that the program pass started over at 0 and the verify pass added to it.
    TFakePwmDac Board;
    QVERIFY(HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Controller, Path, true, Progress));
    QVERIFY(HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Controller, Path, false, Progress));
    QCOMPARE(Progress.LinesInHexFile, 7);
    QCOMPARE(Progress.LineCounter, 14);
}

void HexTest::missingFileFailsAtOnce() {
    const QString Path = WriteFile("missing", Missing);
    TFakeModule Module;
    TFakePwmDac Board;
    TOperandArray Page;
    // Set to values no pass over this file could produce, so the comparisons at the end show that
    // a failed load leaves the state alone.
    THexProgressState Progress{10, 4};
    TProgressLog Log;
    // Both passes are tried, because the verify pass does not rely on an earlier program pass
    // having found the file.
    for (bool Program : {true, false}) {
        QVERIFY(!UploadHexFile(Module.Target(), false, Path, Program, Page, Progress, Log.Callback()));
        QVERIFY(!HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Dsp, Path, Program, Progress,
                                     Log.Callback()));
    }
    QVERIFY(Module.Calls.empty());
    QVERIFY(Board.Calls.empty());
    QVERIFY(Log.Reports.empty());
    QCOMPARE(Progress.LinesInHexFile, 10);
    QCOMPARE(Progress.LineCounter, 4);
}

void HexTest::multiMegabyteLine_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("moduleTrace");
    QTest::addColumn<QString>("pwmDacTrace");
    QTest::addColumn<QString>("checkReason");

    const QByteArray Before = DataRecords(0x0000, 16);
    const QByteArray After = DataRecords(0x0010, 16, 16, 0x10);
    // The long line, of Fill characters, makes the file as large as the reader takes.
    const auto Filled = [](const std::function<QByteArray(qsizetype Fill)>& Make) {
        // Make(0) gives the size of everything but the filling, so the filling gets the remainder
        // and the file comes to exactly MaxHexFileSize.
        return Make(MaxHexFileSize - Make(0).size());
    };
    // The line yields more than 255 bytes, so both streams fail on it. The module has received
    // nothing, as the 16 bytes before it were still waiting for a full packet. The board sends
    // record by record and already has them.
    QTest::newRow("digits") << Filled([&](qsizetype Fill) {
        return Lines({Before, ':' + QByteArray(Fill, '0'), After});
    }) << false << ""
                            << "A0000 D16"
                            << "line 2: line longer than 1024 characters";
    // Blanks yield no bytes, so the record behind them is read as usual. The image check refuses
    // the line for its length alone, although both streams accept it.
    QTest::newRow("blanks before a record") << Filled([&](qsizetype Fill) {
        return Lines({Before, ':' + QByteArray(Fill, ' ') + After.mid(1)});
    }) << true << "W0000:32 C"
                                            << "A0000 D16 D16"
                                            << "line 2: line longer than 1024 characters";
    // Conversion stops at the first x, after a complete record, so both lines count as good
    // records and the second one is sent as well.
    QTest::newRow("other characters after a record") << Filled([&](qsizetype Fill) {
        return Lines({Before + QByteArray(Fill, 'x'), After});
    }) << true << "W0000:32 C"
                                                     << "A0000 D16 D16"
                                                     << "line 1: line longer than 1024 characters";
}

void HexTest::multiMegabyteLine() {
    QFETCH(QByteArray, hex);
    QFETCH(bool, ok);
    QFETCH(QString, moduleTrace);
    QFETCH(QString, pwmDacTrace);
    QFETCH(QString, checkReason);
    // Confirms the sizing done in the data table; a file one byte larger would not be loaded at
    // all, and the row would then test something else.
    QCOMPARE(hex.size(), MaxHexFileSize);
    const QString Path = WriteFile("long-line", hex);

    // Data at 0x0000 is the XMOS's; the lines' form is the same for every target.
    QCOMPARE(CheckHexImage(Path, THexTargetKind::Xmos).Reason, checkReason);

    // A line yields at most 255 bytes: the streaming passes stop converting there, or skip blanks
    // and stop at the first other character, instead of holding the line's bytes.
    TFakeModule Module;
    TOperandArray Page;
    THexProgressState Progress;
    QCOMPARE(UploadHexFile(Module.Target(), false, Path, true, Page, Progress).Ok, ok);
    QCOMPARE(Module.Trace(), moduleTrace);
    QCOMPARE(Progress.LinesInHexFile, int32_t(hex.count('\n')));
    // Holds for the row that fails too, since a module pass counts on to the last line. The
    // board's pass stops at its failing line, so its counter is not compared here.
    QCOMPARE(Progress.LineCounter, Progress.LinesInHexFile);

    TFakePwmDac Board;
    QCOMPARE(HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Controller, Path, true, Progress).Ok, ok);
    QCOMPARE(Board.Trace(), pwmDacTrace);
    if (ok) {
        QCOMPARE(Module.Read(0x0000, 32), Pattern(32));
        QCOMPARE(Board.Read(0x0000, 32), Pattern(32));
    }
}

void HexTest::pwmDacAddressCommands_data() {
    QTest::addColumn<bool>("controller");
    QTest::addColumn<bool>("program");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("trace");

    // Two records in sequence, then a jump. The address command before the second data command of
    // a run is left out, because the board has moved its pointer on by itself.
    const QByteArray Jumps =
        Lines({ExtendedLinear(0x0000), DataRecords(0x0100, 32), DataRecords(0x0200, 16), EndOfFile()});
    // The extended address line carries no data but still causes a command for address 0, as the
    // first line of the file. The data at 0x0100 then needs an address command of its own.
    QTest::newRow("controller, extended address first")
        << true << true << Jumps << "A0000 A0100 D16 D16 A0200 D16";
    QTest::newRow("DSP verify pass") << false << false << Jumps << "A0000 A0100 D16 D16 A0200 D16";
    // When the first line holds data, its own address is the first one sent, and there is no
    // command for 0 before it.
    QTest::newRow("data on the first line")
        << true << true << Lines({DataRecords(0x0200, 32, 16)}) << "A0200 D16 D16";
    QTest::newRow("data at 0 on the first line")
        << false << true << Lines({DataRecords(0x0000, 32)}) << "A0000 D16 D16";
    // The empty line causes the command for address 0. The data starts right there, so a second
    // address command would be superfluous and must not appear.
    QTest::newRow("empty first line, data at 0")
        << true << true << Lines({"", DataRecords(0x0000, 16)}) << "A0000 D16";
    // 33 bytes is the longest record the board takes, and it goes out whole as one command. The
    // board's records are not regrouped into packets as the module's are.
    QTest::newRow("above 0xFFFF") << false << true
                                  << Lines({ExtendedLinear(0x0001), DataRecords(0x0000, 33, 33)})
                                  << "A0000 A10000 D33";
}

void HexTest::pwmDacAddressCommands() {
    QFETCH(bool, controller);
    QFETCH(bool, program);
    QFETCH(QByteArray, hex);
    QFETCH(QString, trace);

    TFakePwmDac Board;
    THexProgressState Progress;
    const TPwmDacHexTarget Target = controller ? TPwmDacHexTarget::Controller : TPwmDacHexTarget::Dsp;
    if (!program) {
        // The board compares in the verify pass, so it must hold the image.
        QVERIFY(HandlePwmDacHexFile(Board.Target(), Target, WriteFile("pwm", hex), true, Progress));
        Board.Calls.clear();
    }
    // In a verify row this is the second file with the same content, under a new number. The
    // recorded calls were cleared before it, so the trace holds this pass alone.
    QVERIFY(HandlePwmDacHexFile(Board.Target(), Target, WriteFile("pwm", hex), program, Progress));
    QCOMPARE(Board.Trace(), trace);
    for (const TFakePwmDac::TCall& Call : Board.Calls) {
        // The pass sets the verify flag on address and data commands alike, but which memory is
        // meant is checked only on the address command.
        QCOMPARE(Call.Verify, !program);
        if (Call.Kind == 'A')
            QCOMPARE(Call.ControllerMemory, controller);
    }
}

void HexTest::pwmDacFailureEndsThePass_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("failCall");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<int>("linesRead");

    const QByteArray Head = DataRecords(0x0000, 32);
    const QByteArray Tail = DataRecords(0x0100, 32);
    QTest::newRow("34-byte record") << Lines({Head, DataRecords(0x0020, 34, 34), Tail}) << -1
                                    << "A0000 D16 D16" << 3;
    QTest::newRow("wrong checksum") << Lines(
                                           {Head, HexRecordWithChecksum(0, 0x0020, Pattern(16), 0x55), Tail})
                                    << -1 << "A0000 D16 D16" << 3;
    QTest::newRow("good record before a bad one on the same line")
        << Lines({Head, DataRecords(0x0020, 16) + HexRecordWithChecksum(0, 0x0030, Pattern(16), 0x55).mid(1),
                  Tail})
        << -1 << "A0000 D16 D16" << 3;
    QTest::newRow("address command fails") << Lines({Head, Tail}) << 3 << "A0000 D16 D16 A0100" << 3;
    QTest::newRow("data command fails") << Lines({Head, Tail}) << 1 << "A0000 D16" << 1;
}

void HexTest::pwmDacFailureEndsThePass() {
    QFETCH(QByteArray, hex);
    QFETCH(int, failCall);
    QFETCH(QString, trace);
    QFETCH(int, linesRead);

    TFakePwmDac Board;
    Board.FailCall = failCall;
    THexProgressState Progress;
    QVERIFY(!HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Controller, WriteFile("pwm-fail", hex),
                                 true, Progress));
    QCOMPARE(Board.Trace(), trace);
    // Unlike the module's pass, this one does not count on to the end of the file: the counter
    // stays at the line that failed.
    QCOMPARE(Progress.LineCounter, linesRead);
}

void HexTest::failureReasons_data() {
    QTest::addColumn<QString>("target"); // "controller", "external flash" or "board"
    QTest::addColumn<bool>("program");   // false: the verify pass after a clean program pass
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("failCall");  // the nth command of the failing pass fails
    QTest::addColumn<int>("corruptAt"); // a byte changed before the verify pass
    QTest::addColumn<QString>("reason");

    // 160 bytes from 0x10000: packets at 0x10000, 0x10030, 0x10060 and 16 bytes at 0x10090.
    const QByteArray High = Lines({ExtendedLinear(0x0001), DataRecords(0x0000, 160), EndOfFile()});
    // On the controller this gives write, C, write, C as calls 0 to 3, so 1 and 3 are the two
    // places where a program complete can fail. The message names the last address of the run just
    // closed, 0x100F or 0x110F.
    const QByteArray Gap = Lines({DataRecords(0x1000, 16), DataRecords(0x1100, 16), EndOfFile()});
    // Gives the calls address, data, data, address, data as numbers 0 to 4.
    const QByteArray Board = Lines({DataRecords(0x1000, 32), DataRecords(0x2000, 16), EndOfFile()});
    const QString Flash = "external flash";

    QTest::newRow("clean pass empties the reason") << Flash << true << High << -1 << -1 << "";
    QTest::newRow("missing file") << Flash << true << Missing << -1 << -1 << "file not found";
    QTest::newRow("write of the third packet")
        << Flash << true << High << 2 << -1 << "write of 48 bytes at 0x10060 failed";
    QTest::newRow("write of the short last packet")
        << Flash << true << High << 3 << -1 << "write of 16 bytes at 0x10090 failed";
    QTest::newRow("program complete at a gap")
        << "controller" << true << Gap << 1 << -1 << "program complete after 0x100F failed";
    QTest::newRow("program complete at the end")
        << "controller" << true << Gap << 3 << -1 << "program complete after 0x110F failed";
    QTest::newRow("read of the second packet")
        << Flash << false << High << 1 << -1 << "read of 48 bytes at 0x10030 failed";
    // The pattern starts at 0 for 0x10000, so 0x45 belongs at 0x10045. The test flips its lowest
    // bit, which makes the byte read 0x44.
    QTest::newRow("byte differs") << Flash << false << High << -1 << 0x10045
                                  << "verify at 0x10045: read 0x44, expected 0x45";
    QTest::newRow("bad checksum") << Flash << true
                                  << Lines({DataRecords(0x0000, 48),
                                            HexRecordWithChecksum(0, 0x0030, Pattern(16, 0x30), 0x00)})
                                  << -1 << -1 << "line 4: checksum error";
    QTest::newRow("address record without its bytes")
        << "controller" << true << Lines({DataRecords(0x1000, 16), HexRecord(4, 0, Pattern(1))}) << -1 << -1
        << "line 2: address record without exactly 2 address bytes";

    QTest::newRow("board: clean pass") << "board" << true << Board << -1 << -1 << "";
    QTest::newRow("board: missing file") << "board" << true << Missing << -1 << -1 << "file not found";
    QTest::newRow("board: first address command")
        << "board" << true << Lines({ExtendedLinear(0x0000), DataRecords(0x1000, 16), EndOfFile()}) << 0 << -1
        << "address info 0x000000 failed";
    QTest::newRow("board: address command at a jump")
        << "board" << true << Board << 3 << -1 << "address info 0x002000 failed";
    QTest::newRow("board: data command")
        << "board" << true << Board << 2 << -1 << "data of 16 bytes at 0x001010 failed";
    // The board compares on its own and reports only that the command failed. The message
    // therefore names the whole record from 0x1010, not the changed byte at 0x1015.
    QTest::newRow("board: verify on the board")
        << "board" << false << Board << -1 << 0x1015 << "verify of 16 bytes at 0x001010 failed";
    QTest::newRow("board: 34-byte record")
        << "board" << true << Lines({DataRecords(0x1000, 32), DataRecords(0x1020, 34, 34)}) << -1 << -1
        << "line 3: data record longer than 33 bytes";
    QTest::newRow("board: bad checksum")
        << "board" << true
        << Lines({DataRecords(0x1000, 32), HexRecordWithChecksum(0, 0x1020, Pattern(16), 0x55)}) << -1 << -1
        << "line 3: checksum error";
}

void HexTest::failureReasons() {
    QFETCH(QString, target);
    QFETCH(bool, program);
    QFETCH(QByteArray, hex);
    QFETCH(int, failCall);
    QFETCH(int, corruptAt);
    QFETCH(QString, reason);

    const QString Path = WriteFile("reason", hex);
    const uint32_t Corrupt = static_cast<uint32_t>(corruptAt);
    QString Reason = QStringLiteral("from an earlier pass");
    bool Ok = false;
    THexProgressState Progress;
    if (target == "board") {
        TFakePwmDac Board;
        const auto Run = [&](bool Program) {
            return HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Dsp, Path, Program, Progress);
        };
        // The pass under test is a verify pass, so a program pass without faults fills the memory
        // first. Clearing the calls makes failCall count from the verify pass.
        if (!program) {
            QVERIFY(Run(true));
            Board.Calls.clear();
        }
        if (corruptAt >= 0)
            Board.Memory[Corrupt] ^= 0x01;
        // Set only after the preparing pass, which would otherwise be the one to fail.
        Board.FailCall = failCall;
        const TCheckResult Result = Run(program);
        Ok = Result.Ok;
        Reason = Result.Reason;
    } else {
        TFakeModule Module;
        TOperandArray Page;
        // The other module target; only for "controller" are the writes meant for the internal
        // memory, where the first application page is held back.
        const bool ExternalFlash = target != "controller";
        const auto Run = [&](bool Program) {
            return UploadHexFile(Module.Target(), ExternalFlash, Path, Program, Page, Progress);
        };
        if (!program) {
            QVERIFY(Run(true));
            Module.Calls.clear();
        }
        if (corruptAt >= 0)
            Module.Memory[Corrupt] ^= 0x01;
        Module.FailCall = failCall;
        const TCheckResult Result = Run(program);
        Ok = Result.Ok;
        Reason = Result.Reason;
    }
    QCOMPARE(Reason, reason);
    // A result and its reason must agree: an empty reason means success, and a failure without a
    // reason is not accepted.
    QCOMPARE(Ok, reason.isEmpty());
}

void HexTest::imagesFromIndependentTools_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<THexTargetKind>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("size");

    // The placeholders <in> and <out> stand for paths that do not exist yet while the table is
    // built; the test replaces them.
    const auto ObjCopy = [](int Address) {
        return QStringList{"-I",   "binary", "-O", "ihex", "--change-addresses", QString::number(Address),
                           "<in>", "<out>"};
    };
    const auto SrecCat = [](int Address, int BlockSize) {
        return QStringList{
            "<in>", "-binary", "-offset", QString::number(Address),
            "-o",   "<out>",   "-intel",  QStringLiteral("-output_block_size=%1").arg(BlockSize)};
    };
    const int Controller = 0x1000;
    // 28 KiB from 0x1000 is 0x1000 to 0x7FFF, the controller's whole application area, so both
    // bounds are touched.
    const int ControllerSize = 28 * 1024;
    QTest::newRow("objcopy controller")
        << "objcopy" << ObjCopy(Controller) << THexTargetKind::Controller << Controller << ControllerSize;
    for (int BlockSize : {16, 32, 64})
        QTest::addRow("srec_cat controller, %d-byte records", BlockSize)
            << "srec_cat" << SrecCat(Controller, BlockSize) << THexTargetKind::Controller << Controller
            << ControllerSize;
    // objcopy switches to segment records above 0xFFFF, srec_cat to linear ones and lets a record
    // run across the 64 KiB line.
    QTest::newRow("objcopy DSP across 64 KiB")
        << "objcopy" << ObjCopy(0x1F000) << THexTargetKind::Dsp << 0x1F000 << 12000;
    // The image starts 16 bytes before 0x20000, so its first 64-byte record runs across that line
    // and its addresses must go on counting past it.
    QTest::newRow("srec_cat DSP across 64 KiB")
        << "srec_cat" << SrecCat(0x1FFF0, 64) << THexTargetKind::Dsp << 0x1FFF0 << 12000;
    // The start is 0xD120, so the last byte falls exactly on 0xFFFF, the end of that area.
    QTest::newRow("objcopy XMOS up to 0xFFFF")
        << "objcopy" << ObjCopy(0x10000 - 12000) << THexTargetKind::Xmos << 0x10000 - 12000 << 12000;
    QTest::newRow("srec_cat XMOS") << "srec_cat" << SrecCat(0x0000, 32) << THexTargetKind::Xmos << 0x0000
                                   << 12000;
    QTest::newRow("objcopy PWM DAC") << "objcopy" << ObjCopy(0x0400) << THexTargetKind::PwmDac << 0x0400
                                     << 9000;
    // A block size of 32 keeps within the 33 bytes a board record may have; the first record
    // crosses 0x10000 after 16 bytes.
    QTest::newRow("srec_cat PWM DAC across 64 KiB")
        << "srec_cat" << SrecCat(0xFFF0, 32) << THexTargetKind::PwmDac << 0xFFF0 << 9000;
}

void HexTest::imagesFromIndependentTools() {
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(THexTargetKind, kind);
    QFETCH(int, address);
    QFETCH(int, size);

    const QString Program = QStandardPaths::findExecutable(tool);
    // A tool that is not installed fails the row and does not skip it, so the comparison cannot
    // drop out unnoticed.
    QVERIFY2(!Program.isEmpty(), qPrintable(tool + " is not installed (scripts/setup installs it)"));
    const QByteArray Source = SourceImage(size);
    // This line takes a new number and the next one reuses it, so the order of the two matters for
    // the pair to share it.
    const QString In = FDir.filePath(QStringLiteral("%1-source.bin").arg(++FFileNumber));
    const QString Out = FDir.filePath(QStringLiteral("%1-tool.hex").arg(FFileNumber));
    {
        QFile File(In);
        QVERIFY(File.open(QIODevice::WriteOnly));
        QCOMPARE(File.write(Source), Source.size());
    }
    arguments.replaceInStrings(QStringLiteral("<in>"), In);
    arguments.replaceInStrings(QStringLiteral("<out>"), Out);
    QProcess Process;
    Process.start(Program, arguments);
    QVERIFY(Process.waitForFinished(60000));
    // The exit code means something only after a normal exit, so that is tested first. The tool's
    // own error output becomes the failure message.
    QVERIFY2(Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == 0,
             Process.readAllStandardError().constData());

    const TCheckResult Check = CheckHexImage(Out, kind);
    QVERIFY2(Check.Ok, qPrintable(Check.Reason));
    CheckCutsAreRefused(Out, kind);

    THexProgressState Progress;
    const uint32_t Start = static_cast<uint32_t>(address);
    if (kind == THexTargetKind::PwmDac) {
        TFakePwmDac Board;
        QVERIFY(HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Dsp, Out, true, Progress));
        QVERIFY(HandlePwmDacHexFile(Board.Target(), TPwmDacHexTarget::Dsp, Out, false, Progress));
        QCOMPARE(Board.Read(Start, size), Source);
        // The size of the map counts the bytes written, so this catches data outside the image,
        // which the comparison of the range alone would miss.
        QCOMPARE(Board.Memory.size(), static_cast<std::size_t>(size));
        return;
    }

    const bool ExternalFlash = kind != THexTargetKind::Controller;
    TFakeModule Module;
    TOperandArray Page;
    QVERIFY(UploadHexFile(Module.Target(), ExternalFlash, Out, true, Page, Progress));
    // Packets do not depend on the record length: one contiguous run in full 48-byte packets.
    const std::size_t Packets = static_cast<std::size_t>((size + HexPacketSize - 1) / HexPacketSize);
    // The count of calls is taken before the verify pass adds its reads. Rounded up, 28672 bytes
    // make 598 packets and 12000 bytes exactly 250; the one call more is the closing C.
    QCOMPARE(Module.Calls.size(), Packets + 1);
    QCOMPARE(Module.Calls.back().Kind, 'C');
    QVERIFY(UploadHexFile(Module.Target(), ExternalFlash, Out, false, Page, Progress));
    QCOMPARE(Module.Memory.size(), static_cast<std::size_t>(size));

    QByteArray Expected = Source;
    if (!ExternalFlash) {
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(Page.data()), static_cast<int>(Page.size())),
                 Source.left(FirstApplicationPageSize));
        // The module holds 0xFF where the page was held back, so the expected image gets the same
        // fill. For external flash the source is compared unchanged.
        Expected.replace(0, FirstApplicationPageSize,
                         QByteArray(FirstApplicationPageSize, static_cast<char>(0xFF)));
    }
    QCOMPARE(Module.Read(Start, size), Expected);
}

void HexTest::writerRoundTrip_data() {
    QTest::addColumn<THexTargetKind>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("size");

    // The three memories the export reads, whole.
    QTest::newRow("controller application area") << THexTargetKind::Controller << 0x1000 << 0x7000;
    QTest::newRow("DSP blocks") << THexTargetKind::Dsp << 0x10000 << 0x70000;
    QTest::newRow("XMOS block") << THexTargetKind::Xmos << 0x0000 << 0x10000;
    // Ranges that start and end off a record's boundary, and one that crosses 64 KiB so.
    QTest::newRow("XMOS, unaligned") << THexTargetKind::Xmos << 0x0003 << 45;
    // The range starts 9 bytes before 0x20000 and ends 31 bytes after it, so the writer has to
    // change the upper address in the middle of the data.
    QTest::newRow("DSP across 64 KiB, unaligned") << THexTargetKind::Dsp << 0x1FFF7 << 40;
}

// Written by the writer, read by objcopy and by the program's own reader: the same bytes at the same
// addresses.
void HexTest::writerRoundTrip() {
    QFETCH(THexTargetKind, kind);
    QFETCH(int, address);
    QFETCH(int, size);
    const QByteArray Source = SourceImage(size);
    THexWriter Writer(static_cast<uint32_t>(address));
    for (const char Byte : Source)
        Writer.Add(static_cast<uint8_t>(Byte));
    // Finish has to come before Take: the check below needs the text to be complete, down to the
    // bytes of a short last record and the end-of-file record.
    Writer.Finish();
    const QByteArray Text = Writer.Take();
    // Taking the text must leave the writer empty, not holding a second copy.
    QCOMPARE(Writer.Size(), 0);

    const TCheckResult Check = CheckHexImageData(Text, kind);
    QVERIFY2(Check.Ok, qPrintable(Check.Reason));
    const QString Hex = FDir.filePath(QStringLiteral("%1-written.hex").arg(++FFileNumber));
    const QString Binary = FDir.filePath(QStringLiteral("%1-objcopy.bin").arg(FFileNumber));
    {
        QFile File(Hex);
        QVERIFY(File.open(QIODevice::WriteOnly));
        QCOMPARE(File.write(Text), Text.size());
    }
    const QString ObjCopy = QStandardPaths::findExecutable("objcopy");
    QVERIFY2(!ObjCopy.isEmpty(), "objcopy is not installed (scripts/setup installs it)");
    QProcess Process;
    // Converts back to plain bytes with a reader that shares no code with the writer, so an error
    // common to the writer and the program's own reader would still show.
    Process.start(ObjCopy, {"-I", "ihex", "-O", "binary", Hex, Binary});
    QVERIFY(Process.waitForFinished(60000));
    QVERIFY2(Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == 0,
             Process.readAllStandardError().constData());
    QFile Out(Binary);
    QVERIFY(Out.open(QIODevice::ReadOnly));
    QCOMPARE(Out.readAll(), Source);
    // objcopy's binary starts at the lowest address; the addresses themselves come from the reader.
    if (kind == THexTargetKind::Controller)
        return;
    // The controller rows do not get here. Their upload would hold back the first page and leave
    // 0xFF in the module, so a plain comparison with the source could not match.
    TFakeModule Module;
    TOperandArray Page;
    THexProgressState Progress;
    QVERIFY(UploadHexFile(Module.Target(), true, Hex, true, Page, Progress));
    QCOMPARE(Module.Read(static_cast<uint32_t>(address), size), Source);
    QCOMPARE(Module.Memory.size(), static_cast<std::size_t>(size));
}

void HexTest::checkHexImage_data() {
    QTest::addColumn<THexTargetKind>("kind");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("reason");

    const QByteArray Good = DataRecords(0x1000, 64);
    const QByteArray Eof = EndOfFile();
    const THexTargetKind Controller = THexTargetKind::Controller;
    const THexTargetKind Dsp = THexTargetKind::Dsp;
    const THexTargetKind Xmos = THexTargetKind::Xmos;
    const THexTargetKind PwmDac = THexTargetKind::PwmDac;

    QTest::newRow("good controller image") << Controller << Lines({Good, Eof}) << "";
    QTest::newRow("blank lines, CR LF, lower case, no last line end")
        << Controller << "\r\n" + Good.toLower().replace('\n', "\r\n") + "\r\n   \r\n" + Eof << "";
    QTest::newRow("PWM DAC record of 33 bytes") << PwmDac << Lines({DataRecords(0x0000, 33, 33), Eof}) << "";
    QTest::newRow("start address record")
        << Controller << Lines({Good, HexRecord(5, 0, Pattern(4)), Eof}) << "";

    QTest::newRow("missing file") << Controller << Missing << "file not found";
    QTest::newRow("empty file") << Controller << QByteArray() << "file is empty";
    QTest::newRow("bad checksum") << Controller
                                  << Lines({Good, HexRecordWithChecksum(0, 0x1040, Pattern(16), 0x12), Eof})
                                  << "line 5: checksum error";
    // Forty characters are the colon and 39 digits, so the last byte lacks a digit.
    QTest::newRow("odd digit count") << Controller << Lines({Good.left(40)})
                                     << "line 1: odd number of hex digits";
    // Characters are counted from 1 with the colon included: 1 for the colon, 8 digits of header
    // and 32 of data, which makes the G number 42.
    QTest::newRow("garbage character")
        << Controller << Lines({Good, ":10105000000102030405060708090A0B0C0D0E0FG8"})
        << "line 5: character 42 is not a hex digit";
    // The 25 characters hold 12 bytes. Four of them are header and one is taken as the checksum,
    // so 7 data bytes stand against a stated length of 16.
    QTest::newRow("truncated last line")
        << Controller << Good + "\n" + DataRecords(0x1040, 16).left(25)
        << "line 5: record length 16 does not match the 7 data bytes of the line";
    // Joined without the second colon, the line holds 42 bytes, which is 37 more than the five of
    // a record without data. The streaming passes can read several records on a line, but the
    // check refuses them.
    QTest::newRow("two records on one line")
        << Controller << Lines({DataRecords(0x1000, 16) + DataRecords(0x1010, 16).mid(1)})
        << "line 1: record length 16 does not match the 37 data bytes of the line";
    QTest::newRow("colon inside a line")
        << Controller << Lines({DataRecords(0x1000, 16) + DataRecords(0x1010, 16)})
        << "line 1: character 44 is not a hex digit";
    QTest::newRow("short record") << Controller << Lines({Good, ":0102"})
                                  << "line 5: record shorter than 5 bytes";
    // 251 data bytes and the 5 others come to 256, one more than a line may yield.
    QTest::newRow("more than 255 bytes")
        << Xmos << Lines({DataRecords(0x00, 251, 251)}) << "line 1: more than 255 bytes";
    QTest::newRow("line longer than 1 KiB")
        << Controller << Lines({Good, ":" + QByteArray(1024, ' ') + Eof.mid(1)})
        << "line 5: line longer than 1024 characters";
    QTest::newRow("PWM DAC record of 34 bytes")
        << PwmDac << Lines({DataRecords(0x00, 34, 34)}) << "line 1: data record longer than 33 bytes";
    QTest::newRow("unknown record type") << Dsp << Lines({ExtendedLinear(0x0001), Good, HexRecord(6, 0, {})})
                                         << "line 6: unknown record type 6";
    QTest::newRow("address record of one byte") << Dsp << Lines({HexRecord(4, 0, Pattern(1)), Good})
                                                << "line 1: address record without exactly 2 address bytes";
    // The record runs from 0xFFFFF8 to 0x1000007, so it starts inside the 24-bit range and only
    // its end lies beyond.
    QTest::newRow("PWM DAC data beyond 24-bit addresses")
        << PwmDac << Lines({ExtendedLinear(0x00FF), DataRecords(0xFFF8, 16), Eof})
        << "line 2: data beyond address 0xFFFFFF";

    // The end-of-file record, once and last: a file cut at a line end shows by its absence.
    QTest::newRow("cut after a complete line")
        << Controller << Lines({Good}) << "file ends at line 4 without an end-of-file record";
    QTest::newRow("cut after a line without its line end")
        << Controller << Good << "file ends at line 4 without an end-of-file record";
    QTest::newRow("blank lines after the end-of-file record")
        << Controller << Lines({Good, Eof, "", "  "}) << "";
    QTest::newRow("end-of-file record twice") << Controller << Lines({Good, Eof, "", Eof})
                                              << "line 7: second end-of-file record (the first is on line 5)";
    QTest::newRow("data after the end-of-file record")
        << Controller << Lines({Good, Eof, DataRecords(0x1040, 16)})
        << "line 6: record after the end-of-file record on line 5";
    QTest::newRow("end-of-file record first")
        << Controller << Lines({Eof, Good}) << "line 2: record after the end-of-file record on line 1";
    QTest::newRow("start address record after the end")
        << Controller << Lines({Good, Eof, HexRecord(5, 0, Pattern(4))})
        << "line 6: record after the end-of-file record on line 5";

    // Each target's memory, just inside and just outside its bounds.
    const QString OutsideController = "outside the controller application area 0x1000-0x7FFF";
    QTest::newRow("controller: byte at 0x0FFF in the bootloader")
        << Controller << Lines({DataRecords(0x0FFF, 1), Good, Eof})
        << "line 1: data at 0x0FFF-0x0FFF " + OutsideController;
    // A record is judged by its whole range. This one starts in the bootloader and ends at 0x1007
    // in the application, and it is refused although half of it would fit.
    QTest::newRow("controller: record from 0x0FF8 into the application")
        << Controller << Lines({Good, DataRecords(0x0FF8, 16), Eof})
        << "line 5: data at 0x0FF8-0x1007 " + OutsideController;
    QTest::newRow("controller: data up to 0x7FFF")
        << Controller << Lines({Good, DataRecords(0x7FC0, 64), Eof}) << "";
    // The signing writes the first application page from the image: its reset vector must be there;
    // the module's signature and checksum words and gaps between vectors may be left out.
    QTest::newRow("controller: first page missing")
        << Controller << Lines({DataRecords(0x1020, 32), Eof}) << "no reset vector at 0x1000-0x1003";
    // Only 0x1000 and 0x1001 are given, and the data goes on at 0x1004. Two missing bytes of the
    // vector are enough to refuse the image.
    QTest::newRow("controller: reset vector cut")
        << Controller << Lines({DataRecords(0x1000, 2), DataRecords(0x1004, 16), Eof})
        << "no reset vector at 0x1000-0x1003";
    // The gaps are 0x1006 to 0x1007 and 0x1016 to 0x1017; the rest of the first 32 bytes is there.
    QTest::newRow("controller: signature and checksum words left out")
        << Controller << Lines({DataRecords(0x1000, 6), DataRecords(0x1008, 14), DataRecords(0x1018, 8), Eof})
        << "";
    QTest::newRow("controller: byte at 0x8000") << Controller << Lines({Good, DataRecords(0x8000, 1), Eof})
                                                << "line 5: data at 0x8000-0x8000 " + OutsideController;
    QTest::newRow("controller: record from 0x7FF8 past 0x7FFF")
        << Controller << Lines({DataRecords(0x7FF8, 16), Eof})
        << "line 1: data at 0x7FF8-0x8007 " + OutsideController;
    // The end address goes on to 0x10007 and does not wrap round to 0x0007. As the record starts
    // below 0x10000, it counts as misplaced data and not as configuration to skip.
    QTest::newRow("controller: record from 0xFFF8 past 0xFFFF")
        << Controller << Lines({Good, DataRecords(0xFFF8, 16), Eof})
        << "line 5: data at 0xFFF8-0x10007 " + OutsideController;
    QTest::newRow("controller: configuration from 0x10000 is skipped")
        << Controller << Lines({Good, ExtendedLinear(0x0001), DataRecords(0x0000, 16), Eof}) << "";
    QTest::newRow("controller: configuration at 0x300000 is skipped")
        << Controller
        << Lines({ExtendedLinear(0x0030), DataRecords(0x0000, 16), ExtendedLinear(0x0000), Good, Eof}) << "";
    // The base moves the otherwise good data to 0x301000, where it is skipped. An image that
    // leaves nothing to program must not pass as a good one.
    QTest::newRow("controller: configuration only")
        << Controller << Lines({ExtendedLinear(0x0030), Good, Eof})
        << "no data for the controller application area 0x1000-0x7FFF";

    const QString OutsideDsp = "outside the DSP area 0x10000-0x7FFFF";
    QTest::newRow("DSP: byte at 0xFFFF")
        << Dsp << Lines({DataRecords(0xFFFF, 1), Eof}) << "line 1: data at 0xFFFF-0xFFFF " + OutsideDsp;
    QTest::newRow("DSP: data from 0x10000")
        << Dsp << Lines({ExtendedLinear(0x0001), DataRecords(0x0000, 32), Eof}) << "";
    QTest::newRow("DSP: segment base 0x10000")
        << Dsp << Lines({HexRecord(2, 0, QByteArray::fromHex("1000")), DataRecords(0x0000, 32), Eof}) << "";
    // 0x70000 + 0xFFE0 is 0x7FFE0, and 32 bytes from there end exactly at 0x7FFFF.
    QTest::newRow("DSP: data up to 0x7FFFF")
        << Dsp << Lines({ExtendedLinear(0x0007), DataRecords(0xFFE0, 32), Eof}) << "";
    QTest::newRow("DSP: byte at 0x80000")
        << Dsp << Lines({ExtendedLinear(0x0008), DataRecords(0x0000, 1), Eof})
        << "line 2: data at 0x80000-0x80000 " + OutsideDsp;
    QTest::newRow("DSP: record from 0x7FFF8 past 0x7FFFF")
        << Dsp << Lines({ExtendedLinear(0x0007), DataRecords(0xFFF8, 16), Eof})
        << "line 2: data at 0x7FFF8-0x80007 " + OutsideDsp;
    // All four records are out of range, and the reason names only the first one, with its own 16
    // bytes and not the whole image.
    QTest::newRow("DSP: an XMOS image")
        << Dsp << Lines({DataRecords(0x0000, 64), Eof}) << "line 1: data at 0x0000-0x000F " + OutsideDsp;
    QTest::newRow("DSP: no data") << Dsp << Lines({ExtendedLinear(0x0001), Eof})
                                  << "no data for the DSP area 0x10000-0x7FFFF";

    const QString OutsideXmos = "outside the XMOS area 0x0000-0xFFFF";
    QTest::newRow("XMOS: data from 0x0000 up to 0xFFFF")
        << Xmos << Lines({DataRecords(0x0000, 16), DataRecords(0xFFE0, 32), Eof}) << "";
    QTest::newRow("XMOS: byte at 0x10000")
        << Xmos << Lines({DataRecords(0xFFF0, 16), ExtendedLinear(0x0001), DataRecords(0x0000, 1), Eof})
        << "line 3: data at 0x10000-0x10000 " + OutsideXmos;
    QTest::newRow("XMOS: record from 0xFFF8 past 0xFFFF")
        << Xmos << Lines({DataRecords(0xFFF8, 16), Eof}) << "line 1: data at 0xFFF8-0x10007 " + OutsideXmos;
    // Under this base the data lies at 0x11000, so an image meant for the other memory is refused
    // at its first data record.
    QTest::newRow("XMOS: a DSP image") << Xmos << Lines({ExtendedLinear(0x0001), Good, Eof})
                                       << "line 2: data at 0x11000-0x1100F " + OutsideXmos;

    QTest::newRow("PWM DAC: no data records")
        << PwmDac << Lines({ExtendedLinear(0x0001), Eof}) << "no data records";
}

void HexTest::checkHexImage() {
    QFETCH(THexTargetKind, kind);
    QFETCH(QByteArray, hex);
    QFETCH(QString, reason);

    const TCheckResult Result = CheckHexImage(WriteFile("check", hex), kind);
    QCOMPARE(Result.Reason, reason);
    QCOMPARE(Result.Ok, reason.isEmpty());
    // The conversion to bool, which the QVERIFY calls on passes rely on, must say the same as the
    // Ok field.
    QCOMPARE(static_cast<bool>(Result), reason.isEmpty());

    // The image in memory is judged as the file is.
    if (hex != Missing) {
        // Both ways must give the same text, line numbers included. A missing file has no
        // counterpart in memory; the marker's own bytes would be judged as an image.
        const TCheckResult InMemory = CheckHexImageData(hex, kind);
        QCOMPARE(InMemory.Reason, reason);
        QCOMPARE(InMemory.Ok, reason.isEmpty());
    }
}

void HexTest::checkRefusesOversizedFileWithoutHoldingIt() {
    const QString Path = WriteFile("huge", Lines({DataRecords(0x0000, 16)}));
    {
        QFile File(Path);
        // Growing a small file gives one byte too many without building the content in memory. The
        // block closes the file before the check opens it.
        QVERIFY(File.resize(MaxHexFileSize + 1));
    }
    QCOMPARE(CheckHexImage(Path, THexTargetKind::Dsp).Reason, QStringLiteral("file larger than 8 MiB"));
    QCOMPARE(CheckHexImageData(QByteArray(MaxHexFileSize + 1, '0'), THexTargetKind::Dsp).Reason,
             QStringLiteral("file larger than 8 MiB"));
    TFakeModule Module;
    TOperandArray Page;
    THexProgressState Progress;
    // The file still begins with a good record, but the size is judged before anything is sent, so
    // the module must not receive even that.
    QVERIFY(!UploadHexFile(Module.Target(), true, Path, true, Page, Progress));
    QVERIFY(Module.Calls.empty());

    // Taking away the one byte too many leaves exactly the limit, which must still load.
    QVERIFY(QFile(Path).resize(MaxHexFileSize));
    THexFileLines File;
    QCOMPARE(File.Load(Path), THexFileStatus::Ok);
}

// The main function made here creates an application object without a GUI, so the tests run where
// there is no display. The class is declared in a source file, so the moc output for its Q_OBJECT
// has to be included below.
QTEST_GUILESS_MAIN(HexTest)
#include "test_hex.moc"
