#include "sim/SimBus.h"

#include "sim/SimDeviceInfo.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <deque>

namespace zadirsim {

using Clock = std::chrono::steady_clock;

namespace {

// Like a hidraw file descriptor: a handle nobody reads keeps only the newest reports.
constexpr size_t kQueueDepth = 64;

thread_local const wchar_t* tGlobalError = nullptr;

} // namespace

struct DropRule {
    uint8_t FCode = 0;
    int FSkip = 0;  // commands of the code still answered before the drops
    int FCount = 0; // answers still to drop
};

struct SimSlot {
    ModuleId FId = 0;
    DeviceNode FNode = 0;
    std::unique_ptr<SimModule> FModule;
    bool FPlugged = true;
    Clock::time_point FAbsentUntil{};
    Clock::duration FLatency{};
    int FDropAnswers = 0;
    std::vector<DropRule> FDropRules;
    int FLeaveAfter = -1; // commands until the module leaves the bus; -1: it stays
    unsigned FLeaveAwayMs = 0;
    std::vector<std::vector<uint8_t>> FWritten;
    std::vector<SimHandle*> FHandles; // open, not yet closed
    int FTotalOpens = 0;

    bool OnBus(Clock::time_point now) const { return FPlugged && now >= FAbsentUntil; }

    // Counts a command against the drop rules; true when its answer is to be dropped.
    bool DropByRule(uint8_t code) {
        bool drop = false;
        for (DropRule& rule : FDropRules) {
            if (rule.FCode != code)
                continue;
            if (rule.FSkip > 0) {
                --rule.FSkip;
            } else if (rule.FCount > 0) {
                --rule.FCount;
                drop = true;
            }
        }
        FDropRules.erase(std::remove_if(FDropRules.begin(), FDropRules.end(),
                                        [](const DropRule& rule) { return rule.FCount <= 0; }),
                         FDropRules.end());
        return drop;
    }
};

struct SimHandle {
    struct Pending {
        Clock::time_point FDue;
        Report FReport;
    };

    std::shared_ptr<SimSlot> FSlot;
    std::deque<Pending> FQueue;
    bool FClosed = false;
    // The module left the bus since this handle was opened; the handle only fails from now on.
    bool FDetached = false;
    bool FNonBlocking = false;
    DeviceInfoPtr FInfo;
    std::atomic<const wchar_t*> FLastError{nullptr};
};

SimBus& SimBus::Instance() {
    static SimBus bus;
    return bus;
}

SimBus::~SimBus() = default;

std::shared_ptr<SimSlot> SimBus::FindSlot(ModuleId id) const {
    const auto found = FSlots.find(id);
    return found == FSlots.end() ? nullptr : found->second;
}

ModuleId SimBus::Plug(std::unique_ptr<SimModule> module) {
    auto slot = std::make_shared<SimSlot>();
    slot->FModule = std::move(module);
    std::lock_guard<std::mutex> lock(FMutex);
    slot->FId = FNextId++;
    slot->FNode = FNextNode++;
    FSlots.emplace(slot->FId, slot);
    return slot->FId;
}

void SimBus::Unplug(ModuleId id) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id)) {
        slot->FPlugged = false;
        DetachHandles(*slot);
    }
}

void SimBus::Reset() {
    std::lock_guard<std::mutex> lock(FMutex);
    for (auto& entry : FSlots)
        DetachHandles(*entry.second);
    FSlots.clear();
}

bool SimBus::IsPlugged(ModuleId id) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    return slot && slot->FPlugged;
}

bool SimBus::IsOnBus(ModuleId id) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    return slot && slot->OnBus(Clock::now());
}

void SimBus::LeaveBus(ModuleId id, unsigned ms) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id))
        LeaveBusLocked(*slot, ms, Clock::now());
}

void SimBus::SetOpenable(ModuleId id, bool openable) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id))
        slot->FModule->SetOpenable(openable);
}

void SimBus::SetQueryState(ModuleId id, bool bootloader, uint16_t bootloaderVersion,
                           bool applicationPresent) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id))
        slot->FModule->SetQueryState(bootloader, bootloaderVersion, applicationPresent);
}

void SimBus::SetAnswerLatencyMs(ModuleId id, unsigned ms) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id))
        slot->FLatency = std::chrono::milliseconds(ms);
}

void SimBus::DropAnswers(ModuleId id, int count) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id))
        slot->FDropAnswers = std::max(count, 0);
}

void SimBus::InjectReport(ModuleId id, const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    const auto now = Clock::now();
    if (!slot || !slot->OnBus(now))
        return;
    Report padded{};
    std::copy_n(report.begin(), std::min(report.size(), padded.size()), padded.begin());
    Deliver(*slot, padded, now);
}

