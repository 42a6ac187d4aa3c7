#include "sim/SimControl.h"

#include "sim/SimBus.h"

namespace zadirsim {

ModuleId Plug(const ModuleConfig& config) {
    return SimBus::Instance().Plug(std::make_unique<SimModule>(config));
}

void Unplug(ModuleId id) {
    SimBus::Instance().Unplug(id);
}

void Reset() {
    SimBus::Instance().Reset();
}

bool IsPlugged(ModuleId id) {
    return SimBus::Instance().IsPlugged(id);
}

void SetOpenable(ModuleId id, bool openable) {
    SimBus::Instance().SetOpenable(id, openable);
}

void SetQueryState(ModuleId id, bool bootloader, uint16_t bootloaderVersion, bool applicationPresent) {
    SimBus::Instance().SetQueryState(id, bootloader, bootloaderVersion, applicationPresent);
}

void SetAnswerLatencyMs(ModuleId id, unsigned ms) {
    SimBus::Instance().SetAnswerLatencyMs(id, ms);
}

void DropAnswers(ModuleId id, int count) {
    SimBus::Instance().DropAnswers(id, count);
}

void InjectReport(ModuleId id, const std::vector<uint8_t>& report) {
    SimBus::Instance().InjectReport(id, report);
}

std::vector<std::vector<uint8_t>> WrittenReports(ModuleId id) {
    return SimBus::Instance().WrittenReports(id);
}

void ClearWrittenReports(ModuleId id) {
    SimBus::Instance().ClearWrittenReports(id);
}

int OpenHandles(ModuleId id) {
    return SimBus::Instance().OpenHandles(id);
}

int TotalOpens(ModuleId id) {
    return SimBus::Instance().TotalOpens(id);
}

} // namespace zadirsim
