// The updater with a simulated module plugged in, for trying it out without hardware.
#include "app/VendrelZadIr.h"
#include "sim/SimControl.h"

int main(int argc, char** argv) {
    zadirsim::ModuleConfig module;
    module.product = L"Vendrel ZADIR";
    module.serial = L"ZD1A0042";
    zadirsim::Plug(module);
    return VendrelZadIr(argc, argv);
}
