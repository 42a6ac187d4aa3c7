// Shared start of the window tests: a private home folder (so the documents
// folder, the log and the database are the test's own), the program log and
// the simulated bus, whose protocol violations fail the run.
#pragma once

#include "ProtocolViolationCheck.h"
#include "app/ZadirStyle.h"
#include "log/KvoLog.h"
#include "sim/SimControl.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <hidapi.h>

#define ZADIR_WINDOW_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv) {                                                                        \
        QTemporaryDir home;                                                                                  \
        qputenv("HOME", home.path().toUtf8());                                                               \
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());                                     \
        qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toUtf8());                                 \
        /* No test reaches a real update server: a closed local port unless the test starts its own. */      \
        if (qEnvironmentVariableIsEmpty("VENDREL_UPDATE_URL"))                                               \
            qputenv("VENDREL_UPDATE_URL", "https://127.0.0.1:9/");                                           \
        hid_init();                                                                                          \
        TProgramLogScope programLog;                                                                         \
        int result = 0;                                                                                      \
        {                                                                                                    \
            QApplication app(argc, argv);                                                                    \
            ApplyZadirStyle(app);                                                                            \
            TestClass test;                                                                                  \
            result = QTest::qExec(&test, argc, argv);                                                        \
        }                                                                                                    \
        zadirsim::Reset();                                                                                   \
        hid_exit();                                                                                          \
        return FailOnProtocolViolations(result);                                                             \
    }
