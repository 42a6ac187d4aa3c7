// A module's snapshot: taken and restored on the firmware model, kept in a file between programs.
#include "sim/SimBus.h"
#include "sim/SimControl.h"
#include "sim/SimZadirModule.h"

#include <fstream>

namespace zadirsim {

namespace {

// The memories in the order they are stored, with where each one starts.
struct TPiece {
    // A pointer to member, so that one table serves taking, restoring, saving and loading alike.
    std::vector<uint8_t> ModuleSnapshot::*Bytes;
    Memory Which;
    uint32_t Address;
    uint32_t Size;
};
// The order is part of the file format: pieces are stored without names, so reordering or
// inserting one makes existing files load wrongly or fail. The version block is reached through
// the controller's address space, at its own address.
const TPiece kPieces[] = {
    {&ModuleSnapshot::controller, Memory::Controller, 0, kControllerFlashSize},
    {&ModuleSnapshot::versionBlock, Memory::Controller, kVersionBlockAddress, kVersionBlockSize},
    {&ModuleSnapshot::external, Memory::ExternalFlash, 0, kExternalFlashBlockSize* kExternalFlashBlocks},
    {&ModuleSnapshot::boardController, Memory::BoardController, 0, kBoardControllerSize},
    {&ModuleSnapshot::boardDsp, Memory::BoardDsp, 0, kBoardDspSize},
};

// Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void PutNumber(std::ostream& Out, uint32_t Value) {
    for (int I = 0; I < 4; ++I)
        Out.put(static_cast<char>(Value >> (8 * I)));
}

// Returns false when the stream ends within the four bytes; Value then holds only the part that
// was read.
bool GetNumber(std::istream& In, uint32_t& Value) {
    Value = 0;
    for (int I = 0; I < 4; ++I) {
        const int C = In.get();
        if (C == std::char_traits<char>::eof())
            return false;
        Value |= uint32_t(uint8_t(C)) << (8 * I);
    }
    return true;
}

// Each wchar_t takes four bytes, because its size differs between platforms. A text of two units
// fills 4 + 2 * 4 = 12 bytes.
void PutText(std::ostream& Out, const std::wstring& Text) {
    PutNumber(Out, uint32_t(Text.size()));
    for (wchar_t C : Text)
        PutNumber(Out, uint32_t(C));
}

bool GetText(std::istream& In, std::wstring& Text) {
    uint32_t Size = 0;
    // The limit keeps a damaged length from driving a huge read.
    if (!GetNumber(In, Size) || Size > 256)
        return false;
    Text.clear();
    for (uint32_t I = 0; I < Size; ++I) {
        uint32_t C = 0;
        if (!GetNumber(In, C))
            return false;
        Text.push_back(wchar_t(C));
    }
    return true;
}

// An array rather than a pointer, so sizeof counts the text and its closing zero: 19 + 1 = 20
// bytes in the file.
const char kMagic[] = "zadirsim-snapshot-1";

} // namespace

// The board's current modes replace the configured ones, since requests may have changed them
// after plugging. Its transfer address and its stuck and refusal settings are not captured.
ModuleSnapshot SimZadirModule::Snapshot() {
    ModuleSnapshot State;
    State.config = PlugConfig();
    State.config.pwmDacBoard = FBoard != nullptr;
    if (FBoard) {
        State.config.boardBootloader = FBoard->Bootloader();
        State.config.frontTransmission = FBoard->FrontTransmission();
    }
    for (const TPiece& Piece : kPieces)
        State.*Piece.Bytes = Peek(Piece.Which, Piece.Address, Piece.Size);
    return State;
}

// Restores memory contents only. The modes come from State.config, so the module must have been
// constructed with it first.
void SimZadirModule::Restore(const ModuleSnapshot& State) {
    for (const TPiece& Piece : kPieces)
        Poke(Piece.Which, Piece.Address, State.*Piece.Bytes);
}

ModuleSnapshot Snapshot(ModuleId Id) {
    ModuleSnapshot State;
    SimBus::Instance().WithModule(Id, [&State](SimModule& Module) {
        // A model of another type yields its configuration alone, with the memory pieces left as a
        // default snapshot has them.
        if (auto* Zadir = dynamic_cast<SimZadirModule*>(&Module))
            State = Zadir->Snapshot();
        else
            State.config = Module.PlugConfig();
    });
    return State;
}

