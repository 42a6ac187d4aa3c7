#include "PresenceRig.h"

#include "app/ZadirStyle.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace rig {

const Versions kDatabase = {"B001.03.000", "C001.02.004", "D001.01.000",
                            "X002.00.001", "P001.00.002", "W001.00.001"};

namespace {

// A version read takes the attach's countdown of 5 s and the commands of the read.
constexpr int kReadTimeoutMs = 15000;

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
    if (!Module[tgBundle].isEmpty()) {
        std::vector<uint8_t> bundle = Field(Module[tgBundle], 16);
        bundle.insert(bundle.begin(), 13); // short version
        zadirsim::WriteMemory(Id, zadirsim::Memory::Controller, zadirsim::kVersionBlockAddress + 0x2F,
                              bundle);
    }
    if (!Module[tgController].isEmpty())
        WriteEntry(Id, 0x40, Module[tgController], "ZadirPic");
    if (!Module[tgDsp].isEmpty())
        WriteEntry(Id, 0x80, Module[tgDsp], "ZadirDsp");
    if (!Module[tgXmos].isEmpty())
        WriteEntry(Id, 0xC0, Module[tgXmos], "ZadirXmos");
    if (!Module[tgPwmDacController].isEmpty())
        WriteBoardText(Id, 0x1E1A0, Module[tgPwmDacController]);
    if (!Module[tgPwmDacDsp].isEmpty())
        WriteBoardText(Id, 0x1E1C0, Module[tgPwmDacDsp]);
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
    text += "CurrentHelpVersion=1\n";
    auto notes = [&text](const QString& Title, const QStringList& Lines) {
        if (!Title.isEmpty())
            text += "InfoTitle=" + Title + "\n";
        if (!Lines.isEmpty()) {
            text += QString("InfoLines=%1\n").arg(Lines.size());
            for (int i = 0; i < Lines.size(); ++i)
                text += QString("Info%1=%2\n").arg(i + 1).arg(Lines[i]);
        }
    };
    for (const TTargetInfo& Info : Targets) {
        const QString& version = File.versions[Info.Target];
        text += QString("\n[%1]\n").arg(QLatin1String(Info.Section));
        if (Info.Target == tgBundle) {
            if (!version.isEmpty())
                text += "Version=" + version + "\nShortVersion=13\n";
            notes(File.infoTitle, File.infoLines);
            continue;
        }
        if (!version.isEmpty())
            text += "Version=" + version + "\nFilenamePrefix=Zadir\n";
        if (Info.Target == tgController)
            notes(File.controllerInfoTitle, {});
    }
    return text;
}

QString DatabaseFolder(const QString& ModelFolder) {
    return DataFolder() + ModelFolder;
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

QString ProgramLogText() {
    return QString::fromUtf8(ReadFile(DataFolder() + "vendrellog.txt"));
}

std::unique_ptr<TfrmMain> StartWindow(const QStringList& Params) {
    auto window = std::make_unique<TfrmMain>(Params);
    window->show();
    return window;
}

int CountLines(const QWidget& Window, const QString& Line) {
    return int(LogLines(Window).count(Line));
}

int Reads(const QWidget& Window) {
    const QStringList lines = LogLines(Window);
    return int(std::count_if(lines.begin(), lines.end(), [](const QString& Line) {
        return Line == kReadHeader || Line.startsWith(kReadFailed);
    }));
}

bool WaitForReads(const QWidget& Window, int Count) {
    return QTest::qWaitFor([&] { return Reads(Window) >= Count; }, kReadTimeoutMs);
}

QLabel* DeviceLabel(const QWidget& Window, TTarget Target) {
    return Control<QLabel>(Window, TargetInfo(Target).DeviceLabel);
}

QLabel* DatabaseLabel(const QWidget& Window, TTarget Target) {
    return Control<QLabel>(Window, TargetInfo(Target).DatabaseLabel);
}

QList<QLabel*> DeviceLabels(const QWidget& Window) {
    QList<QLabel*> labels;
    for (const TTargetInfo& Info : Targets)
        labels << DeviceLabel(Window, Info.Target);
    return labels;
}

QList<QLabel*> DatabaseLabels(const QWidget& Window) {
    QList<QLabel*> labels;
    for (const TTargetInfo& Info : Targets)
        labels << DatabaseLabel(Window, Info.Target);
    return labels;
}

QList<QLabel*> PwmDacLabels(const QWidget& Window) {
    QList<QLabel*> labels;
    for (const TTargetInfo& Info : Targets) {
        if (!Info.PwmDac)
            continue;
        for (const char* name :
             {Info.DeviceCaptionLabel, Info.DeviceLabel, Info.DatabaseCaptionLabel, Info.DatabaseLabel})
            labels << Control<QLabel>(Window, name);
    }
    return labels;
}

QCheckBox* InstallBox(const QWidget& Window, TTarget Target) {
    return Control<QCheckBox>(Window, TargetInfo(Target).InstallBox);
}

QList<QCheckBox*> InstallBoxes(const QWidget& Window) {
    QList<QCheckBox*> boxes;
    for (TTarget Target : ImageTargets)
        boxes << InstallBox(Window, Target);
    return boxes;
}

QRgb ColourOf(const QWidget& Widget) {
    return TextColor(Widget).rgba();
}

} // namespace rig
