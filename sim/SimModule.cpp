/*
 * Answers the query command from the module's configuration and every other command with its bare
 * code. The configuration is also the module's live state: mode changes go through
 * SetBootloaderMode, which keeps the product string in step. A restart is not carried out here but
 * left as a request that TakeLeaveRequest hands out.
 */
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

// Stores the value low byte first: 0x7000 becomes 00 70 00 00.
void PutLong(Report& Into, int At, uint32_t Value) {
    for (int I = 0; I < 4; ++I)
        Into[At + I] = static_cast<uint8_t>(Value >> (8 * I));
}

} // namespace

// The configured product is kept apart because UpdateProduct overwrites FConfig.product, and
// leaving the bootloader must bring the name back.
SimModule::SimModule(const ModuleConfig& Config) : FConfig(Config), FApplicationProduct(Config.product) {
    UpdateProduct();
}

void SimModule::SetQueryState(bool Bootloader, uint16_t BootloaderVersion, bool ApplicationPresent) {
    FConfig.bootloaderVersion = BootloaderVersion;
    FConfig.applicationPresent = ApplicationPresent;
    SetBootloaderMode(Bootloader);
}

void SimModule::SetBootloaderMode(bool Bootloader) {
    FConfig.bootloader = Bootloader;
    UpdateProduct();
}

void SimModule::UpdateProduct() {
    // Without a bootloader name of its own, the module keeps the application's name in both modes.
    const bool Named = FConfig.bootloader && !FConfig.bootloaderProduct.empty();
    FConfig.product = Named ? FConfig.bootloaderProduct : FApplicationProduct;
}

std::optional<Report> SimModule::HandleCommand(const uint8_t* Report63) {
    if (Report63 == nullptr)
        return std::nullopt;
    if (Report63[0] == kCmdQuery)
        return QueryAnswer();
    return EchoAnswer(Report63[0]);
}

std::optional<unsigned> SimModule::TakeLeaveRequest() {
    std::optional<unsigned> Request;
    // The swap leaves the member empty, so a request is handed out once only.
    Request.swap(FLeaveRequest);
    return Request;
}

Report SimModule::QueryAnswer() const {
    Report Answer{};
    Answer[0] = kCmdQuery;
    Answer[kAnsPacketDataFieldSize] = kPacketDataFieldSize;
    Answer[kAnsBytesPerAddress] = kBytesPerAddress;
    Answer[kAnsFirstRegion] = kRegionProgramMemory;
    // The region entry takes nine bytes: its type at 3, the start at 4 to 7 and the length at 8 to
    // 11. The end mark therefore falls on 12.
    PutLong(Answer, kAnsFirstRegion + 1, kProgramMemoryStart);
    PutLong(Answer, kAnsFirstRegion + 5, kProgramMemoryLength);
    Answer[kAnsFirstRegion + kRegionEntrySize] = kRegionEnd;
    Answer[kAnsIsBootloader] = FConfig.bootloader ? 1 : 0;
    // The version goes low byte first: 0x0102 puts 02 at offset 58 and 01 at 59.
    Answer[kAnsBootloaderVersion] = static_cast<uint8_t>(FConfig.bootloaderVersion & 0xFF);
    Answer[kAnsBootloaderVersion + 1] = static_cast<uint8_t>(FConfig.bootloaderVersion >> 8);
    Answer[kAnsApplicationPresent] = FConfig.applicationPresent ? 1 : 0;
    Answer[kAnsHardwareDevice] = FConfig.hardwareDevice;
    return Answer;
}

Report SimModule::EchoAnswer(uint8_t Command) {
    Report Answer{};
    Answer[0] = Command;
    return Answer;
}

} // namespace zadirsim
