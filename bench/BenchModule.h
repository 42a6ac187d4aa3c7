// The module and the local database that the window's benchmarks start from: a database that
// offers one version of every record, written with its images to the model's folder (the server
// stays unreachable), and a simulated module running its application with the versions given.
#pragma once

#include "bench/BenchRun.h"
#include "bench/WindowRun.h"
#include "sim/SimControl.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <string>
#include <vector>

// What the database offers: every record, each image under its prefix and version.
inline const char* const kBenchDatabase = R"([PROGRAMMER]
Version=2.017
CurrentHelpVersion=0
[ZADIR_UPDATE]
Version=B001.04.000
ShortVersion=14
InfoTitle=Bundle 1.4
InfoLines=1
Info1=Everything new
[PIC_FIRMWARE]
Version=C001.02.004
FilenamePrefix=Zadir Pic
[DSP_FIRMWARE]
Version=D001.01.001
FilenamePrefix=ZadirDsp
[XMOS_FIRMWARE]
Version=X002.00.002
FilenamePrefix=ZadirXmos
[PWMDAC_PIC_FIRMWARE]
Version=P001.00.003
FilenamePrefix=PwmPic
[PWMDAC_DSP_FIRMWARE]
Version=W001.00.002
FilenamePrefix=PwmDsp
)";

// An image of the database: its file name, where its bytes lie, and the seed of its bytes.
struct TBenchImage {
    const char* FileName;
    uint32_t Base;
    uint32_t Size;
    uint32_t Seed;
};

// The database and Images in the local folder of Model ("Pelvar", "Durnic").
inline bool WriteBenchDatabase(const QString& Model, const std::vector<TBenchImage>& Images) {
    const QString Folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/" + Model + "/ZadIr/";
    if (!QDir().mkpath(Folder))
        return false;
    QFile File(Folder + "vendreldigin.vdl");
    if (!File.open(QIODevice::WriteOnly) || File.write(kBenchDatabase) < 0)
        return false;
    File.close();
    for (const TBenchImage& Image : Images)
        if (!WriteBenchImage(Folder + Image.FileName, Image.Base, Image.Size, Image.Seed))
            return false;
    return true;
}

// A version entry of the module's version block: the version text, then the image's file name prefix.
inline std::vector<uint8_t> VersionEntry(const std::string& Version, const std::string& Prefix) {
    std::vector<uint8_t> Block(48, 0);
    std::copy(Version.begin(), Version.end(), Block.begin());
    std::copy(Prefix.begin(), Prefix.end(), Block.begin() + 16);
    return Block;
}

// The versions a module carries; the database offers B001.04.000, C001.02.004, D001.01.001,
// X002.00.002, P001.00.003 and W001.00.002.
struct TModuleVersions {
    std::string Bundle, Controller, Dsp, Xmos, PwmDacController, PwmDacDsp;
};

// A module of the serial's model running its application, with Versions in its version block and,
// behind a Durnic module, on its board; it answers after kBenchAnswerLatencyMs.
inline zadirsim::ModuleId PlugBenchModule(const std::wstring& Serial, const TModuleVersions& Versions) {
    using zadirsim::Memory;
    zadirsim::ModuleConfig Config;
    Config.serial = Serial;
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    std::vector<uint8_t> Application(0x3000, 0x5A);
    Application[6] = 0x0D;
    Application[7] = 0x60;
    zadirsim::WriteMemory(Id, Memory::Controller, 0x1000, Application);
    const uint32_t Block = zadirsim::kVersionBlockAddress;
    std::vector<uint8_t> Bundle(17, 0);
    Bundle[0] = 13;
    std::copy(Versions.Bundle.begin(), Versions.Bundle.end(), Bundle.begin() + 1);
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x2F, Bundle);
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x40,
                          VersionEntry(Versions.Controller, "Zadir Pic"));
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x80, VersionEntry(Versions.Dsp, "ZadirDsp"));
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0xC0, VersionEntry(Versions.Xmos, "ZadirXmos"));
    // The board keeps its version texts one character in every second byte.
    const auto BoardText = [](const std::string& Version) {
        std::vector<uint8_t> Text(32, 0);
        for (size_t K = 0; K < Version.size() && K < 16; ++K)
            Text[2 * K] = uint8_t(Version[K]);
        return Text;
    };
    if (!Versions.PwmDacController.empty())
        zadirsim::WriteMemory(Id, Memory::BoardController, 0x1E1A0, BoardText(Versions.PwmDacController));
    if (!Versions.PwmDacDsp.empty())
        zadirsim::WriteMemory(Id, Memory::BoardController, 0x1E1C0, BoardText(Versions.PwmDacDsp));
    zadirsim::SetAnswerLatencyMs(Id, kBenchAnswerLatencyMs);
    return Id;
}
