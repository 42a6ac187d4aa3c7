/*
 * Sets up what the window tests start from and reads back what the window shows. A test picks
 * version texts, which go into a simulated module's memory through PlugModule and into a local
 * database file through WriteLocalDatabase, and the window then compares the two. Files must be in
 * place before the read that is meant to use them, and WaitForReads tells from the log when a read
 * is over. The label and box readers find widgets by the names in the target table, so they follow
 * that table.
 */
#include "PresenceRig.h"
#include "app/TargetWidgets.h"

#include "app/ZadirStyle.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace rig {

// The texts stand in the order of TTarget. The tests' kOlder and kNewer lie just below and above
// them, so a change here must keep that order.
const Versions kDatabase = {"B001.03.000", "C001.02.004", "D001.01.000",
                            "X002.00.001", "P001.00.002", "W001.00.001"};

namespace {

// A version read takes the attach's countdown of 5 s and the commands of the read.
constexpr int kReadTimeoutMs = 15000;

// Pads with zeros up to Size: "B001.03.000" in 16 bytes is 11 characters and 5 zeros. A longer
// text is cut at Size and then has no closing zero.
std::vector<uint8_t> Field(const QString& Text, size_t Size) {
    std::vector<uint8_t> Bytes(Size, 0);
    const QByteArray Latin = Text.toLatin1();
    std::copy_n(Latin.begin(), std::min<size_t>(size_t(Latin.size()), Size), Bytes.begin());
    return Bytes;
}

// An entry is 48 bytes, 16 of version and 32 of prefix. Entries start 0x40 apart, so one never
// reaches into the next.
void WriteEntry(zadirsim::ModuleId Id, uint32_t Offset, const QString& Version, const QString& Prefix) {
    std::vector<uint8_t> Entry = Field(Version, 16);
    const std::vector<uint8_t> PrefixBytes = Field(Prefix, 32);
    Entry.insert(Entry.end(), PrefixBytes.begin(), PrefixBytes.end());
    zadirsim::WriteMemory(Id, zadirsim::Memory::Controller, zadirsim::kVersionBlockAddress + Offset, Entry);
}

// The board keeps one character in every other byte.
void WriteBoardText(zadirsim::ModuleId Id, uint32_t Address, const QString& Version) {
    std::vector<uint8_t> Block(32, 0);
    const QByteArray Latin = Version.toLatin1();
    // The limit of 16 characters keeps the last index at 30, inside the 32-byte block.
    for (int K = 0; K < Latin.size() && K < 16; ++K)
        Block[size_t(2 * K)] = uint8_t(Latin[K]);
    zadirsim::WriteMemory(Id, zadirsim::Memory::BoardController, Address, Block);
}

} // namespace

