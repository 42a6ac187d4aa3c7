// The end of every test program that links the simulated module: a run in which the host broke the
// module's protocol fails, even when each test passed, and names what it sent.
#pragma once

#include "sim/SimControl.h"

#include <cstdio>

// Returns the program's exit status: `result`, or 1 when it was 0 and a violation was recorded.
inline int FailOnProtocolViolations(int result) {
    const std::vector<std::string> Violations = zadirsim::ProtocolViolations();
    for (const std::string& Violation : Violations)
        std::fprintf(stderr, "FAIL! protocol violation: %s\n", Violation.c_str());
    return Violations.empty() || result != 0 ? result : 1;
}

// The first violation recorded so far, or an empty text: what a test that takes its own violations
// off the list names when it finds one there before it starts.
inline std::string FirstProtocolViolation() {
    const std::vector<std::string> Violations = zadirsim::ProtocolViolations();
    return Violations.empty() ? std::string() : Violations.front();
}

// QTEST_MAIN and QTEST_GUILESS_MAIN with that check at the end; AppClass: QApplication or QCoreApplication.
// The test file includes QtTest itself; this header stays usable in programs without it.
#define ZADIR_SIM_TEST_MAIN(TestObject, AppClass)                                                            \
    int main(int argc, char* argv[]) {                                                                       \
        AppClass app(argc, argv);                                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return FailOnProtocolViolations(QTest::qExec(&tc, argc, argv));                                      \
    }
