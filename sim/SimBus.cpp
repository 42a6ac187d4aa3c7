/*
 * Keeps the simulated modules in slots and gives out handles on them, all behind one mutex and one
 * condition variable. A written command runs in the module's model on the writing thread; its
 * answer, unless a fault drops it, is queued on the slot's attached handles with a due time, and
 * Read sleeps until the front report is due. Modules that go away only mark their handles
 * detached, so a blocked reader wakes and fails instead of losing its object. The private helpers
 * take no lock and rely on the caller holding FMutex.
 */
#include "sim/SimBus.h"

#include "sim/SimDeviceInfo.h"
#include "sim/SimZadirModule.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <deque>

namespace zadirsim {

using Clock = std::chrono::steady_clock;

namespace {

// Like a hidraw file descriptor: a handle nobody reads keeps only the newest reports.
constexpr size_t kQueueDepth = 64;

// Per thread, so a failed open in one thread does not replace the message another is about to
// read. Only the pointer is kept, so the text must outlive it, as a literal does.
thread_local const wchar_t* tGlobalError = nullptr;

} // namespace

// The skip count runs down before the drop count. DropAnswerTo with Nth 3 and Count 2 gives FSkip
// 2 and FCount 2: commands one and two are answered, three and four are not, five is again.
struct DropRule {
    uint8_t FCode = 0;
    int FSkip = 0;  // commands of the code still answered before the drops
    int FCount = 0; // answers still to drop
};

// A module together with its faults and records, guarded by the bus mutex. The map and the open
// handles share it, so after Reset it lives on until the last handle lets go.
struct SimSlot {
    ModuleId FId = 0;
    DeviceNode FNode = 0;
    std::unique_ptr<SimModule> FModule;
    // Once false it stays false; plugging again makes a new slot with a new id.
    bool FPlugged = true;
    // The default is the clock's epoch, which has already passed, so a new module is on the bus at
    // once.
    Clock::time_point FAbsentUntil{};
    Clock::duration FLatency{};
    int FDropAnswers = 0;
    std::vector<DropRule> FDropRules;
    int FLeaveAfter = -1; // commands until the module leaves the bus; -1: it stays
    unsigned FLeaveAwayMs = 0;
    int FStopHostAfter = -1; // commands until the host stops; -1: it does not
    std::function<void(const ModuleSnapshot&)> FStopHost;
    std::vector<std::vector<uint8_t>> FWritten;
    std::vector<Clock::time_point> FWrittenAt;
    // These pointers own nothing. Close must take a handle out before the handle is destroyed, or
    // Deliver and DetachHandles would follow a dangling pointer.
    std::vector<SimHandle*> FHandles; // open, not yet closed
    int FTotalOpens = 0;

    bool OnBus(Clock::time_point Now) const { return FPlugged && Now >= FAbsentUntil; }

    // Counts a command against the drop rules; true when its answer is to be dropped.
    bool DropByRule(uint8_t Code) {
        bool Drop = false;
        // Every rule for the code counts the same command, so rules overlap rather than queue up:
        // two rules with FSkip 0 and FCount 1 drop one answer between them, not two.
        for (DropRule& Rule : FDropRules) {
            if (Rule.FCode != Code)
                continue;
            if (Rule.FSkip > 0) {
                --Rule.FSkip;
            } else if (Rule.FCount > 0) {
                --Rule.FCount;
                Drop = true;
            }
        }
        // Used-up rules go after the loop, as erasing inside it would invalidate the iteration. A
        // rule that is still skipping has FCount of at least 1 and stays.
        FDropRules.erase(std::remove_if(FDropRules.begin(), FDropRules.end(),
                                        [](const DropRule& Rule) { return Rule.FCount <= 0; }),
                         FDropRules.end());
        return Drop;
    }
};

struct SimHandle {
    struct Pending {
        // Read does not hand the report out before this time; that is how the answer latency comes
        // about.
        Clock::time_point FDue;
        Report FReport;
    };

