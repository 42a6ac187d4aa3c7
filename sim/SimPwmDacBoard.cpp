#include "sim/SimPwmDacBoard.h"

#include "sim/SimProtocolViolations.h"

namespace zadirsim {

namespace {

// Relay request offsets (the driver's frame positions less one).
constexpr int kReqArgument = 1;
constexpr int kReqMemory = 4;
constexpr int kReqCount = 5;
constexpr int kReqSubCommand = 6;
constexpr int kReqMode = 7;
constexpr int kReqData = 8;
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
constexpr uint32_t kControllerVersionAddress = 0x1E1A0;
constexpr uint32_t kDspVersionAddress = 0x1E1C0;
constexpr uint8_t kMemoryDsp = 0xFF;

Report Answer(uint8_t status) {
    Report answer{};
    answer[0] = kCmdRelay;
    answer[kAnsStatus] = status;
    return answer;
}

uint32_t LongAt(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

const char* SubCommandName(uint8_t sub) {
    switch (sub) {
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

SimPwmDacBoard::SimPwmDacBoard(bool bootloader, bool frontTransmission, std::string moduleName)
    : FModuleName(std::move(moduleName)), FBootloader(bootloader), FFrontTransmission(frontTransmission),
      FController(kBoardControllerSize, 0xFF), FDsp(kBoardDspSize, 0xFF) {}

std::optional<Report> SimPwmDacBoard::Relay(const uint8_t* report63) {
    const uint8_t sub = report63[kReqSubCommand];
    if (sub == subFrontTransmission)
        return FrontTransmissionAnswer(report63[kReqMode]);
    if (FFrontTransmission) {
        // The module talks to the board itself while it transmits; a host stops that first.
        RecordProtocolViolation("relay sub-command " + std::to_string(sub) + " (" + SubCommandName(sub) +
                                ") to the PWM DAC board of module " + FModuleName +
                                " while its front transmission runs");
        return std::nullopt;
    }
    switch (sub) {
    case subAddressInfo:
        return AddressInfoAnswer(report63);
    case subSendData:
        return DataAnswer(report63);
    case subStartApplication:
        FBootloader = false;
        return Answer(1);
    case subRebootToBootloader:
        FBootloader = true;
        return Answer(1);
    case subSwitchToBootloader:
        if (FRefusesBootloader)
            return Answer(0);
        FBootloader = true;
        return Answer(1);
    case subVersion:
        return VersionAnswer(report63[kReqArgument]);
    case subReadData:
        return ReadAnswer(report63);
    default:
        return Answer(0);
    }
}

Report SimPwmDacBoard::FrontTransmissionAnswer(uint8_t mode) {
    switch (mode) {
    case 'E':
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

Report SimPwmDacBoard::VersionAnswer(uint8_t selector) const {
    Report answer = Answer(1);
    if (selector == kSelectorPing) {
        answer[kAnsText] = FBootloader ? kPingBootloader : kPingApplication;
        return answer;
    }
    if (selector != kSelectorController && selector != kSelectorDsp)
        return Answer(0);
    // The stored text has one character in every other byte; erased memory ends it as a zero does.
    const uint32_t at = selector == kSelectorController ? kControllerVersionAddress : kDspVersionAddress;
    for (int k = 0; k < kAnsTextSize; ++k) {
        const uint8_t c = FController.ReadBack(at + 2 * k);
        if (c == 0x00 || c == 0xFF)
            break;
        answer[kAnsText + k] = c;
    }
    return answer;
}

Report SimPwmDacBoard::AddressInfoAnswer(const uint8_t* report63) {
    if (!FBootloader)
        return Answer(0);
    FAddress = LongAt(report63 + kReqArgument) & 0xFFFFFF;
    FControllerMemory = report63[kReqMemory] != kMemoryDsp;
    return Answer(1);
}

Report SimPwmDacBoard::DataAnswer(const uint8_t* report63) {
    const int count = report63[kReqCount];
    const uint8_t mode = report63[kReqMode];
    if (!FBootloader || count > kMaxData || (mode != 'W' && mode != 'V'))
        return Answer(0);
    SimMemory& memory = Selected(FControllerMemory);
    const uint8_t* data = report63 + kReqData;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const uint32_t address = FAddress + static_cast<uint32_t>(i);
        if (!memory.Contains(address))
            ok = false;
        else if (mode == 'W')
            memory.Overwrite(address, data[i]);
        else if (memory.ReadBack(address) != data[i])
            ok = false;
    }
    FAddress += static_cast<uint32_t>(count);
    return Answer(ok ? 1 : 0);
}

Report SimPwmDacBoard::ReadAnswer(const uint8_t* report63) const {
    const uint8_t selector = report63[kReqArgument];
    if (selector != kSelectorController && selector != kSelectorDsp)
        return Answer(0);
    const SimMemory& memory = selector == kSelectorController ? FController : FDsp;
    const uint32_t address = LongAt(report63 + kReqArgument + 1) & 0xFFFFFF;
    Report answer = Answer(1);
    for (int i = 0; i < kAnsTextSize; ++i)
        answer[kAnsText + i] = memory.ReadBack(address + static_cast<uint32_t>(i));
    return answer;
}

} // namespace zadirsim
