// The process-wide list behind zadirsim::ProtocolViolations: the models add to it under the bus
// lock, so it has a lock of its own and never calls back into the bus.
#pragma once

#include <string>

namespace zadirsim {

void RecordProtocolViolation(const std::string& Text);

} // namespace zadirsim