    std::shared_ptr<SimSlot> FSlot;
    std::deque<Pending> FQueue;
    bool FClosed = false;
    // The module left the bus since this handle was opened; the handle only fails from now on.
    bool FDetached = false;
    bool FNonBlocking = false;
    // Filled when the handle is opened, so it keeps the path and strings of that moment even if
    // the module returns under a new node.
    DeviceInfoPtr FInfo;
    // Atomic because SetError and LastError touch it without the bus mutex.
    std::atomic<const wchar_t*> FLastError{nullptr};
};

SimBus& SimBus::Instance() {
    static SimBus Bus;
    return Bus;
}

SimBus::~SimBus() = default;

// Finds unplugged and absent modules too; a caller that needs the module present checks OnBus
// itself.
std::shared_ptr<SimSlot> SimBus::FindSlot(ModuleId Id) const {
    const auto Found = FSlots.find(Id);
    return Found == FSlots.end() ? nullptr : Found->second;
}

// Module must not be null: the other methods use it without a check.
ModuleId SimBus::Plug(std::unique_ptr<SimModule> Module) {
    auto Slot = std::make_shared<SimSlot>();
    Slot->FModule = std::move(Module);
    std::lock_guard<std::mutex> Lock(FMutex);
    Slot->FId = FNextId++;
    Slot->FNode = FNextNode++;
    FSlots.emplace(Slot->FId, Slot);
    return Slot->FId;
}

// The slot stays in the map, so the written reports and open counts can still be read by id until
// Reset.
void SimBus::Unplug(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id)) {
        Slot->FPlugged = false;
        DetachHandles(*Slot);
    }
}

void SimBus::Reset() {
    std::lock_guard<std::mutex> Lock(FMutex);
    // Detaching comes before the clear: once the map is empty no call by id reaches these slots,
    // and a reader without a time limit would sleep on.
    for (auto& Entry : FSlots)
        DetachHandles(*Entry.second);
    FSlots.clear();
}

bool SimBus::IsPlugged(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    return Slot && Slot->FPlugged;
}

bool SimBus::IsOnBus(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    return Slot && Slot->OnBus(Clock::now());
}

void SimBus::LeaveBus(ModuleId Id, unsigned Ms) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id))
        LeaveBusLocked(*Slot, Ms, Clock::now());
}

void SimBus::SetOpenable(ModuleId Id, bool Openable) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id))
        Slot->FModule->SetOpenable(Openable);
}

void SimBus::SetQueryState(ModuleId Id, bool Bootloader, uint16_t BootloaderVersion,
                           bool ApplicationPresent) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id))
        Slot->FModule->SetQueryState(Bootloader, BootloaderVersion, ApplicationPresent);
}

void SimBus::SetAnswerLatencyMs(ModuleId Id, unsigned Ms) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id))
        Slot->FLatency = std::chrono::milliseconds(Ms);
}

// Sets the count rather than adding to it, so 0 or less ends the drops.
void SimBus::DropAnswers(ModuleId Id, int Count) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id))
        Slot->FDropAnswers = std::max(Count, 0);
}

void SimBus::InjectReport(ModuleId Id, const std::vector<uint8_t>& Bytes) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    const auto Now = Clock::now();
    if (!Slot || !Slot->OnBus(Now))
        return;
    // Short input is filled up with zeros and long input is cut to the report size.
    Report Padded{};
    std::copy_n(Bytes.begin(), std::min(Bytes.size(), Padded.size()), Padded.begin());
    // Due at once, without the latency, but queued behind earlier answers. Read looks only at the
    // front, so an answer still waiting for its time holds this report back.
    Deliver(*Slot, Padded, Now);
}

void SimBus::DropAnswerTo(ModuleId Id, uint8_t Code, int Nth, int Count) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    // Calls add up, each with its own rule; an Nth or Count below 1 is ignored.
    if (Slot && Nth >= 1 && Count >= 1)
        Slot->FDropRules.push_back({Code, Nth - 1, Count});
}

void SimBus::LeaveBusAfterCommands(ModuleId Id, int Commands, unsigned AwayMs) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id)) {
        // 0 already loses the next command. Negative input becomes 0 because -1 in the slot means
        // that no departure is planned.
        Slot->FLeaveAfter = std::max(Commands, 0);
        Slot->FLeaveAwayMs = AwayMs;
    }
}

void SimBus::StopHostAfterCommands(ModuleId Id, int Commands,
                                   std::function<void(const ModuleSnapshot&)> Stop) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (const auto Slot = FindSlot(Id)) {
        // The host stops only after a handled command, so 0 and less count as 1.
        Slot->FStopHostAfter = std::max(Commands, 1);
        Slot->FStopHost = std::move(Stop);
    }
}

bool SimBus::WithModule(ModuleId Id, const std::function<void(SimModule&)>& Fn) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    if (!Slot)
        return false;
    // Fn runs with the non-recursive bus mutex held, so it must not call any SimBus method that
    // locks; that would deadlock.
    Fn(*Slot->FModule);
    return true;
}

