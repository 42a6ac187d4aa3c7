// Control interface of the simulated ZADIR module, for tests and the demo.
//
// The simulation stands behind the hidapi C API (hid_init, hid_enumerate,
// hid_open, hid_write, hid_read, ...): a program linked with it instead of the
// system hidapi sees these modules on its "USB bus". Everything here is
// thread-safe; the hid_* functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zadirsim {

constexpr unsigned short kVendorId = 0x04D8;
constexpr unsigned short kProductId = 0xFF89;
constexpr int kReportSize = 64;

struct ModuleConfig {
    unsigned short vendorId = kVendorId;
    unsigned short productId = kProductId;
    std::wstring manufacturer = L"Vendrel";
    std::wstring product = L"Vendrel ZADIR";
    std::wstring serial = L"ZD1A0001";
    // The enumeration entry carries null string pointers instead of the texts.
    bool nullStrings = false;
    // hid_open fails while false (another program holds the device, no permission).
    bool openable = true;
    // What the query answer (command 0x02) reports.
    bool bootloader = false;
    uint16_t bootloaderVersion = 0x0102;
    bool applicationPresent = true;
    uint8_t hardwareDevice = 0;
};

using ModuleId = int;

// Plugs a module into the simulated bus; returns its id. It is enumerated from now on.
ModuleId Plug(const ModuleConfig& config = ModuleConfig());
// Removes the module: it no longer enumerates and reads on its open handles fail.
void Unplug(ModuleId id);
// Removes every module and forgets every fault, latency and record: a clean bus.
void Reset();
bool IsPlugged(ModuleId id);

void SetOpenable(ModuleId id, bool openable);
// Changes what the query answer reports from now on.
void SetQueryState(ModuleId id, bool bootloader, uint16_t bootloaderVersion, bool applicationPresent);
// Every answer is delivered this many milliseconds after its command was written.
void SetAnswerLatencyMs(ModuleId id, unsigned ms);
// The next `count` commands are received but never answered.
void DropAnswers(ModuleId id, int count);
// Queues an input report that no command asked for (64 bytes, report as the device sends it).
void InjectReport(ModuleId id, const std::vector<uint8_t>& report);

// Every report written to the module so far, each as given to hid_write (64 bytes, report number first).
std::vector<std::vector<uint8_t>> WrittenReports(ModuleId id);
void ClearWrittenReports(ModuleId id);
// Handles of this module that are open now, and successful opens since it was plugged.
int OpenHandles(ModuleId id);
int TotalOpens(ModuleId id);

} // namespace zadirsim
