// What the window tests of presence and version display share: simulated
// modules with written version blocks, database files in the test's documents
// folder, and readers of what the window shows.
#pragma once

#include "TestFiles.h"
#include "WindowProbe.h"

#include "app/MainForm.h"
#include "firmware/Targets.h"
#include "sim/SimControl.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace rig {

// One version text per target, indexed by TTarget; an empty text leaves that entry erased.
using Versions = std::array<QString, TargetCount>;

// What the database of the table tests offers.
extern const Versions kDatabase;

constexpr QRgb kOrange = 0xFFFFA500;
constexpr QRgb kLimeGreen = 0xFF32CD32;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Serial numbers of the two models.
inline const std::wstring kPelvarSerial = L"ZD1A0001";
inline const std::wstring kDurnicSerial = L"ZD12A001";

// The log lines that start a version read's report, or tell its failure.
inline const QString kReadHeader = QStringLiteral("Firmware versions loaded:");
inline const QString kReadFailed = QStringLiteral("failed to read firmware versions: ");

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
// DataFolder() followed by ModelFolder ("ZadIr/", "Pelvar/ZadIr/" or "Durnic/ZadIr/").
QString DatabaseFolder(const QString& ModelFolder);
void WriteLocalDatabase(const QString& ModelFolder, const DatabaseFile& File);
// A folder in place of the local database file: the database cannot be read.
void BlockLocalDatabase(const QString& ModelFolder);
void RemoveLocalDatabase(const QString& ModelFolder);
// The program log file in the data folder, empty when it cannot be read.
QString ProgramLogText();

std::unique_ptr<TfrmMain> StartWindow(const QStringList& Params = {});

using ::DataFolder;
using ::LogLines;
int CountLines(const QWidget& Window, const QString& Line);
// Version reads so far, successful or not.
int Reads(const QWidget& Window);
// Waits until the window has made Count version reads; the first one follows an attach's countdown.
bool WaitForReads(const QWidget& Window, int Count);

// The rows of the version tables and the install boxes, found by the names the target table gives them.
QLabel* DeviceLabel(const QWidget& Window, TTarget Target);
QLabel* DatabaseLabel(const QWidget& Window, TTarget Target);
QList<QLabel*> DeviceLabels(const QWidget& Window);
QList<QLabel*> DatabaseLabels(const QWidget& Window);
// Both tables' caption and value labels of the PWM DAC board's rows.
QList<QLabel*> PwmDacLabels(const QWidget& Window);
QCheckBox* InstallBox(const QWidget& Window, TTarget Target);
// In the order of ImageTargets.
QList<QCheckBox*> InstallBoxes(const QWidget& Window);

QRgb ColourOf(const QWidget& Widget);

} // namespace rig
