// The simulated USB bus: the registry of plugged modules and of the handles opened on them.
#pragma once

#include "sim/SimDeviceInfo.h"
#include "sim/SimModule.h"

#include <hidapi.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zadirsim {

struct SimHandle;
struct SimSlot;

enum class SimString { Manufacturer, Product, Serial };

class SimBus {
public:
    static SimBus& Instance();
    ~SimBus();

    // Control side (see SimControl.h).
    ModuleId Plug(std::unique_ptr<SimModule> Module);
    void Unplug(ModuleId Id);
    void Reset();
    bool IsPlugged(ModuleId Id);
    // Plugged and not away for a restart: what the host can enumerate and open.
    bool IsOnBus(ModuleId Id);
    // The module drops off the bus, as at a restart, and returns after ms (never for kLeaveForever;
    // at once for 0) as a new device. Its open handles fail from now on, as a re-enumerated
    // device's old handles do, and its path changes unless the module keeps it (stablePath).
    void LeaveBus(ModuleId Id, unsigned Ms);
    void SetOpenable(ModuleId Id, bool Openable);
    void SetQueryState(ModuleId Id, bool Bootloader, uint16_t BootloaderVersion, bool ApplicationPresent);
    void SetAnswerLatencyMs(ModuleId Id, unsigned Ms);
    void DropAnswers(ModuleId Id, int Count);
    void InjectReport(ModuleId Id, const std::vector<uint8_t>& Bytes);
    void DropAnswerTo(ModuleId Id, uint8_t Code, int Nth, int Count);
    void LeaveBusAfterCommands(ModuleId Id, int Commands, unsigned AwayMs);
    void StopHostAfterCommands(ModuleId Id, int Commands, std::function<void(const ModuleSnapshot&)> Stop);
    // Runs fn on the module under the bus lock; false when there is no such module.
    bool WithModule(ModuleId Id, const std::function<void(SimModule&)>& Fn);
    std::vector<std::vector<uint8_t>> WrittenReports(ModuleId Id);
    std::vector<double> WrittenTimesUs(ModuleId Id);
    void ClearWrittenReports(ModuleId Id);
    int OpenHandles(ModuleId Id);
    int TotalOpens(ModuleId Id);
    // Readers blocked in a read right now, so tests can act once a reader really waits.
    int WaitingReaders();

    // Host side, behind the hid_* functions. A handle stays usable (failing) after its module is gone,
    // until Close; a reader keeps its own reference, so closing a handle under a blocked reader is safe.
    // The list is the caller's, for hid_free_enumeration.
    hid_device_info* Enumerate(unsigned short VendorId, unsigned short ProductId);
    std::shared_ptr<SimHandle> Open(unsigned short VendorId, unsigned short ProductId, const wchar_t* Serial);
    std::shared_ptr<SimHandle> OpenPath(const char* Path);
    void Close(SimHandle& Handle);
    int Write(SimHandle& Handle, const unsigned char* Data, size_t Length);
    // ms < 0 waits without limit; without ms the handle's blocking mode decides, as for hid_read.
    // Takes its own reference: hid_close may free the caller's hid_device while this waits.
    int Read(std::shared_ptr<SimHandle> Handle, unsigned char* Data, size_t Length, std::optional<int> Ms);
    int SetNonBlocking(SimHandle& Handle, bool NonBlocking);
    hid_device_info* DeviceInfo(SimHandle& Handle);
    int GetString(SimHandle& Handle, SimString Which, wchar_t* Text, size_t MaxLength);
    // Never null; a literal, so it stays valid whatever other threads do.
    const wchar_t* LastError(SimHandle* Handle);
    void SetError(SimHandle* Handle, const wchar_t* Message);

private:
    SimBus() = default;
    std::shared_ptr<SimSlot> FindSlot(ModuleId Id) const;
    std::shared_ptr<SimHandle> NewHandle(const std::shared_ptr<SimSlot>& Slot);
    void Deliver(SimSlot& Slot, const Report& Input, std::chrono::steady_clock::time_point Due);
    void LeaveBusLocked(SimSlot& Slot, unsigned Ms, std::chrono::steady_clock::time_point Now);
    void DetachHandles(SimSlot& Slot);

    std::mutex FMutex;
    // One signal for every change a reader may wait for: an answer queued, a handle closed or detached.
    std::condition_variable FChanged;
    std::map<ModuleId, std::shared_ptr<SimSlot>> FSlots;
    // Ids are never reused, not even across Reset, so a stale id cannot reach a newer module.
    ModuleId FNextId = 1;
    DeviceNode FNextNode = 1;
    int FWaitingReaders = 0;
};

} // namespace zadirsim