std::vector<std::vector<uint8_t>> SimBus::WrittenReports(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    return Slot ? Slot->FWritten : std::vector<std::vector<uint8_t>>();
}

std::vector<double> SimBus::WrittenTimesUs(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    std::vector<double> Times;
    if (auto Slot = FindSlot(Id))
        for (const Clock::time_point At : Slot->FWrittenAt)
            Times.push_back(std::chrono::duration<double, std::micro>(At.time_since_epoch()).count());
    return Times;
}

void SimBus::ClearWrittenReports(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (auto Slot = FindSlot(Id)) {
        // The two lists run in parallel, entry for entry, and have to be emptied together.
        Slot->FWritten.clear();
        Slot->FWrittenAt.clear();
    }
}

int SimBus::OpenHandles(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    return Slot ? static_cast<int>(Slot->FHandles.size()) : 0;
}

int SimBus::TotalOpens(ModuleId Id) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Slot = FindSlot(Id);
    return Slot ? Slot->FTotalOpens : 0;
}

// The counter changes only under the mutex, which a waiting reader gives up as it goes to sleep. A
// count above zero seen here therefore belongs to readers that have reached their wait.
int SimBus::WaitingReaders() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FWaitingReaders;
}

// An id of 0 matches any vendor or product. Modules that refuse to be opened are listed too, and
// the order follows the module ids.
hid_device_info* SimBus::Enumerate(unsigned short VendorId, unsigned short ProductId) {
    std::lock_guard<std::mutex> Lock(FMutex);
    const auto Now = Clock::now();
    DeviceInfoPtr Head;
    hid_device_info* Tail = nullptr;
    for (const auto& [Id, Slot] : FSlots) {
        const ModuleConfig& Config = Slot->FModule->Config();
        if (!Slot->OnBus(Now) || (VendorId != 0 && VendorId != Config.vendorId) ||
            (ProductId != 0 && ProductId != Config.productId))
            continue;
        hid_device_info* Info = NewDeviceInfo(Slot->FNode, Config);
        if (Tail == nullptr)
            Head.reset(Info);
        else
            Tail->next = Info;
        Tail = Info;
    }
    tGlobalError = Head ? nullptr : L"No HID devices found in the system.";
    return Head.release();
}

std::shared_ptr<SimHandle> SimBus::NewHandle(const std::shared_ptr<SimSlot>& Slot) {
    auto Handle = std::make_shared<SimHandle>();
    Handle->FSlot = Slot;
    Handle->FInfo.reset(NewDeviceInfo(Slot->FNode, Slot->FModule->Config()));
    Slot->FHandles.push_back(Handle.get());
    ++Slot->FTotalOpens;
    tGlobalError = nullptr;
    return Handle;
}

// Takes the first match in id order. Unlike in Enumerate, 0 is no wildcard here.
std::shared_ptr<SimHandle> SimBus::Open(unsigned short VendorId, unsigned short ProductId,
                                        const wchar_t* Serial) {
    std::lock_guard<std::mutex> Lock(FMutex);
    const auto Now = Clock::now();
    for (const auto& [Id, Slot] : FSlots) {
        const ModuleConfig& Config = Slot->FModule->Config();
        if (!Slot->OnBus(Now) || Config.vendorId != VendorId || Config.productId != ProductId ||
            !Config.openable)
            continue;
        // A module without a serial string cannot match a wanted serial number.
        if (Serial != nullptr && (Config.nullStrings || Config.serial != Serial))
            continue;
        return NewHandle(Slot);
    }
    tGlobalError = L"Device with requested VID/PID/(SerialNumber) not found";
    return nullptr;
}

std::shared_ptr<SimHandle> SimBus::OpenPath(const char* Path) {
    std::lock_guard<std::mutex> Lock(FMutex);
    // Node 0 stands for no module; node numbers start at 1. A path from before a restart finds
    // nothing unless the module keeps its path.
    const DeviceNode Node = ParseDevicePath(Path);
    std::shared_ptr<SimSlot> Slot;
    for (const auto& Entry : FSlots)
        if (Node != 0 && Entry.second->FNode == Node)
            Slot = Entry.second;
    if (!Slot || !Slot->OnBus(Clock::now())) {
        tGlobalError = L"No such device";
        return nullptr;
    }
    if (!Slot->FModule->Config().openable) {
        tGlobalError = L"Permission denied";
        return nullptr;
    }
    return NewHandle(Slot);
}