void SimBus::DropAnswerTo(ModuleId id, uint8_t code, int nth, int count) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    if (slot && nth >= 1 && count >= 1)
        slot->FDropRules.push_back({code, nth - 1, count});
}

void SimBus::LeaveBusAfterCommands(ModuleId id, int commands, unsigned awayMs) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id)) {
        slot->FLeaveAfter = std::max(commands, 0);
        slot->FLeaveAwayMs = awayMs;
    }
}

bool SimBus::WithModule(ModuleId id, const std::function<void(SimModule&)>& fn) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    if (!slot)
        return false;
    fn(*slot->FModule);
    return true;
}

std::vector<std::vector<uint8_t>> SimBus::WrittenReports(ModuleId id) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    return slot ? slot->FWritten : std::vector<std::vector<uint8_t>>();
}

void SimBus::ClearWrittenReports(ModuleId id) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto slot = FindSlot(id))
        slot->FWritten.clear();
}

int SimBus::OpenHandles(ModuleId id) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    return slot ? static_cast<int>(slot->FHandles.size()) : 0;
}

int SimBus::TotalOpens(ModuleId id) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto slot = FindSlot(id);
    return slot ? slot->FTotalOpens : 0;
}

int SimBus::WaitingReaders() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FWaitingReaders;
}

hid_device_info* SimBus::Enumerate(unsigned short vendorId, unsigned short productId) {
    std::lock_guard<std::mutex> lock(FMutex);
    const auto now = Clock::now();
    DeviceInfoPtr head;
    hid_device_info* tail = nullptr;
    for (const auto& [id, slot] : FSlots) {
        const ModuleConfig& config = slot->FModule->Config();
        if (!slot->OnBus(now) || (vendorId != 0 && vendorId != config.vendorId) ||
            (productId != 0 && productId != config.productId))
            continue;
        hid_device_info* info = NewDeviceInfo(slot->FNode, config);
        if (tail == nullptr)
            head.reset(info);
        else
            tail->next = info;
        tail = info;
    }
    tGlobalError = head ? nullptr : L"No HID devices found in the system.";
    return head.release();
}

std::shared_ptr<SimHandle> SimBus::NewHandle(const std::shared_ptr<SimSlot>& slot) {
    auto handle = std::make_shared<SimHandle>();
    handle->FSlot = slot;
    handle->FInfo.reset(NewDeviceInfo(slot->FNode, slot->FModule->Config()));
    slot->FHandles.push_back(handle.get());
    ++slot->FTotalOpens;
    tGlobalError = nullptr;
    return handle;
}

std::shared_ptr<SimHandle> SimBus::Open(unsigned short vendorId, unsigned short productId,
                                        const wchar_t* serial) {
    std::lock_guard<std::mutex> lock(FMutex);
    const auto now = Clock::now();
    for (const auto& [id, slot] : FSlots) {
        const ModuleConfig& config = slot->FModule->Config();
        if (!slot->OnBus(now) || config.vendorId != vendorId || config.productId != productId ||
            !config.openable)
            continue;
        // A module without a serial string cannot match a wanted serial number.
        if (serial != nullptr && (config.nullStrings || config.serial != serial))
            continue;
        return NewHandle(slot);
    }
    tGlobalError = L"Device with requested VID/PID/(SerialNumber) not found";
    return nullptr;
}

std::shared_ptr<SimHandle> SimBus::OpenPath(const char* path) {
    std::lock_guard<std::mutex> lock(FMutex);
    const DeviceNode node = ParseDevicePath(path);
    std::shared_ptr<SimSlot> slot;
    for (const auto& entry : FSlots)
        if (node != 0 && entry.second->FNode == node)
            slot = entry.second;
    if (!slot || !slot->OnBus(Clock::now())) {
        tGlobalError = L"No such device";
        return nullptr;
    }
    if (!slot->FModule->Config().openable) {
        tGlobalError = L"Permission denied";
        return nullptr;
    }
    return NewHandle(slot);
}

void SimBus::Close(SimHandle& handle) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (handle.FClosed)
        return;
    handle.FClosed = true;
    handle.FQueue.clear();
    auto& handles = handle.FSlot->FHandles;
    handles.erase(std::remove(handles.begin(), handles.end(), &handle), handles.end());
    FChanged.notify_all();
}

