/*
 * Turns the free control functions into calls on the one SimBus instance. Faults and records that
 * concern the traffic are kept by the bus, while memories, the board and read-back faults belong
 * to the firmware model, which is reached through WithModule under the bus lock. An unknown id is
 * not reported as an error: setters do nothing and getters return empty or default values.
 */
#include "sim/SimControl.h"

#include "sim/SimBus.h"
#include "sim/SimZadirModule.h"

namespace zadirsim {

namespace {

// Runs Action on the module's firmware model, if the module has one.
template <class TAction> void WithZadir(ModuleId Id, TAction Action) {
    // The result of WithModule is dropped, so an unknown id or a module of another kind means that
    // Action does not run. Action holds the bus lock while it runs and must not call the bus.
    SimBus::Instance().WithModule(Id, [&Action](SimModule& Module) {
        if (auto* Zadir = dynamic_cast<SimZadirModule*>(&Module))
            Action(*Zadir);
    });
}

} // namespace

ModuleId Plug(const ModuleConfig& Config) {
    return SimBus::Instance().Plug(std::make_unique<SimZadirModule>(Config));
}

void Unplug(ModuleId Id) {
    SimBus::Instance().Unplug(Id);
}

void Reset() {
    SimBus::Instance().Reset();
}

bool IsPlugged(ModuleId Id) {
    return SimBus::Instance().IsPlugged(Id);
}

void SetOpenable(ModuleId Id, bool Openable) {
    SimBus::Instance().SetOpenable(Id, Openable);
}

void SetRestartDelayMs(ModuleId Id, unsigned Ms) {
    // Goes through the module interface rather than WithZadir, so it works for any kind of module.
    SimBus::Instance().WithModule(Id, [Ms](SimModule& Module) { Module.SetRestartDelayMs(Ms); });
}

void SetQueryState(ModuleId Id, bool Bootloader, uint16_t BootloaderVersion, bool ApplicationPresent) {
    SimBus::Instance().SetQueryState(Id, Bootloader, BootloaderVersion, ApplicationPresent);
}

void SetAnswerLatencyMs(ModuleId Id, unsigned Ms) {
    SimBus::Instance().SetAnswerLatencyMs(Id, Ms);
}

void DropAnswers(ModuleId Id, int Count) {
    SimBus::Instance().DropAnswers(Id, Count);
}

void InjectReport(ModuleId Id, const std::vector<uint8_t>& Bytes) {
    SimBus::Instance().InjectReport(Id, Bytes);
}

std::vector<std::vector<uint8_t>> WrittenReports(ModuleId Id) {
    return SimBus::Instance().WrittenReports(Id);
}

std::vector<double> WrittenTimesUs(ModuleId Id) {
    return SimBus::Instance().WrittenTimesUs(Id);
}

void ClearWrittenReports(ModuleId Id) {
    SimBus::Instance().ClearWrittenReports(Id);
}

int OpenHandles(ModuleId Id) {
    return SimBus::Instance().OpenHandles(Id);
}

int TotalOpens(ModuleId Id) {
    return SimBus::Instance().TotalOpens(Id);
}

std::vector<uint8_t> ReceivedCommands(ModuleId Id) {
    std::vector<uint8_t> Codes;
    // Byte 0 is the report number and byte 1 the command code. A report of one byte counts as code
    // 0, the same value that Write passes to the module for it.
    for (const auto& Written : WrittenReports(Id))
        Codes.push_back(Written.size() > 1 ? Written[1] : 0);
    return Codes;
}

ModuleState State(ModuleId Id) {
    ModuleState State;
    // Read under a lock of its own, before the rest: a module that leaves the bus in between can
    // still show onBus as true beside its later modes.
    State.onBus = SimBus::Instance().IsOnBus(Id);
    SimBus::Instance().WithModule(Id, [&State](SimModule& Module) {
        State.bootloader = Module.Config().bootloader;
        State.applicationPresent = Module.Config().applicationPresent;
        // Without a board the three board fields keep their false defaults, so frontTransmission
        // says something only while boardPresent is true.
        if (auto* Zadir = dynamic_cast<SimZadirModule*>(&Module); Zadir && Zadir->Board()) {
            State.boardPresent = true;
            State.boardBootloader = Zadir->Board()->Bootloader();
            State.frontTransmission = Zadir->Board()->FrontTransmission();
        }
    });
    return State;
}

std::vector<uint8_t> ReadMemory(ModuleId Id, Memory Which, uint32_t Address, size_t Length) {
    std::vector<uint8_t> Bytes;
    // Capturing by reference is fine here, as the bus runs the lambda before WithModule returns.
    // Bytes stays empty if the module is not found.
    WithZadir(Id, [&](SimZadirModule& Module) { Bytes = Module.Peek(Which, Address, Length); });
    return Bytes;
}

void WriteMemory(ModuleId Id, Memory Which, uint32_t Address, const std::vector<uint8_t>& Bytes) {
    WithZadir(Id, [&](SimZadirModule& Module) { Module.Poke(Which, Address, Bytes); });
}

void DropAnswerTo(ModuleId Id, uint8_t Code, int Nth, int Count) {
    SimBus::Instance().DropAnswerTo(Id, Code, Nth, Count);
}

void CorruptReadBack(ModuleId Id, Memory Which, uint32_t Address) {
    WithZadir(Id, [&](SimZadirModule& Module) { Module.CorruptReadBack(Which, Address); });
}

void NeverReturnAfterRestart(ModuleId Id, bool Never) {
    WithZadir(Id, [Never](SimZadirModule& Module) { Module.SetNeverReturnAfterRestart(Never); });
}

void LeaveBusAfterCommands(ModuleId Id, int Commands, unsigned AwayMs) {
    SimBus::Instance().LeaveBusAfterCommands(Id, Commands, AwayMs);
}

void SetBoardRefusesBootloader(ModuleId Id, bool Refuses) {
    WithZadir(Id, [Refuses](SimZadirModule& Module) {
        // A module without the board ignores the setting; nothing is stored for later.
        if (Module.Board())
            Module.Board()->SetRefusesBootloader(Refuses);
    });
}

// An unset Running is passed on as it is and lifts the fault, so it differs from false, which
// holds the transmission stopped.
void SetFrontStuck(ModuleId Id, std::optional<bool> Running) {
    WithZadir(Id, [Running](SimZadirModule& Module) {
        if (Module.Board())
            Module.Board()->SetFrontStuck(Running);
    });
}

} // namespace zadirsim
