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
    SimPwmDacBoard(bool bootloader, bool frontTransmission, std::string moduleName);

    // report63: the relay request as the module receives it. Nothing comes back while the front
    // transmission runs, except for the front-transmission sub-command itself; any other sub-command
    // then is a protocol violation.
    std::optional<Report> Relay(const uint8_t* report63);

    SimMemory& Controller() { return FController; }
    SimMemory& Dsp() { return FDsp; }
    bool Bootloader() const { return FBootloader; }
    bool FrontTransmission() const { return FFrontTransmission; }
    void SetRefusesBootloader(bool refuses) { FRefusesBootloader = refuses; }
    void SetFrontStuck(std::optional<bool> running) {
        FFrontStuck = running;
        FFrontTransmission = running.value_or(FFrontTransmission);
    }

private:
    Report FrontTransmissionAnswer(uint8_t mode);
    Report VersionAnswer(uint8_t selector) const;
    Report AddressInfoAnswer(const uint8_t* report63);
    Report DataAnswer(const uint8_t* report63);
    Report ReadAnswer(const uint8_t* report63) const;
    SimMemory& Selected(bool controllerMemory) { return controllerMemory ? FController : FDsp; }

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