void WriteVersions(zadirsim::ModuleId Id, const Versions& Module) {
    if (!Module[tgBundle].isEmpty()) {
        std::vector<uint8_t> Bundle = Field(Module[tgBundle], 16);
        // The number goes in front of the text, so the 17 bytes from 0x2F end at 0x3F, right
        // before the controller entry at 0x40.
        Bundle.insert(Bundle.begin(), 13); // short version
        zadirsim::WriteMemory(Id, zadirsim::Memory::Controller, zadirsim::kVersionBlockAddress + 0x2F,
                              Bundle);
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

// The versions can only be written once Plug has given the id, so the module is there for a moment
// without them.
zadirsim::ModuleId PlugModule(const zadirsim::ModuleConfig& Config, const Versions& Module) {
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);
    WriteVersions(Id, Module);
    return Id;
}

QString DatabaseText(const DatabaseFile& File) {
    QString Text = "[PROGRAMMER]\n";
    if (!File.programmerVersion.isEmpty())
        Text += "Version=" + File.programmerVersion + "\n";
    Text += "CurrentHelpVersion=1\n";
    // Appends to the section begun last, so it must be called before the next section header is
    // added.
    auto Notes = [&Text](const QString& Title, const QStringList& Lines) {
        if (!Title.isEmpty())
            Text += "InfoTitle=" + Title + "\n";
        if (!Lines.isEmpty()) {
            Text += QString("InfoLines=%1\n").arg(Lines.size());
            // Keys count from 1, and an empty line keeps its number as "Info2=". The number is
            // filled in first, so a percent sign in the line's text is not taken for a
            // placeholder.
            for (int I = 0; I < Lines.size(); ++I)
                Text += QString("Info%1=%2\n").arg(I + 1).arg(Lines[I]);
        }
    };
    for (const TTargetInfo& Info : Targets) {
        const QString& Version = File.versions[Info.Target];
        Text += QString("\n[%1]\n").arg(QLatin1String(Info.Section));
        if (Info.Target == tgBundle) {
            // The short version is the same 13 that WriteVersions puts in the module.
            if (!Version.isEmpty())
                Text += "Version=" + Version + "\nShortVersion=13\n";
            Notes(File.infoTitle, File.infoLines);
            continue;
        }
        if (!Version.isEmpty())
            Text += "Version=" + Version + "\nFilenamePrefix=Zadir\n";
        if (Info.Target == tgController)
            Notes(File.controllerInfoTitle, {});
    }
    return Text;
}

// The parts are simply joined, so ModelFolder needs its closing slash.
QString DatabaseFolder(const QString& ModelFolder) {
    return DataFolder() + ModelFolder;
}

void RemoveLocalDatabase(const QString& ModelFolder) {
    const QString Path = DatabaseFolder(ModelFolder) + "vendreldigin.vdl";
    // BlockLocalDatabase leaves a folder under the file's name, which QFile::remove would not
    // delete.
    if (QFileInfo(Path).isDir())
        QDir(Path).removeRecursively();
    else
        QFile::remove(Path);
}

void WriteLocalDatabase(const QString& ModelFolder, const DatabaseFile& File) {
    // Clears a blocking folder too, without which the file could not be created.
    RemoveLocalDatabase(ModelFolder);
    const QString Path = DatabaseFolder(ModelFolder) + "vendreldigin.vdl";
    if (!WriteFile(Path, DatabaseText(File).toLatin1()))
        qFatal("cannot write %s", qPrintable(Path));
}

void BlockLocalDatabase(const QString& ModelFolder) {
    RemoveLocalDatabase(ModelFolder);
    QDir().mkpath(DatabaseFolder(ModelFolder) + "vendreldigin.vdl");
}

QString ProgramLogText() {
    return QString::fromUtf8(ReadFile(DataFolder() + "vendrellog.txt"));
}

std::unique_ptr<TfrmMain> StartWindow(const QStringList& Params) {
    auto Window = std::make_unique<TfrmMain>(Params);
    Window->show();
    return Window;
}

int CountLines(const QWidget& Window, const QString& Line) {
    return int(LogLines(Window).count(Line));
}

// A successful read logs the header as a whole line; a failed one logs a line that goes on with
// the reason, hence the comparison by its start.
int Reads(const QWidget& Window) {
    const QStringList Lines = LogLines(Window);
    return int(std::count_if(Lines.begin(), Lines.end(), [](const QString& Line) {
        return Line == kReadHeader || Line.startsWith(kReadFailed);
    }));
}

bool WaitForReads(const QWidget& Window, int Count) {
    // Count is the total since the window started, not the number of further reads: after one
    // read, wait for 2. Events are handled meanwhile, so the window's countdown runs on; the
    // result is false after 15 s.
    return QTest::qWaitFor([&] { return Reads(Window) >= Count; }, kReadTimeoutMs);
}

QLabel* DeviceLabel(const QWidget& Window, TTarget Target) {
    return Control<QLabel>(Window, TargetWidgets(Target).DeviceLabel);
}

QLabel* DatabaseLabel(const QWidget& Window, TTarget Target) {
    return Control<QLabel>(Window, TargetWidgets(Target).DatabaseLabel);
}

// Tests index this list by TTarget, which works only while Targets lists its entries in that
// order. The same holds for DatabaseLabels.
QList<QLabel*> DeviceLabels(const QWidget& Window) {
    QList<QLabel*> Labels;
    for (const TTargetInfo& Info : Targets)
        Labels << DeviceLabel(Window, Info.Target);
    return Labels;
}

QList<QLabel*> DatabaseLabels(const QWidget& Window) {
    QList<QLabel*> Labels;
    for (const TTargetInfo& Info : Targets)
        Labels << DatabaseLabel(Window, Info.Target);
    return Labels;
}

QList<QLabel*> PwmDacLabels(const QWidget& Window) {
    QList<QLabel*> Labels;
    for (const TTargetInfo& Info : Targets) {
        if (!Info.PwmDac)
            continue;
        for (const char* Name :
             {TargetWidgets(Info.Target).DeviceCaptionLabel, TargetWidgets(Info.Target).DeviceLabel,
              TargetWidgets(Info.Target).DatabaseCaptionLabel, TargetWidgets(Info.Target).DatabaseLabel})
            Labels << Control<QLabel>(Window, Name);
    }
    return Labels;
}

QCheckBox* InstallBox(const QWidget& Window, TTarget Target) {
    return Control<QCheckBox>(Window, TargetWidgets(Target).InstallBox);
}

QList<QCheckBox*> InstallBoxes(const QWidget& Window) {
    QList<QCheckBox*> Boxes;
    for (TTarget Target : ImageTargets)
        Boxes << InstallBox(Window, Target);
    return Boxes;
}

// The value includes alpha, so it equals kOrange, kLimeGreen or kWhite only for a fully opaque
// colour.
QRgb ColourOf(const QWidget& Widget) {
    return TextColor(Widget).rgba();
}

} // namespace rig
