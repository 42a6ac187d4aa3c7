// One update database file (INI layout) in memory: loaded read-only or for a
// read-modify-write that keeps every section, key and line it does not touch.
#pragma once

#include <QString>

#include <memory>

class TDatabaseIniFile {
public:
    TDatabaseIniFile();
    ~TDatabaseIniFile();
    TDatabaseIniFile(const TDatabaseIniFile&) = delete;
    TDatabaseIniFile& operator=(const TDatabaseIniFile&) = delete;

    // Loads the file at Path; a missing file gives an empty database and false. Throws
    // EUpdateDatabaseError when an existing file cannot be read, is a link or a special file,
    // or holds a NUL byte (no text file does; reading on would silently drop the rest), and
    // EDatabaseTooLargeError when it is larger than MaxDatabaseSize.
    bool Load(const QString& Path);
    // Loads text already in memory, with the same checks; Path names it in errors.
    void LoadData(const QByteArray& Raw, const QString& Path);
    // Writes the database to Path in one step (the file is either the old one or the complete new
    // one). Lines that no write changed keep their bytes. Each line reads as UTF-8 when it is valid
    // UTF-8 and as Latin-1 otherwise; a written line keeps its line's encoding where that reads back
    // as the value, and takes UTF-8 where it would not. Throws EUpdateDatabaseError.
    void Save(const QString& Path) const;

    // Whether the file has a header of Section, even one without keys.
    bool HasSection(const char* Section) const;
    // Missing keys give Default. A section that the file holds twice is read from its first copy
    // alone, and a key that a section holds twice from its first line.
    QString ReadString(const char* Section, const char* Key, const QString& Default = QString()) const;
    // A value that is not a decimal integer in int range gives Default.
    int ReadInteger(const char* Section, const char* Key, int Default = 0) const;
    // Line breaks in Value become spaces: a value is one line, and a break would start a new key.
    // Every line of the key in the section, in each of its copies, is rewritten; a key missing from
    // the section's first copy goes after that copy's last entry, a missing section at the end of
    // the file.
    void WriteString(const char* Section, const char* Key, const QString& Value);
    void WriteInteger(const char* Section, const char* Key, int Value);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
