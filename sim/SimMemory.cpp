#include "sim/SimMemory.h"

#include <algorithm>

namespace zadirsim {

SimMemory::SimMemory(size_t size, uint8_t fill) : FBytes(size, fill) {}

void SimMemory::Program(uint32_t address, uint8_t value) {
    if (Contains(address))
        FBytes[address] &= value;
}

void SimMemory::Overwrite(uint32_t address, uint8_t value) {
    if (Contains(address))
        FBytes[address] = value;
}

void SimMemory::Fill(uint32_t address, size_t length, uint8_t value) {
    if (!Contains(address))
        return;
    const size_t count = std::min(length, FBytes.size() - address);
    std::fill_n(FBytes.begin() + address, count, value);
}

uint8_t SimMemory::ReadBack(uint32_t address) const {
    if (!Contains(address))
        return 0;
    const uint8_t value = FBytes[address];
    return FCorrupt.count(address) != 0 ? static_cast<uint8_t>(~value) : value;
}

std::vector<uint8_t> SimMemory::Peek(uint32_t address, size_t length) const {
    if (!Contains(address))
        return {};
    const size_t count = std::min(length, FBytes.size() - address);
    return std::vector<uint8_t>(FBytes.begin() + address, FBytes.begin() + address + count);
}

} // namespace zadirsim
