// The byte buffers that the USB link and the command driver hand around.
#pragma once

#include <cstdint>
#include <vector>

// One input report as the link received it.
using TKvoUsbDataBuffer = std::vector<uint8_t>;
// The operand bytes of a command or an answer.
using TOperandArray = std::vector<uint8_t>;
