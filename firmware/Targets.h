// The module's six version records, described once: the update bundle, the module's controller,
// DSP and XMOS, and the PWM DAC board's controller and DSP. Code that does the same for each
// target loops over Targets; a new target is one more row here plus its images.
#pragma once

#include "firmware/HexImage.h"

#include <QCoreApplication>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum TTarget { tgBundle, tgController, tgDsp, tgXmos, tgPwmDacController, tgPwmDacDsp };
constexpr int TargetCount = 6;

// Where a target's image lives in the module's memories.
struct TTargetArea {
    const char* Name; // "the DSP area", as messages name it
    bool ExternalFlash;
    uint32_t First;
    uint32_t Last;
};

// What the update run's log and summary say of a target, before its file name or version. The
// summary's words (Updated, UpdateFailed) are marked for translation: the final message shows them in
// the user's language, the log in English.
struct TTargetRunTexts {
    const char* LocalFile;      // "Using local DSP firmware "
    const char* Downloaded;     // "DSP firmware "
    const char* DownloadFailed; // "Failed download DSP firmware "
    const char* Updated;        // "DSP firmware updated to: "
    const char* UpdateFailed;   // "DSP firmware update FAILED: "
};

// The log lines of a DSP or XMOS step, in the external flash; empty for the other targets.
struct TExternalFlashTexts {
    // The erase time in the log counts the marking of the version entry (the DSP's does).
    bool EraseTimedWithEntry;
    const char* EraseLine;          // "Erase DSP firmware..."
    const char* EntryEraseFailed;   // "Failed to erase DSP version info..."
    const char* EraseFailed;        // "Failed to erase DSP firmware"
    const char* EraseComplete;      // "DSP Erase complete (%lld msec)"
    const char* ProgrammingLine;    // "Programming DSP..."
    const char* ProgrammingAborted; // "DSP Programming aborted (%lld msec)"
    const char* VerifyLine;         // "Verify DSP firmware..."
    const char* VerifyFailed;       // "DSP verify failed"
    const char* VerifyOk;           // "DSP Verify OK, writing version info..."
    const char* UpdateComplete;     // "DSP firware update complete with no errors"
    const char* WriteVersionFailed; // "Failed to write DSP version info..."
    const char* TryAgain;           // "Please try to program the DSP device again..."
};

// How the board's targets are addressed, and the log lines of their steps; zero and empty for the
// module's own targets.
struct TBoardTarget {
    uint8_t VersionSlot;             // 1 for the controller's version text, 2 for the DSP's
    uint8_t Memory;                  // the relay's memory code: 2 for the controller, 3 for the DSP
    const char* ProgrammingLine;     // "Programming PWMDAC controller..."
    const char* VersionEraseFailed;  // "Failed to erase PWMDAC controller versioninfo"
    const char* VersionErased;       // "PWMDAC controller versioninfo erased"
    const char* VersionWriting;      // "Writing new controller versioninfo to PWMDAC..."
    const char* VersionWritten;      // "PWMDAC controller versioninfo updated with ", then the version
    const char* VersionWriteFailed;  // "Failed to update PWMDAC controller versioninfo"
    const char* VersionUpdateFailed; // "PWMDAC controller versioninfo update FAILED: "
};

struct TTargetInfo {
    TTarget Target;
    // The letter of its image file names and of the version-block entry.
    char Letter;
    // The update database's section.
    const char* Section;
    // "controller", "PWMDAC DSP": the words of the update run's log lines. Name, Title and Caption
    // stand in English here; the window shows them through TargetWords.
    const char* Name;
    // "controller", "pwmdac-dsp": the target's stable name, in the run journal on the disk and in
    // the command line's arguments and documents alike.
    const char* Key;
    // "Controller", "PWMDAC Controller": the words that start a line of the version read or an import.
    const char* Title;
    // The caption of its row in the two version tables.
    const char* Caption;
    // On the PWM DAC board rather than the module itself.
    bool PwmDac;
    // Where its entry lies in the module's version block; -1 for the board's targets, whose version
    // texts the board keeps itself.
    int VersionEntry;
    // The check an image of this target must pass; none for the bundle, which has no image.
    std::optional<THexTargetKind> ImageKind;
    // The module memory its image fills; none for the bundle and the board's memories, which are
    // reached through the board's own commands.
    std::optional<TTargetArea> Area;
    // Empty for the bundle, which has no image.
    TTargetRunTexts RunTexts;
    TExternalFlashTexts ExternalFlashTexts;
    TBoardTarget Board;
};

inline constexpr TExternalFlashTexts NoExternalFlashTexts{false, "", "", "", "", "", "",
                                                          "",    "", "", "", "", ""};
inline constexpr TBoardTarget NotOnBoard{0, 0, "", "", "", "", "", "", ""};

