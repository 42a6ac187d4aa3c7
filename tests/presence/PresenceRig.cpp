#include "PresenceRig.h"

#include "app/ZadirStyle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStandardPaths>

#include <vector>

namespace rig {

const Versions kDatabase = {"B001.03.000", "C001.02.004", "D001.01.000",
                            "X002.00.001", "P001.00.002", "W001.00.001"};

namespace {

std::vector<uint8_t> Field(const QString& Text, size_t Size) {
    std::vector<uint8_t> bytes(Size, 0);
    const QByteArray latin = Text.toLatin1();
    std::copy_n(latin.begin(), std::min<size_t>(size_t(latin.size()), Size), bytes.begin());
    return bytes;
}

void WriteEntry(zadirsim::ModuleId Id, uint32_t Offset, const QString& Version, const QString& Prefix) {
    std::vector<uint8_t> entry = Field(Version, 16);
    const std::vector<uint8_t> prefix = Field(Prefix, 32);
    entry.insert(entry.end(), prefix.begin(), prefix.end());
    zadirsim::WriteMemory(Id, zadirsim::Memory::Controller, zadirsim::kVersionBlockAddress + Offset, entry);
}

// The board keeps one character in every other byte.
void WriteBoardText(zadirsim::ModuleId Id, uint32_t Address, const QString& Version) {
    std::vector<uint8_t> block(32, 0);
    const QByteArray latin = Version.toLatin1();
    for (int k = 0; k < latin.size() && k < 16; ++k)
        block[size_t(2 * k)] = uint8_t(latin[k]);
    zadirsim::WriteMemory(Id, zadirsim::Memory::BoardController, Address, block);
}

} // namespace

void WriteVersions(zadirsim::ModuleId Id, const Versions& Module) {
    if (!Module[Bundle].isEmpty()) {
        std::vector<uint8_t> bundle = Field(Module[Bundle], 16);
        bundle.insert(bundle.begin(), 13); // short version
        zadirsim::WriteMemory(Id, zadirsim::Memory::Controller, zadirsim::kVersionBlockAddress + 0x2F,
                              bundle);
    }
    if (!Module[Controller].isEmpty())
        WriteEntry(Id, 0x40, Module[Controller], "ZadirPic");
    if (!Module[Dsp].isEmpty())
        WriteEntry(Id, 0x80, Module[Dsp], "ZadirDsp");
    if (!Module[Xmos].isEmpty())
        WriteEntry(Id, 0xC0, Module[Xmos], "ZadirXmos");
    if (!Module[PwmController].isEmpty())
        WriteBoardText(Id, 0x1E1A0, Module[PwmController]);
    if (!Module[PwmDsp].isEmpty())
        WriteBoardText(Id, 0x1E1C0, Module[PwmDsp]);
}

zadirsim::ModuleId PlugModule(const zadirsim::ModuleConfig& Config, const Versions& Module) {
    const zadirsim::ModuleId id = zadirsim::Plug(Config);
    WriteVersions(id, Module);
    return id;
}

QString DatabaseText(const DatabaseFile& File) {
    QString text = "[PROGRAMMER]\n";
    if (!File.programmerVersion.isEmpty())
        text += "Version=" + File.programmerVersion + "\n";
    text += "CurrentHelpVersion=1\n\n[ZADIR_UPDATE]\n";
    if (!File.versions[Bundle].isEmpty())
        text += "Version=" + File.versions[Bundle] + "\nShortVersion=13\n";
    auto notes = [&text](const QString& Title, const QStringList& Lines) {
        if (!Title.isEmpty())
            text += "InfoTitle=" + Title + "\n";
        if (!Lines.isEmpty()) {
            text += QString("InfoLines=%1\n").arg(Lines.size());
            for (int i = 0; i < Lines.size(); ++i)
                text += QString("Info%1=%2\n").arg(i + 1).arg(Lines[i]);
        }
    };
    notes(File.infoTitle, File.infoLines);
    const char* sections[] = {"PIC_FIRMWARE", "DSP_FIRMWARE", "XMOS_FIRMWARE", "PWMDAC_PIC_FIRMWARE",
                              "PWMDAC_DSP_FIRMWARE"};
    for (int t = Controller; t < TargetCount; ++t) {
        text += QString("\n[%1]\n").arg(sections[t - Controller]);
        if (!File.versions[size_t(t)].isEmpty())
            text += "Version=" + File.versions[size_t(t)] + "\nFilenamePrefix=Zadir\n";
        if (t == Controller)
            notes(File.controllerInfoTitle, {});
    }
    return text;
}

QString DatabaseFolder(const QString& ModelFolder) {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/" + ModelFolder;
}

void RemoveLocalDatabase(const QString& ModelFolder) {
    const QString path = DatabaseFolder(ModelFolder) + "vendreldigin.vdl";
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void WriteLocalDatabase(const QString& ModelFolder, const DatabaseFile& File) {
    RemoveLocalDatabase(ModelFolder);
    const QString path = DatabaseFolder(ModelFolder) + "vendreldigin.vdl";
    if (!WriteFile(path, DatabaseText(File).toLatin1()))
        qFatal("cannot write %s", qPrintable(path));
}

void BlockLocalDatabase(const QString& ModelFolder) {
    RemoveLocalDatabase(ModelFolder);
    QDir().mkpath(DatabaseFolder(ModelFolder) + "vendreldigin.vdl");
}

std::unique_ptr<TfrmMain> StartWindow(const QStringList& Params) {
    auto window = std::make_unique<TfrmMain>(Params);
    window->show();
    return window;
}

int CountLines(const TfrmMain& Window, const QString& Line) {
    return int(LogLines(Window).count(Line));
}

QRgb ColourOf(const QWidget& Widget) {
    return TextColor(Widget).rgba();
}

} // namespace rig
