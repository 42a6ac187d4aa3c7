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
    ModuleId Plug(std::unique_ptr<SimModule> module);
    void Unplug(ModuleId id);
    void Reset();
    bool IsPlugged(ModuleId id);
    // Plugged and not away for a restart: what the host can enumerate and open.
    bool IsOnBus(ModuleId id);
    // The module drops off the bus, as at a restart, and returns after ms (never for kLeaveForever;
    // at once for 0) as a new device. Its open handles fail from now on, as a re-enumerated
    // device's old handles do, and its path changes unless the module keeps it (stablePath).
    void LeaveBus(ModuleId id, unsigned ms);
    void SetOpenable(ModuleId id, bool openable);
    void SetQueryState(ModuleId id, bool bootloader, uint16_t bootloaderVersion, bool applicationPresent);
    void SetAnswerLatencyMs(ModuleId id, unsigned ms);
    void DropAnswers(ModuleId id, int count);
    void InjectReport(ModuleId id, const std::vector<uint8_t>& report);
    void DropAnswerTo(ModuleId id, uint8_t code, int nth, int count);
    void LeaveBusAfterCommands(ModuleId id, int commands, unsigned awayMs);
    // Runs fn on the module under the bus lock; false when there is no such module.
    bool WithModule(ModuleId id, const std::function<void(SimModule&)>& fn);
    std::vector<std::vector<uint8_t>> WrittenReports(ModuleId id);
    void ClearWrittenReports(ModuleId id);
    int OpenHandles(ModuleId id);
    int TotalOpens(ModuleId id);
    // Readers blocked in a read right now, so tests can act once a reader really waits.
    int WaitingReaders();

    // Host side, behind the hid_* functions. A handle stays usable (failing) after its module is gone,
    // until Close; a reader keeps its own reference, so closing a handle under a blocked reader is safe.
    // The list is the caller's, for hid_free_enumeration.
    hid_device_info* Enumerate(unsigned short vendorId, unsigned short productId);
    std::shared_ptr<SimHandle> Open(unsigned short vendorId, unsigned short productId, const wchar_t* serial);
    std::shared_ptr<SimHandle> OpenPath(const char* path);
    void Close(SimHandle& handle);
    int Write(SimHandle& handle, const unsigned char* data, size_t length);
    // ms < 0 waits without limit; without ms the handle's blocking mode decides, as for hid_read.
    // Takes its own reference: hid_close may free the caller's hid_device while this waits.
    int Read(std::shared_ptr<SimHandle> handle, unsigned char* data, size_t length, std::optional<int> ms);
    int SetNonBlocking(SimHandle& handle, bool nonBlocking);
    hid_device_info* DeviceInfo(SimHandle& handle);
    int GetString(SimHandle& handle, SimString which, wchar_t* text, size_t maxLength);
    // Never null; a literal, so it stays valid whatever other threads do.
    const wchar_t* LastError(SimHandle* handle);
    void SetError(SimHandle* handle, const wchar_t* message);

private:
    SimBus() = default;
    std::shared_ptr<SimSlot> FindSlot(ModuleId id) const;
    std::shared_ptr<SimHandle> NewHandle(const std::shared_ptr<SimSlot>& slot);
    void Deliver(SimSlot& slot, const Report& report, std::chrono::steady_clock::time_point due);
    void LeaveBusLocked(SimSlot& slot, unsigned ms, std::chrono::steady_clock::time_point now);
    void DetachHandles(SimSlot& slot);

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
