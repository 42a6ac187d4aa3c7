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
bool SerialHasPwmDacBoard(const std::wstring& Serial);

class SimZadirModule : public SimModule {
public:
    explicit SimZadirModule(const ModuleConfig& Config);

    std::optional<Report> HandleCommand(const uint8_t* Report63) override;

    // Control side.
    std::vector<uint8_t> Peek(Memory Which, uint32_t Address, size_t Length);
    void Poke(Memory Which, uint32_t Address, const std::vector<uint8_t>& Bytes);
    void CorruptReadBack(Memory Which, uint32_t Address);
    void SetNeverReturnAfterRestart(bool Never) { FNeverReturn = Never; }
    SimPwmDacBoard* Board() { return FBoard.get(); }
    ModuleSnapshot Snapshot();
    void Restore(const ModuleSnapshot& Snapshot);

private:
    using Page = std::array<uint8_t, 32>;

    Report EraseApplication(const uint8_t* Report63);
    Report WriteData(const uint8_t* Report63);
    Report ReadData(const uint8_t* Report63);
    Report Sign(const uint8_t* Report63);
    Report EraseBlock(const uint8_t* Report63);
    void Restart(bool IntoBootloader);
    void WriteSignedPage();
    // What the firmware reads from Count bytes of the controller's address space at Address on.
    void ReadController(uint32_t Address, uint8_t* Out, size_t Count) const;
    // The memory that holds a controller address, and the address inside it.
    SimMemory* ControllerMemory(uint32_t Address, uint32_t& Offset);
    // The memory a control call names at this address (null outside every memory).
    SimMemory* Target(Memory Which, uint32_t Address, uint32_t& Offset);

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
