#pragma once
// INI files: sections of "key=value" lines, read and written as the bytes they are (the
// ANSI code page), so that a file written on Windows reads the same here and back.
//
// Section and key names are matched without regard to the case of A to Z. Values have no
// length limit and sections no limit on their number of keys. Changes stay in memory
// until UpdateFile, which writes the whole new file beside the old one and renames it
// over, so that the file on disk is always either the old one or the new one, whole.
// Lines this object did not change (other sections, other keys) are written back byte
// for byte, line ends included.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

class TIniFile {
public:
    // Does not touch the file: it is read at the first call that needs it.
    explicit TIniFile(std::string_view fileName);
    // Writes changes not yet written. Failures are not reported here: call UpdateFile
    // to learn of them.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const AnsiString& FileName() const { return FFileName; }

    bool SectionExists(std::string_view section);
    bool ValueExists(std::string_view section, std::string_view ident);
    // The value as written, except that blanks around it and one pair of matching quote
    // marks enclosing it are removed (as the Windows functions read it).
    AnsiString ReadString(std::string_view section, std::string_view ident, std::string_view defaultValue);
    // The key names of the section, in file order.
    std::vector<AnsiString> ReadSection(std::string_view section);

    // A value that ReadString would not give back as it is (blanks at an end, enclosing
    // quote marks) is written in quote marks. A line break cannot stand in a value: each
    // CR or LF in it is written as a blank.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    // Removes every section of that name with all its lines. A section written again
    // afterwards takes the place of the first one erased.
    void EraseSection(std::string_view section);

    // Writes the file when something has changed since it was read or last written.
    // EIniFileException "Unable to write to <file name>" when it cannot; the file on
    // disk is then as it was, and the changes stay pending.
    void UpdateFile();

private:
    struct TLine;
    struct TSection;

    void Load();
    TSection* FindSection(std::string_view name);
    const TLine* FindKey(std::string_view section, std::string_view ident);
    AnsiString Serialize() const;
    const AnsiString& LineEnd() const;

    AnsiString FFileName;
    bool FLoaded = false;
    bool FModified = false;
    AnsiString FLineEnd;
    std::vector<std::unique_ptr<TSection>> FSections;
};

// The value as ReadString gives back the text after "=" of a line.
AnsiString IniDecodeValue(std::string_view raw);
// The text to write after "=" so that IniDecodeValue gives back value.
AnsiString IniEncodeValue(std::string_view value);

} // namespace tessarel
