// The update database file: arbitrary bytes as "vendreldigin.vdl", read as the local database,
// as the remote one, and then written back through the read-modify-write of SaveVersions.
#include "FuzzSupport.h"

#include "database/UpdateDatabase.h"

namespace {

// Well above what ReadVersions keeps per record.
constexpr int MaxReleaseNotesLines = 1000;

void CheckRecord(const TVersionInfo& Info) {
    FUZZ_CHECK(Info.VersionStr().size() <= TVersionInfo::MaxVersionStrLength);
    const QString Name = Info.FullFilename();
    FUZZ_CHECK(Name.isEmpty() || (Name.size() <= TVersionInfo::MaxFilenameLength && IsPlainFileName(Name)));
    FUZZ_CHECK(!Info.FilenamePrefix().contains(QLatin1Char('/')));
    FUZZ_CHECK(Info.InfoLines().size() <= MaxReleaseNotesLines);
}

bool ReadAll(TUpdateFirwmareVersion& Database, const QString& Path, TVersionRecords& Records,
             bool ReadHelpVersion) {
    try {
        const bool Found = Database.ReadVersions(Path, Records, ReadHelpVersion);
        FUZZ_CHECK(Found);
        return true;
    } catch (const EUpdateDatabaseError&) {
        // A file that cannot be parsed is reported to the caller as an error: a finding only if it crashes.
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InstallQuietMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TUpdateFirwmareVersion Database(nullptr, FuzzScratchDir(), 2.017);
    const QString Path = Database.LocalDbFilename();
    WriteScratchFile(Path, FuzzBytes(Data, Size));

    TVersionRecords Records;
    if (!ReadAll(Database, Path, Records, true))
        return 0;
    for (const TVersionInfo& Info : Records)
        CheckRecord(Info);
    FUZZ_CHECK(Records[tgBundle].FilenamePrefix() == QLatin1String("Firmware"));
    FUZZ_CHECK(Database.ReadWebProgrammerVersion(Path));

    try {
        Database.SaveVersions(Path, Records);
    } catch (const EUpdateDatabaseError&) {
        return 0;
    }
    TVersionRecords Back;
    // What SaveVersions wrote must read again.
    FUZZ_CHECK(ReadAll(Database, Path, Back, false));
    for (std::size_t I = 0; I < Back.size(); ++I) {
        CheckRecord(Back[I]);
        // Release notes never travel from memory into a file, so the file's own stay.
        FUZZ_CHECK(Back[I].InfoTitle() == Records[I].InfoTitle());
        FUZZ_CHECK(Back[I].InfoLines() == Records[I].InfoLines());
    }
    return 0;
}
