// The simulated module's firmware as the USB host sees it: output reports in, input reports out.
#pragma once

#include "sim/SimControl.h"

#include <array>
#include <cstdint>
#include <optional>

namespace zadirsim {

// One report as it travels on the interrupt pipe, without the host's report-number byte.
using Report = std::array<uint8_t, kReportSize>;
// The device receives the 63 bytes that follow the report number.
constexpr int kOutputReportSize = kReportSize - 1;

constexpr uint8_t kCmdQuery = 0x02;

// Runs under the bus lock, so a model needs no locking of its own and must not call back into the bus;
// it asks for bus effects (leaving for a restart) through RequestLeaveBus instead.
class SimModule {
public:
    explicit SimModule(const ModuleConfig& Config);
    virtual ~SimModule() = default;
    SimModule(const SimModule&) = delete;
    SimModule& operator=(const SimModule&) = delete;

    const ModuleConfig& Config() const { return FConfig; }
    // The configuration that plugs this module in again as it stands now.
    ModuleConfig PlugConfig() const {
        ModuleConfig Again = FConfig;
        Again.product = FApplicationProduct;
        return Again;
    }
    void SetOpenable(bool Openable) { FConfig.openable = Openable; }
    void SetRestartDelayMs(unsigned Ms) { FConfig.restartDelayMs = Ms; }
    void SetQueryState(bool Bootloader, uint16_t BootloaderVersion, bool ApplicationPresent);

    // report63: the output report as the device receives it, command code first. Returns the answer, if any.
    virtual std::optional<Report> HandleCommand(const uint8_t* Report63);

    // The bus collects this after every command; the module is then absent for the given milliseconds.
    std::optional<unsigned> TakeLeaveRequest();

protected:
    Report QueryAnswer() const;
    static Report EchoAnswer(uint8_t Command);
    void RequestLeaveBus(unsigned Ms) { FLeaveRequest = Ms; }
    // What the firmware changes about itself; the enumerated product string follows the mode.
    void SetBootloaderMode(bool Bootloader);
    void SetApplicationPresent(bool Present) { FConfig.applicationPresent = Present; }

private:
    void UpdateProduct();

    ModuleConfig FConfig;
    std::wstring FApplicationProduct;
    std::optional<unsigned> FLeaveRequest;
};

} // namespace zadirsim
