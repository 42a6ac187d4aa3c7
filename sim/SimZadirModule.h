// The ZADIR module's firmware: application and bootloader, the controller's flash and version block,
// the external flash, signing, restarts, and the relay to the PWM DAC board when one is fitted.
#pragma once

#include "sim/SimMemory.h"
#include "sim/SimModule.h"
#include "sim/SimPwmDacBoard.h"

#include <array>
#include <memory>

namespace zadirsim {

// Whether a serial number names the model that carries the PWM DAC board.
bool SerialHasPwmDacBoard(const std::wstring& serial);

class SimZadirModule : public SimModule {
public:
    explicit SimZadirModule(const ModuleConfig& config);

    std::optional<Report> HandleCommand(const uint8_t* report63) override;

    // Control side.
    std::vector<uint8_t> Peek(Memory memory, uint32_t address, size_t length);
    void Poke(Memory memory, uint32_t address, const std::vector<uint8_t>& bytes);
    void CorruptReadBack(Memory memory, uint32_t address);
    void SetNeverReturnAfterRestart(bool never) { FNeverReturn = never; }
    SimPwmDacBoard* Board() { return FBoard.get(); }

private:
    using Page = std::array<uint8_t, 32>;

    Report EraseApplication(const uint8_t* report63);
    Report WriteData(const uint8_t* report63);
    Report ReadData(const uint8_t* report63);
    Report Sign(const uint8_t* report63);
    Report EraseBlock(const uint8_t* report63);
    void Restart(bool intoBootloader);
    void WriteSignedPage();
    // The memory that holds a controller address, and the address inside it.
    SimMemory* ControllerMemory(uint32_t address, uint32_t& offset);
    // The memory a control call names at this address (null outside every memory).
    SimMemory* Target(Memory memory, uint32_t address, uint32_t& offset);

    SimMemory FFlash;
    SimMemory FVersionBlock;
    SimMemory FExternalFlash;
    std::unique_ptr<SimPwmDacBoard> FBoard;
    bool FNeverReturn = false;
    // Signing runs in three steps; each needs the one before it.
    int FSignStep = 0;
    uint32_t FSignAddress = 0;
    Page FSignPage{};
};

} // namespace zadirsim