// The controller's application starts here; the bootloader lies below it.
inline constexpr uint32_t FirstApplicationPageAddress = 0x1000;
inline constexpr TTargetArea ControllerArea{"the controller application area", false,
                                            FirstApplicationPageAddress, 0x7FFF};
inline constexpr TTargetArea DspArea{"the DSP area", true, 0x10000, 0x7FFFF};
inline constexpr TTargetArea XmosArea{"the XMOS area", true, 0x0000, 0xFFFF};

// Controller addresses above this hold configuration, not application code.
inline constexpr uint32_t ControllerTopAddress = 0xFFFF;

// Indexed by TTarget. The first row names its fields; the others give theirs in the same order.
inline constexpr std::array<TTargetInfo, TargetCount> Targets{{
    {tgBundle,                                                  // Target
     'B',                                                       // Letter
     "ZADIR_UPDATE",                                            // Section
     "bundle",                                                  // Name
     "bundle",                                                  // Key
     QT_TRANSLATE_NOOP("TTargetInfo", "Bundle"),                // Title
     QT_TRANSLATE_NOOP("TTargetInfo", "Updatebundle version:"), // Caption
     false,                                                     // PwmDac
     0x30,                                                      // VersionEntry
     std::nullopt,                                              // ImageKind
     std::nullopt,                                              // Area
     {"", "", "", "", ""}, // RunTexts: LocalFile, Downloaded, DownloadFailed, Updated, UpdateFailed
     NoExternalFlashTexts, // ExternalFlashTexts
     NotOnBoard},          // Board
    {tgController,
     'C',
     "PIC_FIRMWARE",
     QT_TRANSLATE_NOOP("TTargetInfo", "controller"),
     "controller",
     QT_TRANSLATE_NOOP("TTargetInfo", "Controller"),
     QT_TRANSLATE_NOOP("TTargetInfo", "Controller"),
     false,
     0x40,
     THexTargetKind::Controller,
     ControllerArea,
     {"Using local controller firmware ", "Controller firmware ", "Failed download controller firmware ",
      QT_TRANSLATE_NOOP("TTargetInfo", "Controller firmware updated to: "),
      QT_TRANSLATE_NOOP("TTargetInfo", "Controller firmare update FAILED: ")},
     NoExternalFlashTexts,
     NotOnBoard},
    {tgDsp,
     'D',
     "DSP_FIRMWARE",
     QT_TRANSLATE_NOOP("TTargetInfo", "DSP"),
     "dsp",
     QT_TRANSLATE_NOOP("TTargetInfo", "DSP"),
     QT_TRANSLATE_NOOP("TTargetInfo", "DSP"),
     false,
     0x80,
     THexTargetKind::Dsp,
     DspArea,
     {"Using local DSP firmware ", "DSP firmware ", "Failed download DSP firmware ",
      QT_TRANSLATE_NOOP("TTargetInfo", "DSP firmware updated to: "),
      QT_TRANSLATE_NOOP("TTargetInfo", "DSP firmware update FAILED: ")},
     {true, "Erase DSP firmware...", "Failed to erase DSP version info...", "Failed to erase DSP firmware",
      "DSP Erase complete (%lld msec)", "Programming DSP...", "DSP Programming aborted (%lld msec)",
      "Verify DSP firmware...", "DSP verify failed", "DSP Verify OK, writing version info...",
      "DSP firware update complete with no errors", "Failed to write DSP version info...",
      "Please try to program the DSP device again..."},
     NotOnBoard},
    {tgXmos,
     'X',
     "XMOS_FIRMWARE",
     QT_TRANSLATE_NOOP("TTargetInfo", "XMOS"),
     "xmos",
     QT_TRANSLATE_NOOP("TTargetInfo", "XMOS"),
     QT_TRANSLATE_NOOP("TTargetInfo", "XMOS"),
     false,
     0xC0,
     THexTargetKind::Xmos,
     XmosArea,
     {"Using local Xmos firmware ", "Xmos firmware ", "Failed download Xmos firmware ",
      QT_TRANSLATE_NOOP("TTargetInfo", "XMOS firmware updated to: "),
      QT_TRANSLATE_NOOP("TTargetInfo", "XMOS firmware update FAILED: ")},
     {false, "Erase XMOS firmware...", "Failed to erase Xmos version info...",
      "Failed to erase XMOS firmware", "XMOS Erase complete (%lld msec)", "Programming XMOS...",
      "XMOS Programming aborted (%lld msec)", "Verify XMOS firmware...", "XMOS verify failed",
      "XMOS Verify OK, writing version info...", "XMOS firware update complete with no errors",
      "Failed to write XMOS version info...", "Please try to program the XMOS device again..."},
     NotOnBoard},
    {tgPwmDacController,
     'P',
     "PWMDAC_PIC_FIRMWARE",
     QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC controller"),
     "pwmdac-controller",
     QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC Controller"),
     QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC ctrl"),
     true,
     -1,
     THexTargetKind::PwmDac,
     std::nullopt,
     {"Using local PWMDAC controller firmware ", "PWMDAC controller firmware ",
      "Failed download PWMDAC controller firmware ",
      QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC controller firmware updated to: "),
      QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC controller firmware update FAILED: ")},
     NoExternalFlashTexts,
     {1, 2, "Programming PWMDAC controller...", "Failed to erase PWMDAC controller versioninfo",
      "PWMDAC controller versioninfo erased", "Writing new controller versioninfo to PWMDAC...",
      "PWMDAC controller versioninfo updated with ", "Failed to update PWMDAC controller versioninfo",
      "PWMDAC controller versioninfo update FAILED: "}},
    {tgPwmDacDsp,
     'W',
     "PWMDAC_DSP_FIRMWARE",
     QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC DSP"),
     "pwmdac-dsp",
     QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC DSP"),
     QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC dsp"),
     true,
     -1,
     THexTargetKind::PwmDac,
     std::nullopt,
     {"Using local PWMDAC DSP firmware ", "PWMDAC DSP firmware ", "Failed download PWMDAC DSP firmware ",
      QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC DSP firmware updated to: "),
      QT_TRANSLATE_NOOP("TTargetInfo", "PWMDAC DSP firmware update FAILED: ")},
     NoExternalFlashTexts,
     {2, 3, "Programming PWMDAC DSP's...", "Failed to erase PWMDAC DSP versioninfo",
      "PWMDAC DSP versioninfo erased", "Writing new DSP versioninfo to PWMDAC...",
      "PWMDAC DSP versioninfo updated ", "Failed to update PWMDAC DSP versioninfo",
      "PWMDAC DSP versioninfo update FAILED: "}},
}};

constexpr bool TargetRowsComplete() {
    for (std::size_t I = 0; I < Targets.size(); ++I)
        if (Targets[I].Target != static_cast<TTarget>(I) || !Targets[I].Section || !Targets[I].Name ||
            !Targets[I].Key || !Targets[I].Title || !Targets[I].Caption ||
            (Targets[I].VersionEntry < 0) != Targets[I].PwmDac ||
            (Targets[I].Board.VersionSlot != 0) != Targets[I].PwmDac ||
            (*Targets[I].ExternalFlashTexts.EraseLine != 0) !=
                (Targets[I].Area && Targets[I].Area->ExternalFlash))
            return false;
    for (const TTargetInfo& Info : Targets) {
        const TTargetRunTexts& Texts = Info.RunTexts;
        for (const char* Text :
             {Texts.LocalFile, Texts.Downloaded, Texts.DownloadFailed, Texts.Updated, Texts.UpdateFailed})
            if (!Text || (Info.ImageKind && !*Text))
                return false;
    }
    return true;
}
static_assert(TargetRowsComplete(), "every target needs its row, in TTarget order, with run texts exactly "
                                    "when it has an image, a version entry exactly when it is the module's "
                                    "and step texts exactly where its step needs them");

// The targets with an image, in the order an update run installs them.
inline constexpr std::array<TTarget, 5> ImageTargets{tgController, tgDsp, tgXmos, tgPwmDacController,
                                                     tgPwmDacDsp};

inline constexpr const TTargetInfo& TargetInfo(TTarget Target) {
    return Targets[static_cast<std::size_t>(Target)];
}

// A target whose image goes into the module's external flash: the DSP and the XMOS.
inline constexpr bool InExternalFlash(TTarget Target) {
    return TargetInfo(Target).Area && TargetInfo(Target).Area->ExternalFlash;
}

// A target with an entry in the module's version block: the bundle, the controller, the DSP, the XMOS.
inline constexpr bool InVersionBlock(TTarget Target) {
    return TargetInfo(Target).VersionEntry >= 0;
}

// The target of this command-line name ("dsp"); none for any other text.
inline std::optional<TTarget> TargetOfKey(const char* Key, std::size_t Length) {
    for (const TTargetInfo& Info : Targets)
        if (std::char_traits<char>::length(Info.Key) == Length &&
            std::char_traits<char>::compare(Info.Key, Key, Length) == 0)
            return Info.Target;
    return std::nullopt;
}

// A display word of the table (Name, Title, Caption) in the user's language, for the window; the log
// and the command line keep the words as they stand.
inline QString TargetWords(const char* Words) {
    return QCoreApplication::translate("TTargetInfo", Words);
}

// The target with this image letter; none for any other character.
inline std::optional<TTarget> TargetOfLetter(char Letter) {
    for (const TTargetInfo& Info : Targets)
        if (Info.Letter == Letter)
            return Info.Target;
    return std::nullopt;
}
