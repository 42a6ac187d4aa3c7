// One memory of the simulated hardware: its bytes and the addresses whose read-back is faulty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace zadirsim {

class SimMemory {
public:
    SimMemory(size_t size, uint8_t fill);

    size_t Size() const { return FBytes.size(); }
    bool Contains(uint32_t address) const { return address < FBytes.size(); }

    // Flash programming can only clear bits: a byte written twice without an erase keeps the zeros of both.
    void Program(uint32_t address, uint8_t value);
    void Overwrite(uint32_t address, uint8_t value);
    void Fill(uint32_t address, size_t length, uint8_t value);

    // What the firmware reads: the stored byte, inverted where a fault was injected; 0 outside the memory.
    uint8_t ReadBack(uint32_t address) const;
    // The stored bytes that lie inside the memory, without faults.
    std::vector<uint8_t> Peek(uint32_t address, size_t length) const;
    void Corrupt(uint32_t address) { FCorrupt.insert(address); }

private:
    std::vector<uint8_t> FBytes;
    std::set<uint32_t> FCorrupt;
};

} // namespace zadirsim