int SimBus::Write(SimHandle& handle, const unsigned char* data, size_t length) {
    // The module's output report is 64 bytes with the report number; a longer one cannot be sent.
    if (data == nullptr || length == 0 || length > static_cast<size_t>(kReportSize)) {
        SetError(&handle, L"Invalid report length");
        return -1;
    }
    std::lock_guard<std::mutex> lock(FMutex);
    const auto now = Clock::now();
    SimSlot& slot = *handle.FSlot;
    if (handle.FClosed || handle.FDetached || !slot.OnBus(now)) {
        SetError(&handle, L"No such device");
        return -1;
    }
    if (slot.FLeaveAfter == 0) {
        // The command is lost with the module.
        slot.FLeaveAfter = -1;
        LeaveBusLocked(slot, slot.FLeaveAwayMs, now);
        SetError(&handle, L"No such device");
        return -1;
    }
    if (slot.FLeaveAfter > 0)
        --slot.FLeaveAfter;
    slot.FWritten.emplace_back(data, data + length);
    uint8_t received[kOutputReportSize] = {};
    std::copy(data + 1, data + length, received);
    std::optional<Report> answer = slot.FModule->HandleCommand(received);
    const bool droppedByRule = slot.DropByRule(received[0]);
    if (slot.FDropAnswers > 0) {
        --slot.FDropAnswers;
        answer.reset();
    } else if (droppedByRule) {
        answer.reset();
    }
    if (answer)
        Deliver(slot, *answer, now + slot.FLatency);
    if (const auto leave = slot.FModule->TakeLeaveRequest())
        LeaveBusLocked(slot, *leave, now);
    handle.FLastError = nullptr;
    return static_cast<int>(length);
}

int SimBus::Read(std::shared_ptr<SimHandle> handle, unsigned char* data, size_t length,
                 std::optional<int> wantedMs) {
    if (data == nullptr) {
        SetError(handle.get(), L"Invalid buffer");
        return -1;
    }
    std::unique_lock<std::mutex> lock(FMutex);
    const int ms = wantedMs.value_or(handle->FNonBlocking ? 0 : -1);
    const bool unlimited = ms < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : ms);
    for (;;) {
        if (handle->FClosed || handle->FDetached) {
            SetError(handle.get(), L"No such device");
            return -1;
        }
        const auto now = Clock::now();
        auto& queue = handle->FQueue;
        if (!queue.empty() && queue.front().FDue <= now) {
            const size_t count = std::min(length, queue.front().FReport.size());
            std::copy_n(queue.front().FReport.begin(), count, data);
            queue.pop_front();
            return static_cast<int>(count);
        }
        if (!unlimited && now >= deadline)
            return 0;
        auto wake = unlimited ? Clock::time_point::max() : deadline;
        if (!queue.empty())
            wake = std::min(wake, queue.front().FDue);
        ++FWaitingReaders;
        if (wake == Clock::time_point::max())
            FChanged.wait(lock);
        else
            FChanged.wait_until(lock, wake);
        --FWaitingReaders;
    }
}

int SimBus::SetNonBlocking(SimHandle& handle, bool nonBlocking) {
    std::lock_guard<std::mutex> lock(FMutex);
    handle.FNonBlocking = nonBlocking;
    return 0;
}

hid_device_info* SimBus::DeviceInfo(SimHandle& handle) {
    std::lock_guard<std::mutex> lock(FMutex);
    return handle.FInfo.get();
}

int SimBus::GetString(SimHandle& handle, SimString which, wchar_t* text, size_t maxLength) {
    std::lock_guard<std::mutex> lock(FMutex);
    const hid_device_info& info = *handle.FInfo;
    const wchar_t* value = which == SimString::Manufacturer ? info.manufacturer_string
                           : which == SimString::Product    ? info.product_string
                                                            : info.serial_number;
    if (text == nullptr || maxLength == 0 || value == nullptr) {
        SetError(&handle, L"String not available");
        return -1;
    }
    std::wcsncpy(text, value, maxLength);
    text[maxLength - 1] = L'\0';
    return 0;
}

const wchar_t* SimBus::LastError(SimHandle* handle) {
    const wchar_t* message = handle != nullptr ? handle->FLastError.load() : tGlobalError;
    return message != nullptr ? message : L"Success";
}

void SimBus::SetError(SimHandle* handle, const wchar_t* message) {
    if (handle != nullptr)
        handle->FLastError = message;
    else
        tGlobalError = message;
}

void SimBus::Deliver(SimSlot& slot, const Report& report, Clock::time_point due) {
    for (SimHandle* handle : slot.FHandles) {
        if (handle->FDetached)
            continue;
        handle->FQueue.push_back({due, report});
        if (handle->FQueue.size() > kQueueDepth)
            handle->FQueue.pop_front();
    }
    FChanged.notify_all();
}

void SimBus::LeaveBusLocked(SimSlot& slot, unsigned ms, Clock::time_point now) {
    slot.FAbsentUntil = ms == kLeaveForever ? Clock::time_point::max() : now + std::chrono::milliseconds(ms);
    if (!slot.FModule->Config().stablePath)
        slot.FNode = FNextNode++;
    DetachHandles(slot);
}

void SimBus::DetachHandles(SimSlot& slot) {
    for (SimHandle* handle : slot.FHandles) {
        handle->FDetached = true;
        handle->FQueue.clear();
    }
    FChanged.notify_all();
}

} // namespace zadirsim