ModuleId PlugSnapshot(const ModuleSnapshot& State) {
    auto Module = std::make_unique<SimZadirModule>(State.config);
    // Restored before plugging, so that no host can see the module with its initial memories.
    Module->Restore(State);
    return SimBus::Instance().Plug(std::move(Module));
}

void StopHostAfterCommands(ModuleId Id, int Commands, std::function<void(const ModuleSnapshot&)> Stop) {
    SimBus::Instance().StopHostAfterCommands(Id, Commands, std::move(Stop));
}

bool SaveSnapshot(const ModuleSnapshot& State, const std::string& Path) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    const ModuleConfig& C = State.config;
    Out.write(kMagic, sizeof kMagic);
    for (const std::wstring* Text : {&C.manufacturer, &C.product, &C.serial, &C.bootloaderProduct})
        PutText(Out, *Text);
    // LoadSnapshot reads these eleven numbers back by position, so both lists must change
    // together. An unset pwmDacBoard is stored as 0.
    for (uint32_t Number :
         {uint32_t(C.vendorId), uint32_t(C.productId), uint32_t(C.bootloader), uint32_t(C.bootloaderVersion),
          uint32_t(C.applicationPresent), uint32_t(C.hardwareDevice), C.restartDelayMs,
          uint32_t(C.stablePath), uint32_t(C.pwmDacBoard.value_or(false)), uint32_t(C.boardBootloader),
          uint32_t(C.frontTransmission)})
        PutNumber(Out, Number);
    for (const TPiece& Piece : kPieces) {
        const std::vector<uint8_t>& Bytes = State.*Piece.Bytes;
        PutNumber(Out, uint32_t(Bytes.size()));
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
    // Pushes buffered bytes out before the state is tested. A failed open or write leaves the
    // stream failed, so this one check covers every step above.
    Out.flush();
    return bool(Out);
}

std::optional<ModuleSnapshot> LoadSnapshot(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    char Magic[sizeof kMagic] = {};
    // Compares with explicit lengths so that the closing zero counts too; a shorter file fails in
    // the read itself.
    if (!In.read(Magic, sizeof Magic) ||
        std::string(Magic, sizeof Magic) != std::string(kMagic, sizeof kMagic))
        return std::nullopt;
    ModuleSnapshot State;
    ModuleConfig& C = State.config;
    for (std::wstring* Text : {&C.manufacturer, &C.product, &C.serial, &C.bootloaderProduct})
        if (!GetText(In, *Text))
            return std::nullopt;
    uint32_t N[11] = {};
    for (uint32_t& Number : N)
        if (!GetNumber(In, Number))
            return std::nullopt;
    C.vendorId = uint16_t(N[0]);
    C.productId = uint16_t(N[1]);
    C.bootloader = N[2] != 0;
    C.bootloaderVersion = uint16_t(N[3]);
    C.applicationPresent = N[4] != 0;
    C.hardwareDevice = uint8_t(N[5]);
    C.restartDelayMs = N[6];
    C.stablePath = N[7] != 0;
    // Always holds a value after loading, so a board choice that was unset when saved comes back
    // as an explicit false.
    C.pwmDacBoard = N[8] != 0;
    C.boardBootloader = N[9] != 0;
    C.frontTransmission = N[10] != 0;
    for (const TPiece& Piece : kPieces) {
        uint32_t Size = 0;
        // Checked before the resize, so a damaged length cannot demand more memory than the piece
        // can have. Shorter pieces, even empty ones, are accepted.
        if (!GetNumber(In, Size) || Size > Piece.Size)
            return std::nullopt;
        std::vector<uint8_t>& Bytes = State.*Piece.Bytes;
        Bytes.resize(Size);
        // Fewer bytes than announced fail the whole load, so a caller never gets a partly filled
        // snapshot.
        if (!In.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Size)))
            return std::nullopt;
    }
    return State;
}

} // namespace zadirsim
