// One memory of the simulated hardware: its bytes and the addresses whose read-back is faulty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace zadirsim {

class SimMemory {
public:
    SimMemory(size_t Size, uint8_t Fill);

    size_t Size() const { return FBytes.size(); }
    bool Contains(uint32_t Address) const { return Address < FBytes.size(); }

    // Flash programming can only clear bits: a byte written twice without an erase keeps the zeros of both.
    void Program(uint32_t Address, uint8_t Value);
    void Overwrite(uint32_t Address, uint8_t Value);
    void Fill(uint32_t Address, size_t Length, uint8_t Value);

    // What the firmware reads from Count bytes at Address on, into Out: the stored bytes, each
    // inverted where a fault was injected; 0 outside the memory.
    void ReadBack(uint32_t Address, uint8_t* Out, size_t Count) const;
    uint8_t ReadBack(uint32_t Address) const;
    // The stored bytes that lie inside the memory, without faults.
    std::vector<uint8_t> Peek(uint32_t Address, size_t Length) const;
    void Corrupt(uint32_t Address) { FCorrupt.insert(Address); }

private:
    // How many of the Length bytes from Address on lie inside the memory.
    size_t Inside(uint32_t Address, size_t Length) const;

    std::vector<uint8_t> FBytes;
    std::set<uint32_t> FCorrupt;
};

} // namespace zadirsim
