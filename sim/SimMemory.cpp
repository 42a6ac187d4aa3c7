/*
 * Models a memory as a byte vector plus a set of faulty addresses. Writes and Peek work on the
 * stored bytes, and faults show up only in ReadBack, so they never alter what is stored. Accesses
 * beyond the end are cut off or ignored, not reported.
 */
#include "sim/SimMemory.h"

#include <algorithm>

namespace zadirsim {

SimMemory::SimMemory(size_t Size, uint8_t Fill) : FBytes(Size, Fill) {}

void SimMemory::Program(uint32_t Address, uint8_t Value) {
    if (Contains(Address))
        FBytes[Address] &= Value;
}

void SimMemory::Overwrite(uint32_t Address, uint8_t Value) {
    if (Contains(Address))
        FBytes[Address] = Value;
}

// Contains is tested first, so the subtraction cannot wrap. With 0x100 bytes, Address 0xF0 and
// Length 0x20 give 0x10.
size_t SimMemory::Inside(uint32_t Address, size_t Length) const {
    return Contains(Address) ? std::min(Length, FBytes.size() - Address) : 0;
}

void SimMemory::Fill(uint32_t Address, size_t Length, uint8_t Value) {
    if (const size_t Count = Inside(Address, Length))
        std::fill_n(FBytes.begin() + Address, Count, Value);
}

void SimMemory::ReadBack(uint32_t Address, uint8_t* Out, size_t Count) const {
    const size_t Stored = Inside(Address, Count);
    for (size_t I = 0; I < Stored; ++I) {
        const uint8_t Value = FBytes[Address + I];
        Out[I] =
            FCorrupt.count(Address + static_cast<uint32_t>(I)) != 0 ? static_cast<uint8_t>(~Value) : Value;
    }
    // Out is always filled to Count, even when nothing was stored there.
    std::fill_n(Out + Stored, Count - Stored, 0);
}

uint8_t SimMemory::ReadBack(uint32_t Address) const {
    uint8_t Value = 0;
    ReadBack(Address, &Value, 1);
    return Value;
}

std::vector<uint8_t> SimMemory::Peek(uint32_t Address, size_t Length) const {
    const size_t Count = Inside(Address, Length);
    if (Count == 0)
        return {};
    return std::vector<uint8_t>(FBytes.begin() + Address, FBytes.begin() + Address + Count);
}

} // namespace zadirsim
