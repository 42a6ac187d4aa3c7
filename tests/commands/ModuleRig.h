// A command driver attached to one simulated module, for tests that send device commands.
#pragma once

#include "device/KorvoDriver.h"
#include "sim/SimControl.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

class TModuleRig {
public:
    ~TModuleRig() { Release(); }

    // Plugs a module and waits until the driver has it.
    bool Attach(const zadirsim::ModuleConfig& config) {
        Release();
        FId = zadirsim::Plug(config);
        FDriver = std::make_unique<TKorvoUSBDriver>();
        FDriver->Open(zadirsim::kVendorId, zadirsim::kProductId, QString());
        return WaitAttached(true, 3000);
    }

    // Waits until the driver's attached flag reads `attached`; false when it did not within ms.
    bool WaitAttached(bool attached, int ms) {
        QElapsedTimer Waited;
        Waited.start();
        while (FDriver->DeviceAttached() != attached && Waited.elapsed() < ms)
            QTest::qWait(5);
        return FDriver->DeviceAttached() == attached;
    }

    void Release() {
        FDriver.reset();
        zadirsim::Reset();
    }

    TKorvoUSBDriver& Driver() { return *FDriver; }
    zadirsim::ModuleId Id() const { return FId; }

private:
    std::unique_ptr<TKorvoUSBDriver> FDriver;
    zadirsim::ModuleId FId = 0;
};
