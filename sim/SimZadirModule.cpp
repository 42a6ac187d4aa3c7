/*
 * Runs the module's command set over three memories of its own and an optional board.
 * HandleCommand replaces the base class's dispatch, and the handlers consult the configuration's
 * mode and application flag, which erasing, signing and restarting change in turn. A full update
 * erases the application, writes it, signs it and then resets. Refused or dropped work is answered
 * like work done, so a host learns the outcome by reading back or querying. The control calls at
 * the end reach the same memories without the firmware's rules.
 */
#include "sim/SimZadirModule.h"

#include <algorithm>
#include <string>

namespace zadirsim {

namespace {

constexpr uint8_t kCmdEraseApplication = 0x04;
constexpr uint8_t kCmdWriteData = 0x05;
constexpr uint8_t kCmdReadData = 0x07;
constexpr uint8_t kCmdReset = 0x08;
constexpr uint8_t kCmdSign = 0x09;
constexpr uint8_t kCmdEraseBlock = 0x0A;
constexpr uint8_t kCmdSwitchToBootloader = 0x80;

// Request offsets of the read and write commands; their answer repeats the request's header.
constexpr int kReqAddress = 1;
constexpr int kReqExternal = 4;
constexpr int kReqLength = 5;
constexpr int kReqData = 6;
constexpr int kHeaderSize = kReqData;
// 63 bytes less the 6 of the header leave 57 for data.
constexpr int kMaxData = kOutputReportSize - kReqData;

// Request offsets of the sign command.
constexpr int kSignAddress = 1;
constexpr int kSignLength = 5;
constexpr int kSignStep = 6;
constexpr int kSignData = 7;
constexpr int kMaxSignData = kOutputReportSize - kSignData;

// What signing leaves in the page: the word 0x600D at offset 6 and the module's checksum at 22.
constexpr int kSignatureAt = 6;
constexpr uint16_t kSignature = 0x600D;
constexpr int kChecksumAt = 22;

uint32_t Address24(const uint8_t* Bytes) {
    return Bytes[0] | Bytes[1] << 8 | uint32_t(Bytes[2]) << 16;
}

uint32_t Address32(const uint8_t* Bytes) {
    return Address24(Bytes) | uint32_t(Bytes[3]) << 24;
}

// The header goes back as sent, including a length above what a report can carry: a request for 60
// bytes gets 57, with 60 still in the header.
Report EchoHeader(const uint8_t* Report63, int Size) {
    Report Answer{};
    std::copy_n(Report63, Size, Answer.begin());
    return Answer;
}

// The serial as protocol violations name the module; serials are ASCII.
std::string ModuleName(const std::wstring& Serial) {
    std::string Name;
    for (wchar_t C : Serial)
        Name.push_back(C > 0 && C < 0x80 ? static_cast<char>(C) : '?');
    return Name;
}

// The bootloader's own code, so that its area does not read as erased.
uint8_t BootloaderByte(uint32_t Address) {
    // Address 0 gives 0x5A and address 1 gives 0x67; the pattern repeats after 256 bytes.
    return static_cast<uint8_t>((Address * 13 + 0x5A) & 0xFF);
}

} // namespace

bool SerialHasPwmDacBoard(const std::wstring& Serial) {
    return Serial.size() >= 4 && Serial[3] == L'2';
}

SimZadirModule::SimZadirModule(const ModuleConfig& Config)
    : SimModule(Config), FFlash(kControllerFlashSize, 0xFF), FVersionBlock(kVersionBlockSize, 0xFF),
      FExternalFlash(size_t(kExternalFlashBlockSize) * kExternalFlashBlocks, 0xFF) {
    for (uint32_t Address = 0; Address < kBootloaderSize; ++Address)
        FFlash.Overwrite(Address, BootloaderByte(Address));
    // An explicit setting in the configuration wins; the serial decides only when there is none.
    if (Config.pwmDacBoard.value_or(SerialHasPwmDacBoard(Config.serial)))
        FBoard = std::make_unique<SimPwmDacBoard>(Config.boardBootloader, Config.frontTransmission,
                                                  ModuleName(Config.serial));
}

std::optional<Report> SimZadirModule::HandleCommand(const uint8_t* Report63) {
    if (Report63 == nullptr)
        return std::nullopt;
    switch (Report63[0]) {
    case kCmdQuery:
        return QueryAnswer();
    case kCmdEraseApplication:
        return EraseApplication(Report63);
    case kCmdWriteData:
        return WriteData(Report63);
    case kCmdReadData:
        return ReadData(Report63);
    case kCmdSign:
        return Sign(Report63);
    case kCmdEraseBlock:
        return EraseBlock(Report63);
    case kCmdRelay:
        return FBoard ? FBoard->Relay(Report63) : std::nullopt;
    // A real reset starts the application if one is present and otherwise stays with the
    // bootloader, so a module that was erased but not signed comes back in the bootloader.
    case kCmdReset:
        // A reset without its flag is only acknowledged by silence; the module keeps running.
        if (Report63[1] != 0)
            Restart(!Config().applicationPresent);
        return std::nullopt;
    case kCmdSwitchToBootloader:
        // The bootloader is already there and has nothing to restart into.
        if (!Config().bootloader)
            Restart(true);
        return std::nullopt;
    default:
        return EchoAnswer(Report63[0]);
    }
}

// The application cannot rewrite the controller's own flash: only the bootloader erases,
// programs and signs it. The external flash and the version block take writes in both modes.
Report SimZadirModule::EraseApplication(const uint8_t* Report63) {
    if (Config().bootloader) {
        FFlash.Fill(kBootloaderSize, kControllerFlashSize - kBootloaderSize, 0xFF);
        // Without this a reset would start an application that is no longer there. Dropping the
        // signing step as well makes the host begin signing anew after an erase.
        SetApplicationPresent(false);
        FSignStep = 0;
    }
    return EchoAnswer(Report63[0]);
}

Report SimZadirModule::WriteData(const uint8_t* Report63) {
    const uint32_t Address = Address24(Report63 + kReqAddress);
    const bool External = Report63[kReqExternal] != 0;
    const int Length = std::min<int>(Report63[kReqLength], kMaxData);
    for (int I = 0; I < Length; ++I) {
        // Each byte finds its own memory, so a write that runs across the start of the version
        // block is split correctly.
        const uint32_t At = Address + static_cast<uint32_t>(I);
        const uint8_t Value = Report63[kReqData + I];
        uint32_t Offset = 0;
        if (External) {
            FExternalFlash.Program(At, Value);
        } else if (SimMemory* Memory = ControllerMemory(At, Offset); Memory == &FVersionBlock) {
            // The version block takes new values without an erase, whereas both flashes can only
            // have bits cleared.
            FVersionBlock.Overwrite(Offset, Value);
        } else if (Memory == &FFlash && Config().bootloader && At >= kBootloaderSize) {
            // Reached only in the bootloader and above its own area, so a write cannot damage the
            // bootloader. Bytes that fit no branch are dropped silently.
            FFlash.Program(Offset, Value);
        }
    }
    return EchoHeader(Report63, kHeaderSize);
}

Report SimZadirModule::ReadData(const uint8_t* Report63) {
    const uint32_t Address = Address24(Report63 + kReqAddress);
    const bool External = Report63[kReqExternal] != 0;
    const int Length = std::min<int>(Report63[kReqLength], kMaxData);
    Report Answer = EchoHeader(Report63, kHeaderSize);
    uint8_t* Data = Answer.data() + kReqData;
    if (External)
        FExternalFlash.ReadBack(Address, Data, Length);
    else
        ReadController(Address, Data, Length);
    return Answer;
}

Report SimZadirModule::Sign(const uint8_t* Report63) {
    if (!Config().bootloader)
        return EchoAnswer(Report63[0]);
    switch (Report63[kSignStep]) {
    case 0:
        // Step 0 is accepted at any time and starts over. The page is filled with 0xFF because
        // programming that value changes nothing, so bytes the host does not supply leave the
        // flash as it is.
        FSignAddress = Address32(Report63 + kSignAddress);
        FSignPage.fill(0xFF);
        FSignStep = 1;
        break;
    case 1:
        // A repeated step 1 finds FSignStep at 2 and is ignored: the first page stays and step 2
        // can still follow.
        if (FSignStep == 1) {
            const int Length = std::min<int>({Report63[kSignLength], kMaxSignData, int(FSignPage.size())});
            std::copy_n(Report63 + kSignData, Length, FSignPage.begin());
            FSignStep = 2;
        }
        break;
    // Step 2 out of turn writes nothing, and either way the sequence ends here.
    case 2:
        if (FSignStep == 2)
            WriteSignedPage();
        FSignStep = 0;
        break;
    default:
        FSignStep = 0;
        break;
    }
    return EchoAnswer(Report63[0]);
}

void SimZadirModule::WriteSignedPage() {
    // The sum wraps at 16 bits: 0xFFFF plus 0x02 gives 0x0001. It leaves out the first 32 bytes
    // after the bootloader, and it uses ReadBack, so an injected fault changes the checksum.
    uint16_t Checksum = 0;
    for (uint32_t At = kBootloaderSize + FSignPage.size(); At < kControllerFlashSize; ++At)
        Checksum = static_cast<uint16_t>(Checksum + FFlash.ReadBack(At));
    // These four bytes replace whatever the host sent there, low byte first: 0x0D at offset 6 and
    // 0x60 at 7.
    FSignPage[kSignatureAt] = kSignature & 0xFF;
    FSignPage[kSignatureAt + 1] = kSignature >> 8;
    FSignPage[kChecksumAt] = Checksum & 0xFF;
    FSignPage[kChecksumAt + 1] = Checksum >> 8;
    // Programming can only clear bits, so the signature and checksum come out right only on erased
    // flash. Page bytes that fall into the bootloader's area are skipped.
    for (size_t I = 0; I < FSignPage.size(); ++I) {
        const uint32_t At = FSignAddress + static_cast<uint32_t>(I);
        if (At >= kBootloaderSize)
            FFlash.Program(At, FSignPage[I]);
    }
    SetApplicationPresent(true);
}

Report SimZadirModule::EraseBlock(const uint8_t* Report63) {
    const uint8_t Block = Report63[1];
    // A block number out of range erases nothing but is echoed like a valid one.
    if (Block < kExternalFlashBlocks)
        FExternalFlash.Fill(Block * kExternalFlashBlockSize, kExternalFlashBlockSize, 0xFF);
    return EchoAnswer(Report63[0]);
}

// The mode changes at once, while the absence begins only when the bus collects the request. A
// signing sequence under way does not survive the restart.
void SimZadirModule::Restart(bool IntoBootloader) {
    SetBootloaderMode(IntoBootloader);
    FSignStep = 0;
    RequestLeaveBus(FNeverReturn ? kLeaveForever : Config().restartDelayMs);
}

// The flash lies below the version block: a read that runs into the block from below takes the
// rest from there.
void SimZadirModule::ReadController(uint32_t Address, uint8_t* Out, size_t Count) const {
    // A read of 20 bytes that starts 8 below the version block takes 8 from the flash range and 12
    // from the block's offset 0. One that starts 4 bytes into the block takes nothing from the
    // flash and begins at offset 4.
    const size_t BelowBlock =
        Address < kVersionBlockAddress ? std::min<size_t>(Count, kVersionBlockAddress - Address) : 0;
    FFlash.ReadBack(Address, Out, BelowBlock);
    if (Count > BelowBlock)
        FVersionBlock.ReadBack(Address + BelowBlock - kVersionBlockAddress, Out + BelowBlock,
                               Count - BelowBlock);
}

SimMemory* SimZadirModule::ControllerMemory(uint32_t Address, uint32_t& Offset) {
    // The first comparison keeps the subtraction from wrapping. Flash offsets equal their
    // addresses, and an address in neither memory gives null.
    if (Address >= kVersionBlockAddress && Address - kVersionBlockAddress < kVersionBlockSize) {
        Offset = Address - kVersionBlockAddress;
        return &FVersionBlock;
    }
    Offset = Address;
    return FFlash.Contains(Address) ? &FFlash : nullptr;
}

// Addresses in the external flash and the board's memories are passed on unchecked, since
// SimMemory itself ignores those past its end. Null also stands for a board that is not fitted.
SimMemory* SimZadirModule::Target(Memory Which, uint32_t Address, uint32_t& Offset) {
    Offset = Address;
    switch (Which) {
    case Memory::Controller:
        return ControllerMemory(Address, Offset);
    case Memory::ExternalFlash:
        return &FExternalFlash;
    case Memory::BoardController:
        return FBoard ? &FBoard->Controller() : nullptr;
    case Memory::BoardDsp:
        return FBoard ? &FBoard->Dsp() : nullptr;
    }
    return nullptr;
}

std::vector<uint8_t> SimZadirModule::Peek(Memory Which, uint32_t Address, size_t Length) {
    uint32_t Offset = 0;
    // The first address alone picks the memory, so the result stops at that memory's end and does
    // not run on into the version block as a firmware read does.
    const SimMemory* Found = Target(Which, Address, Offset);
    return Found ? Found->Peek(Offset, Length) : std::vector<uint8_t>();
}

// Overwrites in any mode, the bootloader's area included, and can set bits without an erase. The
// memory is looked up for each byte, so the data may cross from one into the next.
void SimZadirModule::Poke(Memory Which, uint32_t Address, const std::vector<uint8_t>& Bytes) {
    for (size_t I = 0; I < Bytes.size(); ++I) {
        uint32_t Offset = 0;
        if (SimMemory* Found = Target(Which, Address + static_cast<uint32_t>(I), Offset))
            Found->Overwrite(Offset, Bytes[I]);
    }
}

// The fault belongs to the address, not to its value: it outlasts erases and later writes, and
// Peek still shows the stored byte.
void SimZadirModule::CorruptReadBack(Memory Which, uint32_t Address) {
    uint32_t Offset = 0;
    if (SimMemory* Found = Target(Which, Address, Offset))
        Found->Corrupt(Offset);
}

} // namespace zadirsim
