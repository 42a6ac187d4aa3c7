// Shared start of the window tests: a scratch home (so the documents folder, the log and the
// database are the test's own), the program log and the simulated bus, whose protocol violations
// fail the run.
#pragma once

#include "ProtocolViolationCheck.h"
#include "SimulatedProgram.h"
#include "app/ZadirStyle.h"

#include <QApplication>
#include <QtTest>

#define ZADIR_WINDOW_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv) {                                                                        \
        TSimulatedProgram Program;                                                                           \
        int Result = 0;                                                                                      \
        /* Checked once the test and the application are gone: their ends talk to the module too. */         \
        {                                                                                                    \
            QApplication App(argc, argv);                                                                    \
            ApplyZadirStyle(App);                                                                            \
            TestClass Test;                                                                                  \
            Result = QTest::qExec(&Test, argc, argv);                                                        \
        }                                                                                                    \
        return FailOnProtocolViolations(Result);                                                             \
    }
