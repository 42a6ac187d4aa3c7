// What the window tests of presence and version display share: simulated
// modules with written version blocks, database files in the test's documents
// folder, and readers of the window's state.
#pragma once

#include "TestFiles.h"

#include "app/MainForm.h"
#include "sim/SimControl.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace rig {

// The six targets in display order.
enum Target { Bundle, Controller, Dsp, Xmos, PwmController, PwmDsp, TargetCount };
// One version text per target; an empty text leaves that entry erased.
using Versions = std::array<QString, TargetCount>;

// What the database of the table tests offers.
extern const Versions kDatabase;

constexpr QRgb kOrange = 0xFFFFA500;
constexpr QRgb kLimeGreen = 0xFF32CD32;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Serial numbers of the two models.
inline const std::wstring kPelvarSerial = L"ZD1A0001";
inline const std::wstring kDurnicSerial = L"ZD12A001";

// Writes the version block (bundle, controller, DSP, XMOS) and the PWM DAC board's two version texts.
void WriteVersions(zadirsim::ModuleId Id, const Versions& Module);
zadirsim::ModuleId PlugModule(const zadirsim::ModuleConfig& Config, const Versions& Module);

struct DatabaseFile {
    Versions versions = kDatabase;
    QString programmerVersion; // empty: no "PROGRAMMER" "Version" key
    QString infoTitle;         // release notes of the bundle
    QStringList infoLines;
    QString controllerInfoTitle; // release notes of the controller entry
};
QString DatabaseText(const DatabaseFile& File);
// "(documents)/Vendrel/" followed by ModelFolder ("ZadIr/", "Pelvar/ZadIr/" or "Durnic/ZadIr/").
QString DatabaseFolder(const QString& ModelFolder);
void WriteLocalDatabase(const QString& ModelFolder, const DatabaseFile& File);
// A folder in place of the local database file: the database cannot be read.
void BlockLocalDatabase(const QString& ModelFolder);
void RemoveLocalDatabase(const QString& ModelFolder);

std::unique_ptr<TfrmMain> StartWindow(const QStringList& Params = {});
using ::LogLines;
using ::WriteFile;
int CountLines(const TfrmMain& Window, const QString& Line);
QRgb ColourOf(const QWidget& Widget);

} // namespace rig
