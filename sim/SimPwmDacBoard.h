// The PWM DAC board behind the module, and the module's front transmission to it, as the relay
// command 0x10 reaches them. The board has its own bootloader, which alone writes and verifies its memories.
#pragma once

#include "sim/SimMemory.h"
#include "sim/SimModule.h"

#include <optional>
#include <string>

namespace zadirsim {

constexpr uint8_t kCmdRelay = 0x10;

class SimPwmDacBoard {
public:
    // moduleName: how protocol violations name the module the board sits behind.
    SimPwmDacBoard(bool Bootloader, bool FrontTransmission, std::string ModuleName);

    // report63: the relay request as the module receives it. Nothing comes back while the front
    // transmission runs, except for the front-transmission sub-command itself; any other sub-command
    // then is a protocol violation.
    std::optional<Report> Relay(const uint8_t* Report63);

    SimMemory& Controller() { return FController; }
    SimMemory& Dsp() { return FDsp; }
    bool Bootloader() const { return FBootloader; }
    bool FrontTransmission() const { return FFrontTransmission; }
    void SetRefusesBootloader(bool Refuses) { FRefusesBootloader = Refuses; }
    void SetFrontStuck(std::optional<bool> Running) {
        FFrontStuck = Running;
        FFrontTransmission = Running.value_or(FFrontTransmission);
    }

private:
    Report FrontTransmissionAnswer(uint8_t Mode);
    Report VersionAnswer(uint8_t Selector) const;
    Report AddressInfoAnswer(const uint8_t* Report63);
    Report DataAnswer(const uint8_t* Report63);
    Report ReadAnswer(const uint8_t* Report63) const;
    SimMemory& Selected(bool ControllerMemory) { return ControllerMemory ? FController : FDsp; }

    std::string FModuleName;
    bool FBootloader;
    bool FFrontTransmission;
    bool FRefusesBootloader = false;
    std::optional<bool> FFrontStuck;
    uint32_t FAddress = 0;
    bool FControllerMemory = true;
    SimMemory FController;
    SimMemory FDsp;
};

} // namespace zadirsim
