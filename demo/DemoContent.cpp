/*
 * Builds both sides of an update demo from one constant table of firmware targets. For the server
 * it generates images from each target's server version, encodes them as Intel HEX and writes them
 * to disk beside a database that names the same versions and prefixes. For the module it plugs a
 * simulated device and fills its memories from the older versions of the same table. Image bytes
 * depend only on size and version text, so they can be generated again for comparison instead of
 * being stored. File errors travel back as text, where an empty string means success.
 */
#include "demo/DemoContent.h"

#include "firmware/DeviceVersion.h"
#include "firmware/HexWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;
using zadirsim::Memory;

// Deterministic bytes, different for every seed, so that an image that lands in the wrong place
// or is left out shows in the memories.
QByteArray Noise(int Size, uint32_t Seed) {
    QByteArray Data(Size, 0);
    for (int I = 0; I < Size; ++I) {
        // The unsigned arithmetic wraps modulo 2^32, which the generator relies on. Bits 16 to 23
        // become the output byte because the lowest bits of such a generator repeat after very
        // short periods.
        Seed = Seed * 1103515245u + 12345u;
        Data[I] = static_cast<char>(Seed >> 16);
    }
    return Data;
}

Bytes ToBytes(const QByteArray& Data) {
    return Bytes(Data.begin(), Data.end());
}

// Equal version texts give equal seeds, so a target's old and new images differ only because its
// two version texts do.
uint32_t SeedOf(const char* Version) {
    return static_cast<uint32_t>(qHash(QByteArray(Version)));
}

// A version block entry: the version text in 16 bytes, then, when given, the file-name prefix in 32.
Bytes Entry(const std::string& Version, const std::string& Prefix = std::string()) {
    // The unused bytes stay zero and pad both texts. The copies below are not bounded, so Version
    // must fit in 16 bytes and Prefix in 32; the demo's versions take 11.
    Bytes Result(Prefix.empty() ? 16 : 48, 0);
    std::copy(Version.begin(), Version.end(), Result.begin());
    std::copy(Prefix.begin(), Prefix.end(), Result.begin() + 16);
    return Result;
}

// A PWM DAC version text: one character in every other byte.
Bytes BoardText(const std::string& Version) {
    Bytes Block(32, 0);
    // Characters go to the even offsets and zeros stay between them: "P0" becomes 50 00 30 00.
    // Text beyond 16 characters is cut to stay inside the 32 bytes.
    for (size_t K = 0; K < Version.size() && K < 16; ++K)
        Block[2 * K] = static_cast<uint8_t>(Version[K]);
    return Block;
}

// Creates the missing parent folders first, then replaces an existing file. A short write counts
// as a failure too.
QString WriteFile(const QString& Path, const QByteArray& Content) {
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return "cannot create the folder of " + Path;
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Content) != Content.size())
        return "cannot write " + Path + ": " + File.errorString();
    return {};
}

// What each target's new version brings, in the order of DemoTargets(); the notes name the version
// as the window shows it.
const char* const kReleaseNotes[][2] = {
    {"Controller", "faster lock to 192 kHz streams"},
    {"DSP", "lower latency of the digital filters"},
    {"XMOS", "USB audio class 2 feedback fix"},
    {"PWM DAC controller", "quieter mute"},
    {"PWM DAC DSP", "dither tuned for the new output stage"},
};

} // namespace

const std::vector<TDemoTarget>& DemoTargets() {
    // Built on the first call and shared from then on, so the returned reference stays valid. The
    // order matters: DemoRemoteDatabase pairs the release notes by index, and PlugDemoModule picks
    // the version block entries by index, with the two board targets last.
    static const std::vector<TDemoTarget> Targets = {
        {"PIC_FIRMWARE", "ZadirPic", "C001.02.003", "C001.02.004", Memory::Controller, 0x1000, 0x2000, 16,
         false},
        {"DSP_FIRMWARE", "ZadirDsp", "D001.01.000", "D001.01.001", Memory::ExternalFlash, 0x10000, 0x4000, 32,
         false},
        {"XMOS_FIRMWARE", "ZadirXmos", "X002.00.001", "X002.00.002", Memory::ExternalFlash, 0, 0x2000, 32,
         false},
        {"PWMDAC_PIC_FIRMWARE", "PwmDacPic", "P001.00.002", "P001.00.003", Memory::BoardController, 0, 0x1000,
         32, true},
        {"PWMDAC_DSP_FIRMWARE", "PwmDacDsp", "W001.00.001", "W001.00.002", Memory::BoardDsp, 0, 0x1000, 32,
         true},
    };
    return Targets;
}

const char* DemoModuleBundle() {
    return "B001.03.000";
}

const char* DemoServerBundle() {
    return "B001.04.000";
}

std::wstring DemoSerial(TDemoModel Model) {
    // The fourth character tells the model: '2' for the one with the PWM DAC board.
    return Model == TDemoModel::Durnic ? L"ZD120042" : L"ZD110042";
}

