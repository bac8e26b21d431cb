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
//
// A file that begins with a UTF-8 byte-order mark is UTF-8, one that begins with the
// UTF-16 little-endian mark is UTF-16 (the Windows functions read both). Their values
// come and go in the ANSI code page like any other (a character the code page lacks
// reads as "?"), and the file is written back in its own encoding with its mark. The
// "stored" forms of ReadString and WriteString take the value as the file holds it, so
// that a value can be carried over whole.
//
// A file that exists but cannot be read, or is larger than MaxIniFileSize, reads as
// empty and is never replaced: UpdateFile refuses it. A file or folder whose mode bits
// deny writing is not replaced either, even for root.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

// Files beyond this size are not loaded: 256 MB.
constexpr std::uint64_t MaxIniFileSize = 256ull * 1024 * 1024;

enum class TIniEncoding : std::uint8_t { ieAnsi, ieUtf8, ieUtf16LE };
enum class TIniLoadState : std::uint8_t { lsMissing, lsLoaded, lsUnreadable, lsTooLarge };

class TIniFile {
public:
    // Does not touch the file: it is read at the first call that needs it. The name is in
    // the ANSI code page; the QString form takes the file system's own name.
    explicit TIniFile(std::string_view fileName);
    explicit TIniFile(const QString& fileName);
    explicit TIniFile(const char* fileName) : TIniFile(std::string_view(fileName)) {}
    // Reads readFrom while fileName does not exist; writes fileName only.
    TIniFile(const QString& fileName, const QString& readFrom);
    // Writes changes not yet written. Failures are not reported here: call UpdateFile
    // to learn of them.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    // The name in the ANSI code page (a character it cannot hold is "?"), for messages.
    const AnsiString& FileName() const { return FFileName; }
    const QString& SystemName() const { return FSystemName; }

    // What reading the file found; the size is that of the file read, when it exists.
    TIniLoadState LoadState();
    std::uint64_t LoadedSize();
    TIniEncoding Encoding();

    bool SectionExists(std::string_view section);
    bool ValueExists(std::string_view section, std::string_view ident);
    // The value as written, except that blanks around it and one pair of matching quote
    // marks enclosing it are removed (as the Windows functions read it).
    AnsiString ReadString(std::string_view section, std::string_view ident, std::string_view defaultValue);
    // The same in the file's own encoding (bytes of an ANSI file, UTF-8 otherwise), valid
    // until the next change.
    std::string_view ReadStoredString(std::string_view section, std::string_view ident,
                                      std::string_view defaultValue);
    // A value in the file's own encoding as ReadString gives it.
    AnsiString StoredToAnsi(std::string_view stored) const;
    // The key names of the section, in file order.
    std::vector<AnsiString> ReadSection(std::string_view section);

    // A value that ReadString would not give back as it is (blanks at an end, enclosing
    // quote marks) is written in quote marks. A line break cannot stand in a value: each
    // CR or LF in it is written as a blank.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    // The same with a value in the file's own encoding, as ReadStoredString gives it.
    void WriteStoredString(std::string_view section, std::string_view ident, std::string_view value);
    // Removes every section of that name with all its lines. A section written again
    // afterwards takes the place of the first one erased.
    void EraseSection(std::string_view section);

    // Writes the file when something has changed since it was read or last written.
    // EIniFileException "Unable to write to <file name>" when it cannot; the file on
    // disk is then as it was, and the changes stay pending.
    void UpdateFile();
    // The same, but only while the file on disk is still the one read (the same file, size,
    // times and, for a file up to a megabyte, bytes): when another program has written,
    // replaced, made or removed it since, nothing is written, the changes are dropped
    // (they were made from what the file held) and false comes back. Read it again with
    // a new object and make them again.
    bool UpdateFileIfUnchanged();

private:
    // A line of a changed section: its text lies in the file's text or in FArena, as an
    // offset, a length and the line end (8 bytes a line, for sections of a million lines).
    struct TLine {
        std::uint32_t Offset = 0;
        std::uint32_t Info = 0; // length << 3 | in arena << 2 | line end (see EolText)
    };
    static constexpr std::uint32_t kMaxLine = (1u << 29) - 1;
    // A section: its header line and every line up to the next header (the lines before
    // the first header form a section without a header). Lines stay in the file's text
    // until the section is changed; then it gets lines of its own. A section's lines in
    // the file's text end where the next section's begin.
    struct TSection {
        std::uint32_t First = 0;
        std::uint32_t Own = kNone; // index in FOwnLines
        bool Header = false;
        bool Erased = false;
    };
    static constexpr std::uint32_t kNone = 0xffffffffu;

