#include "sim/SimControl.h"

#include "sim/SimBus.h"
#include "sim/SimZadirModule.h"

namespace zadirsim {

namespace {

// Runs fn on the module's firmware model, if the module has one.
template <class Fn> void WithZadir(ModuleId id, Fn fn) {
    SimBus::Instance().WithModule(id, [&fn](SimModule& module) {
        if (auto* zadir = dynamic_cast<SimZadirModule*>(&module))
            fn(*zadir);
    });
}

} // namespace

ModuleId Plug(const ModuleConfig& config) {
    return SimBus::Instance().Plug(std::make_unique<SimZadirModule>(config));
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

void SetRestartDelayMs(ModuleId id, unsigned ms) {
    SimBus::Instance().WithModule(id, [ms](SimModule& module) { module.SetRestartDelayMs(ms); });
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

std::vector<uint8_t> ReceivedCommands(ModuleId id) {
    std::vector<uint8_t> codes;
    for (const auto& report : WrittenReports(id))
        codes.push_back(report.size() > 1 ? report[1] : 0);
    return codes;
}

ModuleState State(ModuleId id) {
    ModuleState state;
    state.onBus = SimBus::Instance().IsOnBus(id);
    SimBus::Instance().WithModule(id, [&state](SimModule& module) {
        state.bootloader = module.Config().bootloader;
        state.applicationPresent = module.Config().applicationPresent;
        if (auto* zadir = dynamic_cast<SimZadirModule*>(&module); zadir && zadir->Board()) {
            state.boardPresent = true;
            state.boardBootloader = zadir->Board()->Bootloader();
            state.frontTransmission = zadir->Board()->FrontTransmission();
        }
    });
    return state;
}

std::vector<uint8_t> ReadMemory(ModuleId id, Memory memory, uint32_t address, size_t length) {
    std::vector<uint8_t> bytes;
    WithZadir(id, [&](SimZadirModule& module) { bytes = module.Peek(memory, address, length); });
    return bytes;
}

void WriteMemory(ModuleId id, Memory memory, uint32_t address, const std::vector<uint8_t>& bytes) {
    WithZadir(id, [&](SimZadirModule& module) { module.Poke(memory, address, bytes); });
}

void DropAnswerTo(ModuleId id, uint8_t code, int nth, int count) {
    SimBus::Instance().DropAnswerTo(id, code, nth, count);
}

void CorruptReadBack(ModuleId id, Memory memory, uint32_t address) {
    WithZadir(id, [&](SimZadirModule& module) { module.CorruptReadBack(memory, address); });
}

void NeverReturnAfterRestart(ModuleId id, bool never) {
    WithZadir(id, [never](SimZadirModule& module) { module.SetNeverReturnAfterRestart(never); });
}

void LeaveBusAfterCommands(ModuleId id, int commands, unsigned awayMs) {
    SimBus::Instance().LeaveBusAfterCommands(id, commands, awayMs);
}

void SetBoardRefusesBootloader(ModuleId id, bool refuses) {
    WithZadir(id, [refuses](SimZadirModule& module) {
        if (module.Board())
            module.Board()->SetRefusesBootloader(refuses);
    });
}

void SetFrontStuck(ModuleId id, std::optional<bool> running) {
    WithZadir(id, [running](SimZadirModule& module) {
        if (module.Board())
            module.Board()->SetFrontStuck(running);
    });
}

} // namespace zadirsim
