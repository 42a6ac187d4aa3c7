/*
 * Answers relay requests with a status byte and sometimes data, working on two byte memories and
 * two mode flags, bootloader and front transmission. While front transmission runs, Relay lets
 * only the sub-command that controls it through. A transfer takes several requests: the board
 * enters its bootloader, address info picks the memory and the start address, then each data
 * request writes or verifies a run of bytes and moves that address on. Version and read requests
 * work in either bootloader state and leave the address alone.
 */
#include "sim/SimPwmDacBoard.h"

#include "sim/SimProtocolViolations.h"

namespace zadirsim {

namespace {

// Relay request offsets (the driver's frame positions less one).
constexpr int kReqArgument = 1;
// Also the top byte of the four that LongAt reads from kReqArgument, so an address sent there has
// only 24 usable bits.
constexpr int kReqMemory = 4;
constexpr int kReqCount = 5;
constexpr int kReqSubCommand = 6;
constexpr int kReqMode = 7;
constexpr int kReqData = 8;
// 63 - 8 = 55 bytes; a larger count would read past the end of the received report.
constexpr int kMaxData = kOutputReportSize - kReqData;

// Relay answer offsets.
constexpr int kAnsStatus = 1;
constexpr int kAnsText = 4;
constexpr int kAnsTextSize = 16;

enum SubCommand : uint8_t {
    subAddressInfo = 1,
    subSendData = 2,
    subStartApplication = 3,
    subRebootToBootloader = 5,
    subSwitchToBootloader = 6,
    subFrontTransmission = 7,
    subVersion = 8,
    subReadData = 9,
};

constexpr uint8_t kSelectorController = 1;
constexpr uint8_t kSelectorDsp = 2;
constexpr uint8_t kSelectorPing = 3;
constexpr uint8_t kPingBootloader = 1;
constexpr uint8_t kPingApplication = 2;
// Both texts lie in the controller's memory, 32 bytes apart: 16 characters in every other byte
// fill that gap exactly.
constexpr uint32_t kControllerVersionAddress = 0x1E1A0;
constexpr uint32_t kDspVersionAddress = 0x1E1C0;
constexpr uint8_t kMemoryDsp = 0xFF;

Report Answer(uint8_t Status) {
    Report Reply{};
    Reply[0] = kCmdRelay;
    Reply[kAnsStatus] = Status;
    return Reply;
}

// Least significant byte first: A0 E1 01 00 gives 0x1E1A0. The last byte is widened before the
// shift because bit 31 would not fit a signed int.
uint32_t LongAt(const uint8_t* Bytes) {
    return Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | uint32_t(Bytes[3]) << 24;
}

const char* SubCommandName(uint8_t Sub) {
    switch (Sub) {
    case subAddressInfo:
        return "address info";
    case subSendData:
        return "send data";
    case subStartApplication:
        return "start application";
    case subRebootToBootloader:
        return "reboot to bootloader";
    case subSwitchToBootloader:
        return "switch to bootloader";
    case subFrontTransmission:
        return "front transmission";
    case subVersion:
        return "version";
    case subReadData:
        return "read data";
    default:
        return "unknown";
    }
}

} // namespace

SimPwmDacBoard::SimPwmDacBoard(bool Bootloader, bool FrontTransmission, std::string ModuleName)
    : FModuleName(std::move(ModuleName)), FBootloader(Bootloader), FFrontTransmission(FrontTransmission),
      FController(kBoardControllerSize, 0xFF), FDsp(kBoardDspSize, 0xFF) {}

std::optional<Report> SimPwmDacBoard::Relay(const uint8_t* Report63) {
    const uint8_t Sub = Report63[kReqSubCommand];
    // Must come before the check below, or a host could never switch a running front transmission
    // off.
    if (Sub == subFrontTransmission)
        return FrontTransmissionAnswer(Report63[kReqMode]);
    if (FFrontTransmission) {
        // The module talks to the board itself while it transmits; a host stops that first.
        RecordProtocolViolation("relay sub-command " + std::to_string(Sub) + " (" + SubCommandName(Sub) +
                                ") to the PWM DAC board of module " + FModuleName +
                                " while its front transmission runs");
        return std::nullopt;
    }
    switch (Sub) {
    case subAddressInfo:
        return AddressInfoAnswer(Report63);
    case subSendData:
        return DataAnswer(Report63);
    case subStartApplication:
        FBootloader = false;
        return Answer(1);
    case subRebootToBootloader:
        FBootloader = true;
        return Answer(1);
    case subSwitchToBootloader:
        // Only this request honours the refusal setting; the reboot request above enters the
        // bootloader regardless.
        if (FRefusesBootloader)
            return Answer(0);
        FBootloader = true;
        return Answer(1);
    case subVersion:
        return VersionAnswer(Report63[kReqArgument]);
    case subReadData:
        return ReadAnswer(Report63);
    default:
        return Answer(0);
    }
}

Report SimPwmDacBoard::FrontTransmissionAnswer(uint8_t Mode) {
    switch (Mode) {
    case 'E':
        // The module's own traffic would then reach a bootloader that waits for an image.
        if (FBootloader)
            RecordProtocolViolation("front transmission switched on while the PWM DAC board of module " +
                                    FModuleName + " runs its bootloader");
        // A stuck state wins over the request, yet the answer is still 1, so a host learns the
        // real state only by asking with '?'.
        FFrontTransmission = FFrontStuck.value_or(true);
        return Answer(1);
    case 'D':
        FFrontTransmission = FFrontStuck.value_or(false);
        return Answer(1);
    case '?':
        return Answer(FFrontTransmission ? 1 : 0);
    default:
        return Answer(0);
    }
}

Report SimPwmDacBoard::VersionAnswer(uint8_t Selector) const {
    Report Reply = Answer(1);
    if (Selector == kSelectorPing) {
        Reply[kAnsText] = FBootloader ? kPingBootloader : kPingApplication;
        return Reply;
    }
    if (Selector != kSelectorController && Selector != kSelectorDsp)
        return Answer(0);
    // The stored text has one character in every other byte; erased memory ends it as a zero does.
    const uint32_t At = Selector == kSelectorController ? kControllerVersionAddress : kDspVersionAddress;
    // Character K comes from byte At + 2 * K. ReadBack applies injected faults, so a corrupted
    // byte changes the text or cuts it short.
    for (int K = 0; K < kAnsTextSize; ++K) {
        const uint8_t C = FController.ReadBack(At + 2 * K);
        if (C == 0x00 || C == 0xFF)
            break;
        Reply[kAnsText + K] = C;
    }
    return Reply;
}

Report SimPwmDacBoard::AddressInfoAnswer(const uint8_t* Report63) {
    if (!FBootloader)
        return Answer(0);
    // Masks off the memory selector, which LongAt has read as bits 24 to 31.
    FAddress = LongAt(Report63 + kReqArgument) & 0xFFFFFF;
    FControllerMemory = Report63[kReqMemory] != kMemoryDsp;
    return Answer(1);
}

Report SimPwmDacBoard::DataAnswer(const uint8_t* Report63) {
    const int Count = Report63[kReqCount];
    const uint8_t Mode = Report63[kReqMode];
    // A request refused here changes neither the memory nor FAddress, so the host can repeat it
    // without sending the address again.
    if (!FBootloader || Count > kMaxData || (Mode != 'W' && Mode != 'V'))
        return Answer(0);
    SimMemory& Memory = Selected(FControllerMemory);
    const uint8_t* Data = Report63 + kReqData;
    // One bad byte fails the whole answer but does not end the loop: later bytes are still written
    // or compared.
    bool Ok = true;
    for (int I = 0; I < Count; ++I) {
        const uint32_t Address = FAddress + static_cast<uint32_t>(I);
        if (!Memory.Contains(Address))
            Ok = false;
        else if (Mode == 'W')
            Memory.Overwrite(Address, Data[I]);
        else if (Memory.ReadBack(Address) != Data[I])
            Ok = false;
    }
    // Moves on even after a failed byte: from 0x100, 55 bytes lead to 0x137. Verifying what was
    // just written therefore needs a new address info request.
    FAddress += static_cast<uint32_t>(Count);
    return Answer(Ok ? 1 : 0);
}

Report SimPwmDacBoard::ReadAnswer(const uint8_t* Report63) const {
    const uint8_t Selector = Report63[kReqArgument];
    if (Selector != kSelectorController && Selector != kSelectorDsp)
        return Answer(0);
    const SimMemory& Memory = Selector == kSelectorController ? FController : FDsp;
    // The address follows the selector byte here, and its fourth byte is ignored. Bytes outside
    // the memory come back as 0 with status 1.
    const uint32_t Address = LongAt(Report63 + kReqArgument + 1) & 0xFFFFFF;
    Report Reply = Answer(1);
    Memory.ReadBack(Address, Reply.data() + kAnsText, kAnsTextSize);
    return Reply;
}

} // namespace zadirsim