// A second call does nothing. The handle object itself stays, as a blocked reader may still hold a
// reference to it.
void SimBus::Close(SimHandle& Handle) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (Handle.FClosed)
        return;
    Handle.FClosed = true;
    Handle.FQueue.clear();
    auto& Handles = Handle.FSlot->FHandles;
    Handles.erase(std::remove(Handles.begin(), Handles.end(), &Handle), Handles.end());
    // Wakes a reader blocked on this handle, which then sees FClosed and returns -1.
    FChanged.notify_all();
}

int SimBus::Write(SimHandle& Handle, const unsigned char* Data, size_t Length) {
    // The module's output report is 64 bytes with the report number; a longer one cannot be sent.
    if (Data == nullptr || Length == 0 || Length > static_cast<size_t>(kReportSize)) {
        SetError(&Handle, L"Invalid report length");
        return -1;
    }
    std::unique_lock<std::mutex> Lock(FMutex);
    const auto Now = Clock::now();
    SimSlot& Slot = *Handle.FSlot;
    if (Handle.FClosed || Handle.FDetached || !Slot.OnBus(Now)) {
        SetError(&Handle, L"No such device");
        return -1;
    }
    // With LeaveBusAfterCommands set to 2, two writes count 2 down to 0 and the third ends here,
    // before it is recorded or reaches the module.
    if (Slot.FLeaveAfter == 0) {
        // The command is lost with the module.
        Slot.FLeaveAfter = -1;
        LeaveBusLocked(Slot, Slot.FLeaveAwayMs, Now);
        SetError(&Handle, L"No such device");
        return -1;
    }
    if (Slot.FLeaveAfter > 0)
        --Slot.FLeaveAfter;
    // Recorded before the drops are decided, so commands left without an answer appear in the list
    // as well.
    Slot.FWritten.emplace_back(Data, Data + Length);
    Slot.FWrittenAt.push_back(Now);
    // Data[0] is the report number and is left out, which puts the command code in Received[0].
    // Bytes the caller did not send stay 0.
    uint8_t Received[kOutputReportSize] = {};
    std::copy(Data + 1, Data + Length, Received);
    // The command runs before its answer can be dropped, so a dropped answer still leaves the
    // command's effect in the module.
    std::optional<Report> Answer = Slot.FModule->HandleCommand(Received);
    // Evaluated even when FDropAnswers swallows the answer, so that the rules count every handled
    // command of their code.
    const bool DroppedByRule = Slot.DropByRule(Received[0]);
    if (Slot.FDropAnswers > 0) {
        --Slot.FDropAnswers;
        Answer.reset();
    } else if (DroppedByRule) {
        Answer.reset();
    }
    if (Answer)
        Deliver(Slot, *Answer, Now + Slot.FLatency);
    // Comes after Deliver and under the same lock: leaving clears the queues, so an answer just
    // queued for this command is lost, while the write still reports success.
    if (const auto Leave = Slot.FModule->TakeLeaveRequest())
        LeaveBusLocked(Slot, *Leave, Now);
    Handle.FLastError = nullptr;
    if (Slot.FStopHostAfter > 0 && --Slot.FStopHostAfter == 0) {
        // The command took effect; its answer never reaches a host that is gone.
        auto* Zadir = dynamic_cast<SimZadirModule*>(Slot.FModule.get());
        // A module of another kind has no memories to copy; its snapshot carries the configuration
        // alone.
        const ModuleSnapshot State =
            Zadir ? Zadir->Snapshot() : ModuleSnapshot{Slot.FModule->PlugConfig(), {}, {}, {}, {}, {}};
        // Moved out so that it runs once, and called after the unlock so that Stop may use the bus
        // itself.
        const auto Stop = std::move(Slot.FStopHost);
        Slot.FStopHostAfter = -1;
        Lock.unlock();
        if (Stop)
            Stop(State);
    }
    return static_cast<int>(Length);
}

