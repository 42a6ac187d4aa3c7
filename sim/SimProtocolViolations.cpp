/*
 * Collects violation texts in one list for the whole process, with each access under the same
 * mutex.
 */
#include "sim/SimProtocolViolations.h"

#include "sim/SimControl.h"

#include <mutex>

namespace zadirsim {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_violations;

} // namespace

void RecordProtocolViolation(const std::string& Text) {
    std::lock_guard<std::mutex> Lock(g_mutex);
    g_violations.push_back(Text);
}

std::vector<std::string> ProtocolViolations() {
    std::lock_guard<std::mutex> Lock(g_mutex);
    // The copy is made before the lock is released, so callers can walk it while others record.
    return g_violations;
}

void ClearProtocolViolations() {
    std::lock_guard<std::mutex> Lock(g_mutex);
    g_violations.clear();
}

} // namespace zadirsim
