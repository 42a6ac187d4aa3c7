#include "sim/SimModule.h"

namespace zadirsim {

namespace {

// The query answer follows the Microchip HID bootloader layout for its first 57 bytes.
constexpr uint8_t kPacketDataFieldSize = 56;
constexpr uint8_t kBytesPerAddress = 1;
constexpr uint8_t kRegionProgramMemory = 0x01;
constexpr uint8_t kRegionEnd = 0xFF;
constexpr uint32_t kProgramMemoryStart = 0x1000;
constexpr uint32_t kProgramMemoryLength = 0x7000;

// Offsets in the input report; the driver sees each one position later, behind its report-number byte.
constexpr int kAnsPacketDataFieldSize = 1;
constexpr int kAnsBytesPerAddress = 2;
constexpr int kAnsFirstRegion = 3;
constexpr int kRegionEntrySize = 9;
constexpr int kAnsIsBootloader = 57;
constexpr int kAnsBootloaderVersion = 58;
constexpr int kAnsApplicationPresent = 60;
constexpr int kAnsHardwareDevice = 61;

void PutLong(Report& report, int at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        report[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

SimModule::SimModule(const ModuleConfig& config) : FConfig(config), FApplicationProduct(config.product) {
    UpdateProduct();
}

void SimModule::SetQueryState(bool bootloader, uint16_t bootloaderVersion, bool applicationPresent) {
    FConfig.bootloaderVersion = bootloaderVersion;
    FConfig.applicationPresent = applicationPresent;
    SetBootloaderMode(bootloader);
}

void SimModule::SetBootloaderMode(bool bootloader) {
    FConfig.bootloader = bootloader;
    UpdateProduct();
}

void SimModule::UpdateProduct() {
    const bool named = FConfig.bootloader && !FConfig.bootloaderProduct.empty();
    FConfig.product = named ? FConfig.bootloaderProduct : FApplicationProduct;
}

std::optional<Report> SimModule::HandleCommand(const uint8_t* report63) {
    if (report63 == nullptr)
        return std::nullopt;
    if (report63[0] == kCmdQuery)
        return QueryAnswer();
    return EchoAnswer(report63[0]);
}

std::optional<unsigned> SimModule::TakeLeaveRequest() {
    std::optional<unsigned> request;
    request.swap(FLeaveRequest);
    return request;
}

Report SimModule::QueryAnswer() const {
    Report answer{};
    answer[0] = kCmdQuery;
    answer[kAnsPacketDataFieldSize] = kPacketDataFieldSize;
    answer[kAnsBytesPerAddress] = kBytesPerAddress;
    answer[kAnsFirstRegion] = kRegionProgramMemory;
    PutLong(answer, kAnsFirstRegion + 1, kProgramMemoryStart);
    PutLong(answer, kAnsFirstRegion + 5, kProgramMemoryLength);
    answer[kAnsFirstRegion + kRegionEntrySize] = kRegionEnd;
    answer[kAnsIsBootloader] = FConfig.bootloader ? 1 : 0;
    answer[kAnsBootloaderVersion] = static_cast<uint8_t>(FConfig.bootloaderVersion & 0xFF);
    answer[kAnsBootloaderVersion + 1] = static_cast<uint8_t>(FConfig.bootloaderVersion >> 8);
    answer[kAnsApplicationPresent] = FConfig.applicationPresent ? 1 : 0;
    answer[kAnsHardwareDevice] = FConfig.hardwareDevice;
    return answer;
}

Report SimModule::EchoAnswer(uint8_t command) {
    Report answer{};
    answer[0] = command;
    return answer;
}

} // namespace zadirsim