int SimBus::Read(std::shared_ptr<SimHandle> Handle, unsigned char* Data, size_t Length,
                 std::optional<int> WantedMs) {
    if (Data == nullptr) {
        SetError(Handle.get(), L"Invalid buffer");
        return -1;
    }
    std::unique_lock<std::mutex> Lock(FMutex);
    // A given limit wins over the handle's mode; without one, 0 returns at once and -1 waits for
    // good.
    const int Ms = WantedMs.value_or(Handle->FNonBlocking ? 0 : -1);
    const bool Unlimited = Ms < 0;
    const auto Deadline = Clock::now() + std::chrono::milliseconds(Unlimited ? 0 : Ms);
    // All conditions are checked again after each wake, since the signal is shared by every handle
    // and a wait may also end spuriously.
    for (;;) {
        if (Handle->FClosed || Handle->FDetached) {
            SetError(Handle.get(), L"No such device");
            return -1;
        }
        const auto Now = Clock::now();
        auto& Queue = Handle->FQueue;
        if (!Queue.empty() && Queue.front().FDue <= Now) {
            // A buffer shorter than the report gets its beginning; the rest is discarded with the
            // report.
            const size_t Count = std::min(Length, Queue.front().FReport.size());
            std::copy_n(Queue.front().FReport.begin(), Count, Data);
            Queue.pop_front();
            return static_cast<int>(Count);
        }
        // Checked after the queue, so a read with limit 0 still gets a report that is due. With 50
        // ms latency, a 20 ms read returns 0 and leaves the answer queued for the next one.
        if (!Unlimited && Now >= Deadline)
            return 0;
        // Sleeps until the deadline or the front report's due time, whichever is earlier; a newly
        // queued report signals and has this worked out anew.
        auto Wake = Unlimited ? Clock::time_point::max() : Deadline;
        if (!Queue.empty())
            Wake = std::min(Wake, Queue.front().FDue);
        ++FWaitingReaders;
        // An endless wait avoids wait_until, where a library that converts the maximum time to
        // another clock can overflow.
        if (Wake == Clock::time_point::max())
            FChanged.wait(Lock);
        else
            FChanged.wait_until(Lock, Wake);
        --FWaitingReaders;
    }
}

int SimBus::SetNonBlocking(SimHandle& Handle, bool NonBlocking) {
    std::lock_guard<std::mutex> Lock(FMutex);
    // A read already waiting keeps the limit it worked out at its start.
    Handle.FNonBlocking = NonBlocking;
    return 0;
}

hid_device_info* SimBus::DeviceInfo(SimHandle& Handle) {
    std::lock_guard<std::mutex> Lock(FMutex);
    // The entry stays the handle's property and is valid only as long as the handle.
    return Handle.FInfo.get();
}

int SimBus::GetString(SimHandle& Handle, SimString Which, wchar_t* Text, size_t MaxLength) {
    std::lock_guard<std::mutex> Lock(FMutex);
    const hid_device_info& Info = *Handle.FInfo;
    const wchar_t* Value = Which == SimString::Manufacturer ? Info.manufacturer_string
                           : Which == SimString::Product    ? Info.product_string
                                                            : Info.serial_number;
    if (Text == nullptr || MaxLength == 0 || Value == nullptr) {
        SetError(&Handle, L"String not available");
        return -1;
    }
    std::wcsncpy(Text, Value, MaxLength);
    // wcsncpy adds no terminator when the text fills the buffer. With MaxLength 4, "Vendrel" comes
    // out as "Ven".
    Text[MaxLength - 1] = L'\0';
    return 0;
}

const wchar_t* SimBus::LastError(SimHandle* Handle) {
    const wchar_t* Message = Handle != nullptr ? Handle->FLastError.load() : tGlobalError;
    return Message != nullptr ? Message : L"Success";
}

void SimBus::SetError(SimHandle* Handle, const wchar_t* Message) {
    if (Handle != nullptr)
        Handle->FLastError = Message;
    else
        tGlobalError = Message;
}

void SimBus::Deliver(SimSlot& Slot, const Report& Input, Clock::time_point Due) {
    for (SimHandle* Handle : Slot.FHandles) {
        if (Handle->FDetached)
            continue;
        Handle->FQueue.push_back({Due, Input});
        // The 65th unread report pushes out the oldest one, even if that was not due yet.
        if (Handle->FQueue.size() > kQueueDepth)
            Handle->FQueue.pop_front();
    }
    FChanged.notify_all();
}

void SimBus::LeaveBusLocked(SimSlot& Slot, unsigned Ms, Clock::time_point Now) {
    // With 0 the absence ends at Now, so the module is present again at once, yet its old handles
    // are dead all the same.
    Slot.FAbsentUntil = Ms == kLeaveForever ? Clock::time_point::max() : Now + std::chrono::milliseconds(Ms);
    if (!Slot.FModule->Config().stablePath)
        Slot.FNode = FNextNode++;
    DetachHandles(Slot);
}

// Detached handles stay in FHandles and count as open until Close; their unread reports are gone.
void SimBus::DetachHandles(SimSlot& Slot) {
    for (SimHandle* Handle : Slot.FHandles) {
        Handle->FDetached = true;
        Handle->FQueue.clear();
    }
    FChanged.notify_all();
}

} // namespace zadirsim
