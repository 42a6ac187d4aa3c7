// The fastest a host can drive the module: plain hidapi calls on the benchmark's own thread, the
// same pause before each command as the program makes, a write, then a wait for the answer. No
// window, no events, no worker threads. Fed the very reports that the program sent (as the
// simulated module recorded them), it gives the time that any client needs for the same work, on
// this machine and in the same minute, against which the program's own time is measured.
#pragma once

#include "sim/SimControl.h"

#include <hidapi.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class TIdealClient {
public:
    using TReports = std::vector<std::vector<uint8_t>>;

    TIdealClient() : FDevice(hid_open(zadirsim::kVendorId, zadirsim::kProductId, nullptr)) {}
    ~TIdealClient() {
        if (FDevice)
            hid_close(FDevice);
    }
    TIdealClient(const TIdealClient&) = delete;
    TIdealClient& operator=(const TIdealClient&) = delete;

    bool Opened() const { return FDevice != nullptr; }

    // Sends Reports as they were written (report number first), each after a pause of PauseMs,
    // and waits for the answer of each that gets one. Returns the milliseconds it took, or a
    // negative number when the module stopped answering.
    double Replay(const TReports& Reports, unsigned PauseMs) {
        using Clock = std::chrono::steady_clock;
        const auto Start = Clock::now();
        unsigned char Answer[zadirsim::kReportSize + 1];
        for (const std::vector<uint8_t>& Report : Reports) {
            Pause(PauseMs);
            if (hid_write(FDevice, Report.data(), Report.size()) < 0)
                return -1;
            if (Unanswered(Report))
                continue;
            if (hid_read_timeout(FDevice, Answer, sizeof Answer, kAnswerTimeoutMs) <= 0)
                return -1;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
    }

    // A restart (reset, switch to the bootloader) is not answered.
    static bool RestartCode(uint8_t Code) { return Code == 0x08 || Code == 0x80; }
    static bool Unanswered(const std::vector<uint8_t>& Report) {
        return Report.size() > 1 && RestartCode(Report[1]);
    }

private:
    static constexpr int kAnswerTimeoutMs = 1000;

    // Asleep until just before the end, awake for the rest: a pause as exact as this machine allows.
    static void Pause(unsigned Ms) {
        if (Ms == 0)
            return;
        using Clock = std::chrono::steady_clock;
        const auto End = Clock::now() + std::chrono::milliseconds(Ms);
        std::this_thread::sleep_until(End - std::chrono::microseconds(150));
        while (Clock::now() < End)
            std::this_thread::yield();
    }

    hid_device* FDevice;
};
