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

uint32_t Address24(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | uint32_t(bytes[2]) << 16;
}

uint32_t Address32(const uint8_t* bytes) {
    return Address24(bytes) | uint32_t(bytes[3]) << 24;
}

Report EchoHeader(const uint8_t* report63, int size) {
    Report answer{};
    std::copy_n(report63, size, answer.begin());
    return answer;
}

// The serial as protocol violations name the module; serials are ASCII.
std::string ModuleName(const std::wstring& serial) {
    std::string name;
    for (wchar_t c : serial)
        name.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    return name;
}

// The bootloader's own code, so that its area does not read as erased.
uint8_t BootloaderByte(uint32_t address) {
    return static_cast<uint8_t>((address * 13 + 0x5A) & 0xFF);
}

} // namespace

bool SerialHasPwmDacBoard(const std::wstring& serial) {
    return serial.size() >= 4 && serial[3] == L'2';
}

SimZadirModule::SimZadirModule(const ModuleConfig& config)
    : SimModule(config), FFlash(kControllerFlashSize, 0xFF), FVersionBlock(kVersionBlockSize, 0xFF),
      FExternalFlash(size_t(kExternalFlashBlockSize) * kExternalFlashBlocks, 0xFF) {
    for (uint32_t address = 0; address < kBootloaderSize; ++address)
        FFlash.Overwrite(address, BootloaderByte(address));
    if (config.pwmDacBoard.value_or(SerialHasPwmDacBoard(config.serial)))
        FBoard = std::make_unique<SimPwmDacBoard>(config.boardBootloader, config.frontTransmission,
                                                  ModuleName(config.serial));
}

std::optional<Report> SimZadirModule::HandleCommand(const uint8_t* report63) {
    if (report63 == nullptr)
        return std::nullopt;
    switch (report63[0]) {
    case kCmdQuery:
        return QueryAnswer();
    case kCmdEraseApplication:
        return EraseApplication(report63);
    case kCmdWriteData:
        return WriteData(report63);
    case kCmdReadData:
        return ReadData(report63);
    case kCmdSign:
        return Sign(report63);
    case kCmdEraseBlock:
        return EraseBlock(report63);
    case kCmdRelay:
        return FBoard ? FBoard->Relay(report63) : std::nullopt;
    case kCmdReset:
        // A reset without its flag is only acknowledged by silence; the module keeps running.
        if (report63[1] != 0)
            Restart(!Config().applicationPresent);
        return std::nullopt;
    case kCmdSwitchToBootloader:
        // The bootloader is already there and has nothing to restart into.
        if (!Config().bootloader)
            Restart(true);
        return std::nullopt;
    default:
        return EchoAnswer(report63[0]);
    }
}

// The application cannot rewrite the controller's own flash: only the bootloader erases,
// programs and signs it. The external flash and the version block take writes in both modes.
Report SimZadirModule::EraseApplication(const uint8_t* report63) {
    if (Config().bootloader) {
        FFlash.Fill(kBootloaderSize, kControllerFlashSize - kBootloaderSize, 0xFF);
        SetApplicationPresent(false);
        FSignStep = 0;
    }
    return EchoAnswer(report63[0]);
}

Report SimZadirModule::WriteData(const uint8_t* report63) {
    const uint32_t address = Address24(report63 + kReqAddress);
    const bool external = report63[kReqExternal] != 0;
    const int length = std::min<int>(report63[kReqLength], kMaxData);
    for (int i = 0; i < length; ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        const uint8_t value = report63[kReqData + i];
        uint32_t offset = 0;
        if (external) {
            FExternalFlash.Program(at, value);
        } else if (SimMemory* memory = ControllerMemory(at, offset); memory == &FVersionBlock) {
            FVersionBlock.Overwrite(offset, value);
        } else if (memory == &FFlash && Config().bootloader && at >= kBootloaderSize) {
            FFlash.Program(offset, value);
        }
    }
    return EchoHeader(report63, kHeaderSize);
}

