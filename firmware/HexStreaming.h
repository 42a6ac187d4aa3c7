// Streams an Intel HEX image to the module's own memories or to the PWM DAC board, in a program
// pass or a verify pass. The device commands come in as callbacks so that this layer stays free
// of the driver and tests can record what would be sent.
#pragma once

#include "device/KorvoDriver.h"
#include "firmware/HexFile.h"
#include "firmware/HexImage.h"
#include "firmware/Targets.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The module's bootloader commands for its controller flash and its external flash.
struct THexModuleTarget {
    std::function<bool(bool ExternalFlash, uint32_t Address, const TOperandArray& Data)> WriteData;
    // Data comes sized to the count to read and is filled in place.
    std::function<bool(bool ExternalFlash, uint32_t Address, TOperandArray& Data)> ReadData;
    std::function<bool()> ProgramComplete;
};

// The relay commands that program the PWM DAC board.
struct THexPwmDacTarget {
    std::function<bool(bool Verify, bool ControllerMemory, uint32_t Address)> SetAddressInfo;
    std::function<bool(bool Verify, const TOperandArray& Data)> SendData;
};

enum class TPwmDacHexTarget : uint8_t { Controller = 2, Dsp = 3 };

// Kept by the caller across the program pass and the verify pass of one image: the program pass
// counts the lines and restarts the counter, so both passes together fill a bar of twice the lines.
struct THexProgressState {
    int32_t LinesInHexFile = 0;
    int32_t LineCounter = 0;
};

using THexProgress = std::function<void(int32_t LineCounter, int32_t LinesInHexFile)>;

// Bytes the bootloader takes per write or read command.
constexpr int HexPacketSize = 48;
// The controller's first application page (at FirstApplicationPageAddress), written only when the
// application is signed.
constexpr int FirstApplicationPageSize = 32;
// The most one relay data command carries.
constexpr int MaxPwmDacRecordLength = 33;

// Why a file could not be read, such as "file not found"; empty for Ok.
QString HexFileStatusText(THexFileStatus Status);
// An address for the log: "0x" and upper-case hex digits, at least Digits of them.
QString HexAddressText(uint64_t Address, int Digits = 4);

// An Intel HEX image parsed once, for the program pass and the verify pass alike: each line's
// records with their full addresses, in the order of the file, and where a line cannot be streamed
// the fault that stops a pass at it. A file changed after the parse no longer matters.
class THexProgramImage {
public:
    // Reads the file once, checks it whole as CheckHexImage does and, when it passes, parses it
    // into Image.
    static TCheckResult LoadChecked(const QString& FilePath, THexTargetKind Kind, THexProgramImage& Image);

    THexFileStatus Load(const QString& FilePath);

    // As a text reader counts the file's lines.
    int32_t LineCount() const { return FLineCount; }

    // The commands a pass sends. For the module: one write (or read) per packet, and in the program
    // pass one program-complete per run of consecutive addresses; for the board: one address
    // command and one data command per record, as the passes send them.
    struct TCommands {
        int Packets = 0;
        int Completes = 0;
    };
    TCommands ModuleCommands(bool ExternalFlash) const;
    TCommands PwmDacCommands(TPwmDacHexTarget Target) const;

    struct TRecord {
        uint8_t Type;
        uint32_t Address; // with the bases of the address records before it
        int DataOffset;   // into the image's data bytes
        uint8_t Length;
    };
    struct TLine {
        int FirstRecord = 0;
        // The records before the first that cannot be streamed.
        int RecordCount = 0;
        // A record after those cannot be streamed: malformed, or an address record without its bytes.
        bool Fault = false;
        // Some record of the line is malformed (then the board's pass sends none of the line).
        bool Malformed = false;
        // The line as the file has it, kept only where a pass may stop at it, for the failure text.
        QByteArray Text;
    };
    const std::vector<TLine>& Lines() const { return FLines; }
    const TRecord& Record(int Index) const { return FRecords[size_t(Index)]; }
    const uint8_t* Data(const TRecord& Record) const {
        return reinterpret_cast<const uint8_t*>(FData.constData()) + Record.DataOffset;
    }

private:
    void Parse(THexFileLines& File);

    int32_t FLineCount = 0;
    std::vector<TLine> FLines;
    std::vector<TRecord> FRecords;
    QByteArray FData;
};

// Program pass: writes the image in packets of up to 48 consecutive bytes and closes every run of
// consecutive addresses with ProgramComplete. Verify pass: reads the same packets back and compares.
// For the controller (ExternalFlash false) data starting above 0xFFFF is skipped and the bytes at
// 0x1000-0x101F go into FirstApplicationFlashPage (32 bytes) instead of the packets.
// A failure when the file cannot be read, a record is malformed, a command fails or a byte differs;
// after such a failure the rest of the file still advances the progress but nothing is sent. Its
// reason names what failed and where, such as "write of 48 bytes at 0x12340 failed" or "line 7:
// checksum error"; the command's own result text is not in it.
TCheckResult UploadHexImage(const THexModuleTarget& Target, bool ExternalFlash, const THexProgramImage& Image,
                            bool Program, TOperandArray& FirstApplicationFlashPage,
                            THexProgressState& Progress, const THexProgress& OnProgress = {});
// The same, for the image in a file, which is read and parsed first.
TCheckResult UploadHexFile(const THexModuleTarget& Target, bool ExternalFlash, const QString& FilePath,
                           bool Program, TOperandArray& FirstApplicationFlashPage,
                           THexProgressState& Progress, const THexProgress& OnProgress = {});

// Sends each data record as it stands, preceded by an address command at the first line and
// wherever the addresses jump. In the verify pass the board compares; the first failure ends it.
// The reason as for UploadHexFile, such as "data of 16 bytes at 0x001000 failed".
TCheckResult HandlePwmDacHexImage(const THexPwmDacTarget& Target, TPwmDacHexTarget PwmDacTarget,
                                  const THexProgramImage& Image, bool Program, THexProgressState& Progress,
                                  const THexProgress& OnProgress = {});
TCheckResult HandlePwmDacHexFile(const THexPwmDacTarget& Target, TPwmDacHexTarget PwmDacTarget,
                                 const QString& FilePath, bool Program, THexProgressState& Progress,
                                 const THexProgress& OnProgress = {});
