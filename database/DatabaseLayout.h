// Names of the update database's files and of its section for the updater itself; the sections of
// the six version records are in the target table (firmware/Targets.h).
#pragma once

#include <QLatin1String>

inline constexpr QLatin1String LocalDatabaseFileName("vendreldigin.vdl");
inline constexpr QLatin1String RemoteDatabaseFileName("remote.vdl");
inline constexpr QLatin1String HelpFileName("help.pdf");

inline constexpr const char* ProgrammerSection = "PROGRAMMER";