QString DemoModelFolder(TDemoModel Model) {
    return Model == TDemoModel::Durnic ? QStringLiteral("Durnic") : QStringLiteral("Pelvar");
}

QByteArray DemoImageData(const TDemoTarget& Target) {
    return Noise(Target.Size, SeedOf(Target.ServerVersion));
}

// Uses the same version and prefix that DemoRemoteDatabase publishes, so the database entry and
// the file on the server must be changed together.
QString DemoImageFileName(const TDemoTarget& Target) {
    TVersionInfo Info;
    Info.SetVersion(QString::fromLatin1(Target.ServerVersion));
    Info.SetFilenamePrefix(QString::fromLatin1(Target.Prefix));
    return Info.FullFilename();
}

QByteArray IntelHex(uint32_t Address, const QByteArray& Data, int RecordLength) {
    QByteArray Hex;
    // No upper half can equal -1, so the first pass always emits an address record, even for
    // address 0.
    int Upper = -1;
    // RecordLength must be positive or the loop would not advance, and at most 255 because a
    // record's length field is one byte. Empty data yields just the end-of-file record.
    for (int At = 0; At < Data.size();) {
        const uint32_t Here = Address + static_cast<uint32_t>(At);
        if (static_cast<int>(Here >> 16) != Upper) {
            Upper = static_cast<int>(Here >> 16);
            // The upper half goes out high byte first: address 0x10000 gives 00 01.
            const uint8_t UpperBytes[2] = {static_cast<uint8_t>(Upper >> 8),
                                           static_cast<uint8_t>(Upper & 0xFF)};
            AppendHexRecord(Hex, hrExtendedLinearAddress, 0, UpperBytes, 2);
        }
        // A record never crosses a 64 KiB boundary.
        const int ToBoundary = static_cast<int>(0x10000 - (Here & 0xFFFF));
        // With 32-byte records at 0xFFF0, only 16 bytes remain before the boundary, so the record
        // is cut to 16 and the next pass starts at 0x10000 with a new address record.
        const int Count = std::min({RecordLength, static_cast<int>(Data.size()) - At, ToBoundary});
        AppendHexRecord(Hex, hrData, static_cast<uint16_t>(Here & 0xFFFF),
                        reinterpret_cast<const uint8_t*>(Data.constData()) + At, Count);
        At += Count;
    }
    AppendHexRecord(Hex, hrEndOfFile, 0, nullptr, 0);
    return Hex;
}

QByteArray DemoHexImage(const TDemoTarget& Target) {
    return IntelHex(Target.Address, DemoImageData(Target), Target.RecordLength);
}

QByteArray DemoRemoteDatabase(TDemoModel Model) {
    const bool Durnic = Model == TDemoModel::Durnic;
    // Pelvar has no PWM DAC board, so it gets the notes of the first three targets only. InfoLines
    // must match the number of Info lines written below.
    const int Notes = Durnic ? 5 : 3;
    QByteArray Db = "[PROGRAMMER]\nVersion=2.017\nCurrentHelpVersion=1\n\n";
    Db += "[ZADIR_UPDATE]\nVersion=" + QByteArray(DemoServerBundle()) + "\nShortVersion=14\n";
    Db += "InfoTitle=Update bundle " + QByteArray(DemoServerBundle()) +
          "\nInfoLines=" + QByteArray::number(Notes) + "\n";
    // Keys count from 1 while the tables count from 0; the first line reads "Info1=Controller
    // C001.02.004: faster lock to 192 kHz streams".
    for (int I = 0; I < Notes; ++I)
        Db += "Info" + QByteArray::number(I + 1) + "=" + kReleaseNotes[I][0] + " " +
              DemoTargets()[I].ServerVersion + ": " + kReleaseNotes[I][1] + "\n";
    for (const TDemoTarget& Target : DemoTargets()) {
        if (Target.OnPwmDacBoard && !Durnic)
            continue;
        Db += "\n[" + QByteArray(Target.Section) + "]\nVersion=" + Target.ServerVersion +
              "\nFilenamePrefix=" + Target.Prefix + "\n";
    }
    return Db;
}

