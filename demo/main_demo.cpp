// The updater with a simulated module plugged in, for trying it out without hardware.
#include "app/VendrelZadIr.h"
#include "sim/SimControl.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A version block entry: the version text in 16 bytes, then, when given, the file-name prefix in 32.
Bytes Entry(const std::string& version, const std::string& prefix = std::string()) {
    Bytes entry(prefix.empty() ? 16 : 48, 0);
    std::copy(version.begin(), version.end(), entry.begin());
    std::copy(prefix.begin(), prefix.end(), entry.begin() + 16);
    return entry;
}

// A PWM DAC version text: one character in every other byte.
Bytes BoardText(const std::string& version) {
    Bytes block(32, 0);
    for (size_t k = 0; k < version.size() && k < 16; ++k)
        block[2 * k] = static_cast<uint8_t>(version[k]);
    return block;
}

Bytes Pattern(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A fully programmed module of the model with the PWM DAC board: signed application, images in
// the external flash and a version for every target.
void ProgramDemoModule(zadirsim::ModuleId id) {
    using zadirsim::Memory;
    Bytes application = Pattern(0x3000, 0x21);
    application[6] = 0x0D; // the signature the bootloader leaves in the first page
    application[7] = 0x60;
    zadirsim::WriteMemory(id, Memory::Controller, 0x1000, application);
    zadirsim::WriteMemory(id, Memory::ExternalFlash, 0x00000, Pattern(0x8000, 0x05));
    zadirsim::WriteMemory(id, Memory::ExternalFlash, 0x10000, Pattern(0x20000, 0x4B));

    const uint32_t block = zadirsim::kVersionBlockAddress;
    Bytes bundle = Entry("B001.03.000");
    bundle.insert(bundle.begin(), 13); // the bundle's short version
    zadirsim::WriteMemory(id, Memory::Controller, block + 0x2F, bundle);
    zadirsim::WriteMemory(id, Memory::Controller, block + 0x40, Entry("C001.02.003", "ZadirPic"));
    zadirsim::WriteMemory(id, Memory::Controller, block + 0x80, Entry("D001.01.000", "ZadirDsp"));
    zadirsim::WriteMemory(id, Memory::Controller, block + 0xC0, Entry("X002.00.001", "ZadirXmos"));

    zadirsim::WriteMemory(id, Memory::BoardController, 0, Pattern(0x4000, 0x33));
    zadirsim::WriteMemory(id, Memory::BoardDsp, 0, Pattern(0x4000, 0x66));
    zadirsim::WriteMemory(id, Memory::BoardController, 0x1E1A0, BoardText("P001.00.002"));
    zadirsim::WriteMemory(id, Memory::BoardController, 0x1E1C0, BoardText("W001.00.001"));
}

// The update database the demo offers for its model: newer controller and PWM DAC controller firmware,
// everything else as the module carries it, so those two targets are proposed.
const char kDemoDatabase[] = R"([PROGRAMMER]
CurrentHelpVersion=0

[ZADIR_UPDATE]
Version=B001.03.000
ShortVersion=13
InfoTitle=Update bundle 1.3
InfoLines=2
Info1=Controller 1.02.004: faster lock to 192 kHz streams
Info2=PWM DAC controller 1.00.003: quieter mute

[PIC_FIRMWARE]
Version=C001.02.004
FilenamePrefix=ZadirPic

[DSP_FIRMWARE]
Version=D001.01.000
FilenamePrefix=ZadirDsp

[XMOS_FIRMWARE]
Version=X002.00.001
FilenamePrefix=ZadirXmos

[PWMDAC_PIC_FIRMWARE]
Version=P001.00.003
FilenamePrefix=PwmDacPic

[PWMDAC_DSP_FIRMWARE]
Version=W001.00.001
FilenamePrefix=PwmDacDsp
)";

bool WriteWholeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The demo keeps its log and database in a documents folder of its own, so it never touches the
// user's: the window finds its documents folder through the XDG user-dirs file, which is pointed there.
// The database is written anew on every start, so each run begins alike.
void UseDemoDocuments() {
    const QString base =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/VendrelZadIrDemo";
    const QString config = base + "/config";
    const QString documents = base + "/Documents";
    const QString database = documents + "/Vendrel/Durnic/ZadIr";
    if (!QDir().mkpath(config) || !QDir().mkpath(database) ||
        !WriteWholeFile(config + "/user-dirs.dirs",
                        "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents) + "\"\n") ||
        !WriteWholeFile(database + "/vendreldigin.vdl", kDemoDatabase)) {
        qWarning("The demo cannot prepare %s; it runs on the user's documents folder.", qPrintable(base));
        return;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
}

} // namespace

int main(int argc, char** argv) {
    UseDemoDocuments();
    zadirsim::ModuleConfig module;
    module.product = L"Vendrel ZADIR";
    module.serial = L"ZD120042"; // a '2' as 4th character: the model with the PWM DAC board
    ProgramDemoModule(zadirsim::Plug(module));
    return VendrelZadIr(argc, argv);
}
