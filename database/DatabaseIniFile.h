// One update database file (INI layout) in memory: loaded read-only or for a
// read-modify-write that keeps every section and key it does not touch.
#pragma once

#include <QString>

#include <memory>

class TDatabaseIniFile {
public:
    TDatabaseIniFile();
    ~TDatabaseIniFile();
    TDatabaseIniFile(const TDatabaseIniFile&) = delete;
    TDatabaseIniFile& operator=(const TDatabaseIniFile&) = delete;

    // Loads the file at Path; a missing file gives an empty database. Throws
    // EUpdateDatabaseError when an existing file cannot be read, EDatabaseTooLargeError when it
    // is larger than MaxDatabaseSize.
    void Load(const QString& Path);
    // Writes the whole database to Path through a temporary file in the same folder, so the
    // file is either the old one or the complete new one. Throws EUpdateDatabaseError.
    void Save(const QString& Path) const;

    // Missing keys give Default.
    QString ReadString(const char* Section, const char* Key, const QString& Default = QString()) const;
    // A value that is not a decimal integer in int range gives Default.
    int ReadInteger(const char* Section, const char* Key, int Default = 0) const;
    // Line breaks in Value become spaces: a value is one line, and a break would start a new key.
    void WriteString(const char* Section, const char* Key, const QString& Value);
    void WriteInteger(const char* Section, const char* Key, int Value);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
