// Control interface of the simulated ZADIR module, for tests and the demo.
//
// The simulation stands behind the hidapi C API (hid_init, hid_enumerate,
// hid_open, hid_write, hid_read, ...): a program linked with it instead of the
// system hidapi sees these modules on its "USB bus". Everything here is
// thread-safe; the hid_* functions may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zadirsim {

constexpr unsigned short kVendorId = 0x04D8;
constexpr unsigned short kProductId = 0xFF89;
constexpr int kReportSize = 64;
// A module that leaves the bus for this long never comes back.
constexpr unsigned kLeaveForever = ~0u;
// Where the version-information block lies in the controller's address space, and its size.
constexpr uint32_t kVersionBlockAddress = 0xF00000;
constexpr uint32_t kVersionBlockSize = 0x100;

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
    // The product string while the bootloader runs; empty keeps `product`.
    std::wstring bootloaderProduct = L"Vendrel ZADIR bootloader";
    // How long a restart keeps the module off the bus. Longer than the host's 250 ms poll, so that
    // the host sees it go, and short enough that a 1510 ms switch wait sees it back. Shorter ones,
    // down to 0 (back at once), hide the restart from a host that only looks at the bus in its polls:
    // the module is back as a new device, behind which the handles opened before are dead.
    unsigned restartDelayMs = 400;
    // The device path stays the same across restarts, as a path that names the USB port does; by
    // default a module is listed under a new path after each restart, as a new hidraw node.
    bool stablePath = false;
    // Whether the PWM DAC board sits behind the module; unset: when the serial's 4th character is '2'.
    std::optional<bool> pwmDacBoard;
    // The board's state when plugged.
    bool boardBootloader = false;
    bool frontTransmission = true;
};

// The memories of a module. Controller is the controller's address space as the read and write
// commands see it: its flash from 0 (the bootloader below 0x1000) and the version block at
// kVersionBlockAddress. Every memory starts erased (0xFF), except the bootloader's own code.
enum class Memory { Controller, ExternalFlash, BoardController, BoardDsp };

constexpr uint32_t kControllerFlashSize = 0x8000;
constexpr uint32_t kBootloaderSize = 0x1000;
constexpr uint32_t kExternalFlashBlockSize = 0x10000;
constexpr int kExternalFlashBlocks = 8;
constexpr uint32_t kBoardControllerSize = 0x20000;
constexpr uint32_t kBoardDspSize = 0x80000;

struct ModuleState {
    bool onBus = false;
    bool bootloader = false;
    bool applicationPresent = false;
    bool boardPresent = false;
    bool boardBootloader = false;
    bool frontTransmission = false;
};

using ModuleId = int;

// Plugs a module into the simulated bus; returns its id. It is enumerated from now on.
ModuleId Plug(const ModuleConfig& Config = ModuleConfig());
// Removes the module: it no longer enumerates and reads on its open handles fail.
void Unplug(ModuleId Id);
// Removes every module and forgets every fault, latency and record: a clean bus. Protocol
// violations stay listed (see ProtocolViolations).
void Reset();
bool IsPlugged(ModuleId Id);

void SetOpenable(ModuleId Id, bool Openable);
// Sets how long the module's next restarts keep it off the bus (see ModuleConfig::restartDelayMs).
void SetRestartDelayMs(ModuleId Id, unsigned Ms);
// Changes what the query answer reports from now on.
void SetQueryState(ModuleId Id, bool Bootloader, uint16_t BootloaderVersion, bool ApplicationPresent);
// Every answer is delivered this many milliseconds after its command was written.
void SetAnswerLatencyMs(ModuleId Id, unsigned Ms);
// The next `count` commands are received but never answered.
void DropAnswers(ModuleId Id, int Count);
// Queues an input report that no command asked for (64 bytes, report as the device sends it).
void InjectReport(ModuleId Id, const std::vector<uint8_t>& Bytes);

// Every report written to the module so far, each as given to hid_write (64 bytes, report number first).
std::vector<std::vector<uint8_t>> WrittenReports(ModuleId Id);
// When each of those reports was written, in microseconds on the steady clock: how a client paces
// its commands, for the benchmarks.
std::vector<double> WrittenTimesUs(ModuleId Id);
void ClearWrittenReports(ModuleId Id);
// Handles of this module that are open now, and successful opens since it was plugged.
int OpenHandles(ModuleId Id);
int TotalOpens(ModuleId Id);

// The command code of every report the module received, in order.
std::vector<uint8_t> ReceivedCommands(ModuleId Id);
ModuleState State(ModuleId Id);

// The memories as they are, without injected read-back faults. Bytes outside a memory are not
// returned (reads) or ignored (writes); writes here overwrite, they do not program.
std::vector<uint8_t> ReadMemory(ModuleId Id, Memory Which, uint32_t Address, size_t Length);
void WriteMemory(ModuleId Id, Memory Which, uint32_t Address, const std::vector<uint8_t>& Bytes);

// Faults. Each lasts until the module is unplugged or the bus is reset.
// Of the commands with this code from now on, the nth (from 1) and the count - 1 after it are
// received and acted on but not answered.
void DropAnswerTo(ModuleId Id, uint8_t Code, int Nth, int Count = 1);
// The firmware reads this byte inverted: read commands and the board's verify see a wrong value.
void CorruptReadBack(ModuleId Id, Memory Which, uint32_t Address);
// A restart (switch to bootloader, reset) takes the module off the bus for good.
void NeverReturnAfterRestart(ModuleId Id, bool Never = true);
// The next `commands` commands are handled as usual; the one after them is lost and the module
// leaves the bus for awayMs (kLeaveForever: for good), coming back in the mode it had.
void LeaveBusAfterCommands(ModuleId Id, int Commands, unsigned AwayMs);
// The board answers its switch to the bootloader with status 0 and keeps running its application.
void SetBoardRefusesBootloader(ModuleId Id, bool Refuses);
// The front transmission ignores enable and disable and stays as given (unset: works again).
void SetFrontStuck(ModuleId Id, std::optional<bool> Running);

// A module as it stands (its modes, the board's, every memory), to be plugged in again later, in this
// process or, through a file, in another: what survives when the computer stops in the middle of a run.
struct ModuleSnapshot {
    // The configuration to plug it with: the modes as the module stands now.
    ModuleConfig config;
    std::vector<uint8_t> controller, versionBlock, external, boardController, boardDsp;
};
ModuleSnapshot Snapshot(ModuleId Id);
ModuleId PlugSnapshot(const ModuleSnapshot& Snapshot);
bool SaveSnapshot(const ModuleSnapshot& Snapshot, const std::string& Path);
std::optional<ModuleSnapshot> LoadSnapshot(const std::string& Path);
// The host stops dead after the module has handled `commands` more commands (its answer to the last
// one is lost): Stop is called with the module's snapshot, in the writing thread and outside the bus
// lock, and is expected not to return (a test child writes the snapshot and ends with _exit).
void StopHostAfterCommands(ModuleId Id, int Commands, std::function<void(const ModuleSnapshot&)> Stop);

// Requests that the module's firmware does not expect from a correct host (a relay sub-command other
// than the front transmission's while the front transmission runs), one text each, naming the request
// and the module. They are kept for the whole process, across Reset, so that a test program can fail
// on any of them at its end; a test that breaks the protocol on purpose takes its own off the list.
std::vector<std::string> ProtocolViolations();
void ClearProtocolViolations();

} // namespace zadirsim
