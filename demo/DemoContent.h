// What the demo's update server offers and what its simulated module carries: one older
// firmware set on the module, one newer set on the server, for each of the two product models.
#pragma once

#include "sim/SimControl.h"

#include <QByteArray>
#include <QString>

#include <vector>

enum class TDemoModel { Pelvar, Durnic };

// One firmware target: its database section, the version the module carries and the one the
// server offers, and where its image lies in the target's memory.
struct TDemoTarget {
    const char* Section;
    const char* Prefix;
    const char* ModuleVersion;
    const char* ServerVersion;
    zadirsim::Memory Memory;
    uint32_t Address;
    int Size;
    int RecordLength;
    bool OnPwmDacBoard;
};

// The five targets in database order: controller, DSP, XMOS, PWM DAC controller, PWM DAC DSP.
const std::vector<TDemoTarget>& DemoTargets();
// The bundle versions of module and server.
const char* DemoModuleBundle();
const char* DemoServerBundle();

// The serial number of the demo module of that model.
std::wstring DemoSerial(TDemoModel Model);
// The folder of a model below the server's base address and below the documents' "Vendrel".
QString DemoModelFolder(TDemoModel Model);

// The bytes of a target's image (the server's version), and the image as an Intel HEX file.
QByteArray DemoImageData(const TDemoTarget& Target);
QString DemoImageFileName(const TDemoTarget& Target);
QByteArray DemoHexImage(const TDemoTarget& Target);
// Data as Intel HEX records of RecordLength bytes from Address, with extended linear address
// records where the upper 16 bits change, ending with the end-of-file record.
QByteArray IntelHex(uint32_t Address, const QByteArray& Data, int RecordLength);

// The server's update database of the model, and a small help document.
QByteArray DemoRemoteDatabase(TDemoModel Model);
QByteArray DemoHelpDocument();

// Writes the server content of both models below Root; returns what went wrong, or nothing.
QString WriteDemoServerContent(const QString& Root);

// The model that --durnic or --pelvar among the program's arguments asks for (Pelvar when neither
// does); Rest gets the other arguments, the program's name first, and a null pointer after them.
TDemoModel TakeDemoModelArgument(int argc, char** argv, std::vector<char*>& Rest);

// Plugs the demo module of the model, programmed with the older firmware set and running its
// application.
zadirsim::ModuleId PlugDemoModule(TDemoModel Model);