    void Load();
    void ParseContent();
    std::size_t LineCount(const TSection& s) const;
    std::string_view LineText(const TSection& s, std::size_t i) const;
    std::uint8_t LineEol(const TSection& s, std::size_t i) const;
    std::string_view SectionName(const TSection& s) const;
    std::uint32_t FindSection(std::string_view name);
    void ForgetLookups();
    void IndexKeys(std::uint32_t section);
    std::uint32_t FindKeyLine(std::uint32_t section, std::string_view ident);
    std::uint32_t ProbeKeyLine(std::uint32_t section, std::string_view ident) const;
    void AddKeyLine(std::uint32_t section, std::uint32_t line);
    bool FindKey(std::string_view section, std::string_view ident, std::string_view& raw);
    TLine MakeLine(std::string_view text, std::uint8_t eol);
    std::string_view TextOf(const TLine& line) const;
    std::vector<TLine>& OwnLines(std::uint32_t section);
    void WriteRaw(std::string_view section, std::string_view ident, std::string_view value);
    std::string ToStored(std::string_view ansi) const;
    bool Serialize(int fd) const;
    std::uint8_t LineEnd() const;
    bool Update(bool onlyUnchanged);
    bool StillTheFileRead() const;

    AnsiString FFileName;
    QString FSystemName;
    QString FReadFrom;
    bool FLoaded = false;
    bool FModified = false;
    TIniLoadState FState = TIniLoadState::lsMissing;
    std::uint64_t FSize = 0;
    TIniEncoding FEncoding = TIniEncoding::ieAnsi;
    // A last byte of a UTF-16 file that makes no unit, given back as it came.
    std::string FOddByte;
    std::uint8_t FLineEnd = 0;
    // The file as it was read, to tell whether it is still the same when it is replaced.
    struct TReadFile {
        bool Exists = false;
        bool Compared = false;
        std::uint64_t Device = 0, Inode = 0, Size = 0, Hash = 0;
        timespec Modified {}, Changed {};
    } FRead;
    // The file's text (UTF-8 for UTF-16 files) and where each of its lines starts.
    std::string FContent;
    std::vector<std::uint32_t> FLineStarts;
    std::vector<TSection> FSections;
    std::vector<std::vector<TLine>> FOwnLines;
    // The text of lines written here.
    std::string FArena;
    // Lookups found so far: lower-cased section name -> section, and the keys of the
    // section last asked for: an open hash table of line numbers + 1 (0: free slot),
    // hashed by the key name without regard to case, built at the first question.
    std::unordered_map<std::string, std::uint32_t> FSectionLookups;
    std::uint32_t FKeysSection = kNone;
    std::vector<std::uint32_t> FKeySlots;
    std::size_t FKeyCount = 0;
    // The length of a section erased here, which is likely written again.
    std::size_t FKeyHint = 0;
    // The line of the key last found, and whether no key name stands twice in the section.
    std::uint32_t FLastKeyLine = kNone;
    bool FKeysUnique = true;
};

// For tests: called by every save after its new file has been written whole and before
// it is checked and renamed over the old one, with the name of the file it replaces.
void SetBeforeReplaceHook(std::function<void(const std::string&)> hook);

// The value as ReadString gives back the text after "=" of a line.
AnsiString IniDecodeValue(std::string_view raw);
// The text to write after "=" so that IniDecodeValue gives back value.
AnsiString IniEncodeValue(std::string_view value);

// UTF-16 little-endian and UTF-8, both ways without loss: a lone surrogate becomes the
// three bytes of its code point, as in UTF-8 it would be, and comes back as it was.
std::string Utf16LEToUtf8(std::string_view bytes);
std::string Utf8ToUtf16LE(std::string_view utf8);

} // namespace tessarel