QByteArray DemoHelpDocument() {
    const QByteArrayList Lines = {
        "Vendrel ZADIR updater - demo help",
        "The module on the bus is simulated; the update server runs on this computer.",
        "Press Update! to install the newer firmware that the server offers.",
        "The log on the right tells every step; the run ends with one message.",
    };
    QByteArray Text = "BT /F1 14 Tf 18 TL 56 780 Td\n";
    // Each line is put between parentheses unescaped, so the texts must not contain backslashes or
    // unbalanced parentheses.
    for (const QByteArray& Line : Lines)
        Text += "(" + Line + ") Tj T*\n";
    Text += "ET\n";
    // An object's number is its position here plus one, and references such as "4 0 R" depend on
    // it, so reordering means renumbering them.
    const QByteArrayList Objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(Text.size()) + " >>\nstream\n" + Text + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray Pdf = "%PDF-1.4\n";
    QList<qsizetype> Offsets;
    for (int I = 0; I < Objects.size(); ++I) {
        // The cross-reference table needs each object's byte offset from the start of the file, so
        // it is taken before the object is appended.
        Offsets << Pdf.size();
        Pdf += QByteArray::number(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
    }
    const qsizetype Xref = Pdf.size();
    // The count is one above the number of objects because of the free entry for object 0. Each
    // entry must be exactly 20 bytes long, hence the space before the line break and the
    // zero-padded offsets.
    Pdf += "xref\n0 " + QByteArray::number(Objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype Offset : Offsets)
        Pdf += QByteArray::number(Offset).rightJustified(10, '0') + " 00000 n \n";
    Pdf += "trailer\n<< /Size " + QByteArray::number(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(Xref) + "\n%%EOF\n";
    return Pdf;
}

QString WriteDemoServerContent(const QString& Root) {
    for (TDemoModel Model : {TDemoModel::Pelvar, TDemoModel::Durnic}) {
        const QString Folder = Root + "/" + DemoModelFolder(Model) + "/ZadIr/";
        QString Error = WriteFile(Folder + "vendreldigin.vdl", DemoRemoteDatabase(Model));
        if (Error.isEmpty())
            Error = WriteFile(Folder + "help.pdf", DemoHelpDocument());
        // After the first error the remaining writes are skipped, so the text returned names the
        // file that failed first.
        for (const TDemoTarget& Target : DemoTargets()) {
            if (Error.isEmpty() && (Model == TDemoModel::Durnic || !Target.OnPwmDacBoard))
                Error = WriteFile(Folder + DemoImageFileName(Target), DemoHexImage(Target));
        }
        if (!Error.isEmpty())
            return Error;
    }
    return {};
}

zadirsim::ModuleId PlugDemoModule(TDemoModel Model) {
    zadirsim::ModuleConfig Config;
    Config.product = L"Vendrel ZADIR";
    Config.serial = DemoSerial(Model);
    const zadirsim::ModuleId Id = zadirsim::Plug(Config);

    // The older firmware in every memory, the controller's application signed as the bootloader
    // leaves it.
    const std::vector<TDemoTarget>& Targets = DemoTargets();
    for (const TDemoTarget& Target : Targets) {
        if (Target.OnPwmDacBoard && Model != TDemoModel::Durnic)
            continue;
        Bytes Old = ToBytes(Noise(Target.Size, SeedOf(Target.ModuleVersion)));
        // Just the module's copy gets these two bytes, at 0x1006 and 0x1007; the image from
        // DemoImageData keeps its generated bytes there.
        if (Target.Memory == Memory::Controller) {
            Old[6] = 0x0D;
            Old[7] = 0x60;
        }
        zadirsim::WriteMemory(Id, Target.Memory, Target.Address, Old);
    }

    const uint32_t Block = zadirsim::kVersionBlockAddress;
    Bytes Bundle = Entry(DemoModuleBundle());
    Bundle.insert(Bundle.begin(), 13); // the bundle's short version
    // The short version takes offset 0x2F, so the 16-byte text fills 0x30 to 0x3F and ends right
    // before the first target's entry at 0x40.
    zadirsim::WriteMemory(Id, Memory::Controller, Block + 0x2F, Bundle);
    const uint32_t Offsets[] = {0x40, 0x80, 0xC0};
    // Entries are 48 bytes long, so the one at 0x40 ends at 0x6F and none reaches the next.
    for (int I = 0; I < 3; ++I)
        zadirsim::WriteMemory(Id, Memory::Controller, Block + Offsets[I],
                              Entry(Targets[I].ModuleVersion, Targets[I].Prefix));
    if (Model == TDemoModel::Durnic) {
        // Each text block is 32 bytes, so the first ends exactly where the second begins, at
        // 0x1E1C0.
        zadirsim::WriteMemory(Id, Memory::BoardController, 0x1E1A0, BoardText(Targets[3].ModuleVersion));
        zadirsim::WriteMemory(Id, Memory::BoardController, 0x1E1C0, BoardText(Targets[4].ModuleVersion));
    }
    return Id;
}

TDemoModel TakeDemoModelArgument(int argc, char** argv, std::vector<char*>& Rest) {
    TDemoModel Model = TDemoModel::Pelvar;
    Rest.clear();
    for (int I = 0; I < argc; ++I) {
        // Index 0 is the program's name and is kept whatever it says. When both options appear,
        // the last one wins.
        if (I > 0 && std::strcmp(argv[I], "--durnic") == 0)
            Model = TDemoModel::Durnic;
        else if (I > 0 && std::strcmp(argv[I], "--pelvar") == 0)
            Model = TDemoModel::Pelvar;
        else
            Rest.push_back(argv[I]);
    }
    // The terminator makes Rest usable as an argv, whose argument count is then Rest.size() - 1.
    // The entries still point at the caller's strings, which must outlive Rest.
    Rest.push_back(nullptr);
    return Model;
}