Report SimZadirModule::ReadData(const uint8_t* report63) {
    const uint32_t address = Address24(report63 + kReqAddress);
    const bool external = report63[kReqExternal] != 0;
    const int length = std::min<int>(report63[kReqLength], kMaxData);
    Report answer = EchoHeader(report63, kHeaderSize);
    for (int i = 0; i < length; ++i) {
        uint32_t offset = address + static_cast<uint32_t>(i);
        const SimMemory* memory = external ? &FExternalFlash : ControllerMemory(offset, offset);
        answer[kReqData + i] = memory ? memory->ReadBack(offset) : 0;
    }
    return answer;
}

Report SimZadirModule::Sign(const uint8_t* report63) {
    if (!Config().bootloader)
        return EchoAnswer(report63[0]);
    switch (report63[kSignStep]) {
    case 0:
        FSignAddress = Address32(report63 + kSignAddress);
        FSignPage.fill(0xFF);
        FSignStep = 1;
        break;
    case 1:
        if (FSignStep == 1) {
            const int length = std::min<int>({report63[kSignLength], kMaxSignData, int(FSignPage.size())});
            std::copy_n(report63 + kSignData, length, FSignPage.begin());
            FSignStep = 2;
        }
        break;
    case 2:
        if (FSignStep == 2)
            WriteSignedPage();
        FSignStep = 0;
        break;
    default:
        FSignStep = 0;
        break;
    }
    return EchoAnswer(report63[0]);
}

void SimZadirModule::WriteSignedPage() {
    uint16_t checksum = 0;
    for (uint32_t at = kBootloaderSize + FSignPage.size(); at < kControllerFlashSize; ++at)
        checksum = static_cast<uint16_t>(checksum + FFlash.ReadBack(at));
    FSignPage[kSignatureAt] = kSignature & 0xFF;
    FSignPage[kSignatureAt + 1] = kSignature >> 8;
    FSignPage[kChecksumAt] = checksum & 0xFF;
    FSignPage[kChecksumAt + 1] = checksum >> 8;
    for (size_t i = 0; i < FSignPage.size(); ++i) {
        const uint32_t at = FSignAddress + static_cast<uint32_t>(i);
        if (at >= kBootloaderSize)
            FFlash.Program(at, FSignPage[i]);
    }
    SetApplicationPresent(true);
}

Report SimZadirModule::EraseBlock(const uint8_t* report63) {
    const uint8_t block = report63[1];
    if (block < kExternalFlashBlocks)
        FExternalFlash.Fill(block * kExternalFlashBlockSize, kExternalFlashBlockSize, 0xFF);
    return EchoAnswer(report63[0]);
}

void SimZadirModule::Restart(bool intoBootloader) {
    SetBootloaderMode(intoBootloader);
    FSignStep = 0;
    RequestLeaveBus(FNeverReturn ? kLeaveForever : Config().restartDelayMs);
}

SimMemory* SimZadirModule::ControllerMemory(uint32_t address, uint32_t& offset) {
    if (address >= kVersionBlockAddress && address - kVersionBlockAddress < kVersionBlockSize) {
        offset = address - kVersionBlockAddress;
        return &FVersionBlock;
    }
    offset = address;
    return FFlash.Contains(address) ? &FFlash : nullptr;
}

SimMemory* SimZadirModule::Target(Memory memory, uint32_t address, uint32_t& offset) {
    offset = address;
    switch (memory) {
    case Memory::Controller:
        return ControllerMemory(address, offset);
    case Memory::ExternalFlash:
        return &FExternalFlash;
    case Memory::BoardController:
        return FBoard ? &FBoard->Controller() : nullptr;
    case Memory::BoardDsp:
        return FBoard ? &FBoard->Dsp() : nullptr;
    }
    return nullptr;
}

std::vector<uint8_t> SimZadirModule::Peek(Memory memory, uint32_t address, size_t length) {
    uint32_t offset = 0;
    const SimMemory* target = Target(memory, address, offset);
    return target ? target->Peek(offset, length) : std::vector<uint8_t>();
}

void SimZadirModule::Poke(Memory memory, uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t offset = 0;
        if (SimMemory* target = Target(memory, address + static_cast<uint32_t>(i), offset))
            target->Overwrite(offset, bytes[i]);
    }
}

void SimZadirModule::CorruptReadBack(Memory memory, uint32_t address) {
    uint32_t offset = 0;
    if (SimMemory* target = Target(memory, address, offset))
        target->Corrupt(offset);
}

} // namespace zadirsim
