#include "IniFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "Files.h"
#include "tessarel/rtl/CodePage.h"

namespace tessarel {

namespace {

// Line ends: none (a last line), LF, CR, CRLF.
constexpr std::uint8_t kEolNone = 0, kEolLf = 1, kEolCr = 2, kEolCrLf = 3;

std::string_view EolText(std::uint8_t eol)
{
    switch (eol) {
    case kEolLf:
        return "\n";
    case kEolCr:
        return "\r";
    case kEolCrLf:
        return "\r\n";
    default:
        return "";
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool ParseHeader(std::string_view text, std::string_view& name)
{
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() != '[')
        return false;
    const auto close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// A key line: a non-empty name before the first "=".
bool ParseKey(std::string_view text, std::string_view& key, std::string_view& raw)
{
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(text.substr(0, eq));
    raw = text.substr(eq + 1);
    return !key.empty();
}

std::string Lower(std::string_view s) { return LowerCase(s); }

std::string_view DecodeView(std::string_view raw)
{
    std::string_view v = Trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// FNV-1a over the name with A to Z as a to z, mixed so that every bit counts: names
// like s0, s1, ... differ in few bits.
std::uint64_t KeyHash(std::string_view key)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : key) {
        const unsigned char u = static_cast<unsigned char>(c);
        h = (h ^ (u >= 'A' && u <= 'Z' ? u + 32 : u)) * 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

const std::string_view kUtf8Mark = "\xef\xbb\xbf";
const std::string_view kUtf16Mark = "\xff\xfe";

// Reads the whole file; state tells why nothing came back. opened, when given, gets the
// status of the file opened, taken before it is read.
std::string ReadWholeFile(const std::string& path, TIniLoadState& state, std::uint64_t& size,
                          struct stat* opened = nullptr)
{
    std::string content;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        state = errno == ENOENT || errno == ENOTDIR ? TIniLoadState::lsMissing : TIniLoadState::lsUnreadable;
        return content;
    }
    if (!S_ISREG(info.st_mode)) {
        // A folder where the file should be reads as no file; no save can replace it.
        state = S_ISDIR(info.st_mode) ? TIniLoadState::lsMissing : TIniLoadState::lsUnreadable;
        return content;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    if (size > MaxIniFileSize) {
        state = TIniLoadState::lsTooLarge;
        return content;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state = TIniLoadState::lsUnreadable;
        return content;
    }
    if (opened != nullptr && ::fstat(fd, opened) != 0)
        *opened = info;
    content.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            // The file may have grown since: read on in steps.
            if (content.size() > MaxIniFileSize)
                break;
            content.resize(content.size() + 64 * 1024);
        }
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            state = TIniLoadState::lsUnreadable;
            return {};
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    content.resize(done);
    if (content.size() > MaxIniFileSize) {
        size = content.size();
        state = TIniLoadState::lsTooLarge;
        return {};
    }
    size = content.size();
    state = TIniLoadState::lsLoaded;
    return content;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Removes what saves killed between writing and renaming left beside path: files named
// "<name>.tmp<pid>-<n>" whose process has ended. A live process's file may be its save
// in progress and stays.
void RemoveLeftovers(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size() || dash > 9)
            continue;
        const std::string_view pidText = rest.substr(0, dash), number = rest.substr(dash + 1);
        const auto digits = [](std::string_view s) {
            for (const char c : s)
                if (c < '0' || c > '9')
                    return false;
            return true;
        };
        if (!digits(pidText) || !digits(number))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(pidText)));
        if (pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlink((dir + "/" + std::string(name)).c_str());
    }
    ::closedir(d);
}

std::function<void(const std::string&)>& BeforeReplaceHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

enum class TReplaced : std::uint8_t { Written, Failed, Changed };

// Writes data to a new file beside path and renames it over path, so that a reader (or a
// crash) sees either the old file or the new one, whole. Just before the rename,
// unchanged (when given) tells whether the file there is still the one the data was
// made from; when it is not, nothing is replaced.
template <typename Writer>
TReplaced ReplaceFile(std::string path, const Writer& write, const std::function<bool()>& unchanged)
{
    namespace fs = std::filesystem;
    // A link stays a link: the file it points to is the one replaced, made when the
    // link dangles.
    path = ResolveLinks(path);
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return TReplaced::Failed;
    // A file or folder that may not be written is not replaced, whoever runs.
    const std::string dir = fs::path(path).parent_path().string();
    if ((exists && !CanWrite(QFile::decodeName(path.c_str()))) || !CanWrite(QFile::decodeName(dir.empty() ? "." : dir.c_str())))
        return TReplaced::Failed;

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return TReplaced::Failed;
    }
    if (fd < 0)
        return TReplaced::Failed;
    if (exists)
        (void)::fchmod(fd, old.st_mode & 07777);

    bool ok = write(fd) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && BeforeReplaceHook())
        BeforeReplaceHook()(path);
    if (ok && unchanged && !unchanged()) {
        ::unlink(temp.c_str());
        return TReplaced::Changed;
    }
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return TReplaced::Failed;
    }
    // The rename itself must reach the disk too.
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    RemoveLeftovers(path);
    return TReplaced::Written;
}

// Files up to this size are compared byte for byte (by a hash) before a save replaces
// them: an edit may keep the size and land within the file system's time step.
constexpr std::uint64_t kCompareBytesUpTo = 1 << 20;

std::uint64_t BytesHash(std::string_view bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

// ---- UTF-16 ----------------------------------------------------------------------------

std::string Utf16LEToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&bytes](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        // A lone surrogate is written as its code point would be, so that it comes back.
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToUtf16LE(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    const auto put = [&out](char32_t u) {
        out += static_cast<char>(u & 0xff);
        out += static_cast<char>(u >> 8);
    };
    const auto cont = [&utf8](std::size_t i) {
        return i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xc0) == 0x80;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xe0) == 0xc0 && cont(i + 1)) {
            c = ((b & 0x1f) << 6) | (utf8[i + 1] & 0x3f);
            len = 2;
        } else if ((b & 0xf0) == 0xe0 && cont(i + 1) && cont(i + 2)) {
            c = ((b & 0x0f) << 12) | ((utf8[i + 1] & 0x3f) << 6) | (utf8[i + 2] & 0x3f);
            len = 3;
        } else if ((b & 0xf8) == 0xf0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = ((b & 0x07) << 18) | ((utf8[i + 1] & 0x3f) << 12) | ((utf8[i + 2] & 0x3f) << 6) | (utf8[i + 3] & 0x3f);
            len = 4;
        } else {
            // Not UTF-8: the byte as a unit of its own value.
            c = b;
            len = 1;
        }
        if (c >= 0x10000 && c < 0x110000) {
            put(0xd800 + ((c - 0x10000) >> 10));
            put(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            put(c & 0xffff);
        }
        i += len;
    }
    return out;
}

// ---- Values ----------------------------------------------------------------------------

AnsiString IniDecodeValue(std::string_view raw) { return AnsiString(DecodeView(raw)); }

AnsiString IniEncodeValue(std::string_view value)
{
    if (IniDecodeValue(value) == value)
        return AnsiString(value);
    AnsiString quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted.append(value);
    quoted += '"';
    return quoted;
}

// ---- TIniFile --------------------------------------------------------------------------

TIniFile::TIniFile(std::string_view fileName)
    : FFileName(fileName), FSystemName(QString::fromStdString(SystemFileName(fileName)))
{
}

TIniFile::TIniFile(const QString& fileName) : FFileName(AnsiFileName(fileName)), FSystemName(fileName) {}

TIniFile::TIniFile(const QString& fileName, const QString& readFrom)
    : FFileName(AnsiFileName(fileName)), FSystemName(fileName), FReadFrom(readFrom)
{
}

TIniFile::~TIniFile()
{
    if (!FModified)
        return;
    try {
        UpdateFile();
    } catch (...) {
        // Reported by the caller's own UpdateFile; a destructor cannot report.
    }
}

void SetBeforeReplaceHook(std::function<void(const std::string&)> hook) { BeforeReplaceHook() = std::move(hook); }

void TIniFile::Load()
{
    if (FLoaded)
        return;
    FLoaded = true;
    struct stat opened {};
    FContent = ReadWholeFile(SystemFileName(FSystemName), FState, FSize, &opened);
    FRead = {};
    if (FState == TIniLoadState::lsLoaded) {
        FRead.Exists = true;
        FRead.Device = opened.st_dev;
        FRead.Inode = opened.st_ino;
        FRead.Size = FSize;
        FRead.Modified = opened.st_mtim;
        FRead.Changed = opened.st_ctim;
        FRead.Compared = FSize <= kCompareBytesUpTo;
        if (FRead.Compared)
            FRead.Hash = BytesHash(FContent);
    }
    if (FState == TIniLoadState::lsMissing && !FReadFrom.isEmpty())
        FContent = ReadWholeFile(SystemFileName(FReadFrom), FState, FSize);

    if (FContent.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        FEncoding = TIniEncoding::ieUtf8;
        FContent.erase(0, kUtf8Mark.size());
    } else if (FContent.substr(0, kUtf16Mark.size()) == kUtf16Mark) {
        FEncoding = TIniEncoding::ieUtf16LE;
        const std::string_view units = std::string_view(FContent).substr(kUtf16Mark.size());
        if (units.size() % 2 != 0)
            FOddByte = units.substr(units.size() - 1);
        std::string text = Utf16LEToUtf8(units);
        FContent.swap(text);
    }
    ParseContent();
}

void TIniFile::ParseContent()
{
    TSection current;
    bool currentHasLines = false;
    const std::size_t size = FContent.size();
    std::size_t i = 0;
    std::uint32_t line = 0;
    while (i < size) {
        std::size_t end = i;
        while (end < size && FContent[end] != '\r' && FContent[end] != '\n')
            ++end;
        std::uint8_t eol = kEolNone;
        std::size_t next = end;
        if (end < size) {
            if (FContent[end] == '\r' && end + 1 < size && FContent[end + 1] == '\n') {
                eol = kEolCrLf;
                next += 2;
            } else {
                eol = FContent[end] == '\r' ? kEolCr : kEolLf;
                next += 1;
            }
        }
        if (FLineEnd == kEolNone)
            FLineEnd = eol;
        FLineStarts.push_back(static_cast<std::uint32_t>(i));

        std::string_view name;
        if (ParseHeader(std::string_view(FContent).substr(i, end - i), name)) {
            if (current.Header || currentHasLines)
                FSections.push_back(current);
            current = TSection{};
            current.First = line;
            current.Header = true;
        }
        currentHasLines = true;
        ++line;
        i = next;
    }
    FLineStarts.push_back(static_cast<std::uint32_t>(size));
    if (current.Header || currentHasLines)
        FSections.push_back(current);
    FLineStarts.shrink_to_fit();
    FSections.shrink_to_fit();
}

std::size_t TIniFile::LineCount(const TSection& s) const
{
    if (s.Own != kNone)
        return FOwnLines[s.Own].size();
    const std::size_t i = static_cast<std::size_t>(&s - FSections.data());
    const std::size_t end = i + 1 < FSections.size() ? FSections[i + 1].First : FLineStarts.size() - 1;
    return end - s.First;
}

std::string_view TIniFile::LineText(const TSection& s, std::size_t i) const
{
    if (s.Own != kNone)
        return TextOf(FOwnLines[s.Own][i]);
    const std::size_t n = s.First + i;
    std::string_view text = std::string_view(FContent).substr(FLineStarts[n], FLineStarts[n + 1] - FLineStarts[n]);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::uint8_t TIniFile::LineEol(const TSection& s, std::size_t i) const
{
    if (s.Own != kNone)
        return static_cast<std::uint8_t>(FOwnLines[s.Own][i].Info & 3u);
    const std::size_t n = s.First + i;
    const std::string_view all = std::string_view(FContent).substr(FLineStarts[n], FLineStarts[n + 1] - FLineStarts[n]);
    if (all.size() >= 2 && all.substr(all.size() - 2) == "\r\n")
        return kEolCrLf;
    if (!all.empty() && all.back() == '\n')
        return kEolLf;
    if (!all.empty() && all.back() == '\r')
        return kEolCr;
    return kEolNone;
}

std::string_view TIniFile::SectionName(const TSection& s) const
{
    std::string_view name;
    if (!s.Header || LineCount(s) == 0 || !ParseHeader(LineText(s, 0), name))
        return {};
    return name;
}

TIniLoadState TIniFile::LoadState()
{
    Load();
    return FState;
}

std::uint64_t TIniFile::LoadedSize()
{
    Load();
    return FSize;
}

TIniEncoding TIniFile::Encoding()
{
    Load();
    return FEncoding;
}

std::uint8_t TIniFile::LineEnd() const { return FLineEnd == kEolNone ? kEolCrLf : FLineEnd; }

void TIniFile::ForgetLookups()
{
    FSectionLookups.clear();
    FKeysSection = kNone;
    FKeySlots.clear();
    FKeyCount = 0;
    FLastKeyLine = kNone;
}

// The first live section of that name, or kNone. A program asks for few names, many
// times each: every name is looked for once.
std::uint32_t TIniFile::FindSection(std::string_view name)
{
    Load();
    std::string key = Lower(Trim(name));
    if (const auto it = FSectionLookups.find(key); it != FSectionLookups.end())
        return it->second;
    std::uint32_t found = kNone;
    for (std::uint32_t i = 0; i < FSections.size(); ++i) {
        const TSection& s = FSections[i];
        if (s.Header && !s.Erased && SameText(SectionName(s), Trim(name))) {
            found = i;
            break;
        }
    }
    FSectionLookups.emplace(std::move(key), found);
    return found;
}

// The key names of one section at a time in an open hash table: a program asks for the
// keys of one section, many times.
void TIniFile::IndexKeys(std::uint32_t section)
{
    if (FKeysSection == section)
        return;
    FKeysSection = section;
    FLastKeyLine = kNone;
    FKeysUnique = true;
    const TSection& s = FSections[section];
    const std::size_t count = LineCount(s);
    std::size_t size = 16;
    while (size * 3 < 4 * (std::max(count, FKeyHint) + 1))
        size *= 2;
    FKeySlots.assign(size, 0);
    FKeyCount = 0;
    for (std::size_t i = 1; i < count; ++i) {
        std::string_view key, raw;
        if (!ParseKey(LineText(s, i), key, raw))
            continue;
        if (ProbeKeyLine(section, key) == kNone)
            AddKeyLine(section, static_cast<std::uint32_t>(i));
        else
            FKeysUnique = false;
    }
}

std::uint32_t TIniFile::ProbeKeyLine(std::uint32_t section, std::string_view ident) const
{
    const TSection& s = FSections[section];
    const std::size_t mask = FKeySlots.size() - 1;
    for (std::size_t at = KeyHash(ident) & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = FKeySlots[at];
        if (slot == 0)
            return kNone;
        std::string_view key, raw;
        if (ParseKey(LineText(s, slot - 1), key, raw) && SameText(key, ident))
            return slot - 1;
    }
}

std::uint32_t TIniFile::FindKeyLine(std::uint32_t section, std::string_view ident)
{
    IndexKeys(section);
    // Keys are mostly asked for in the order they stand (s0, s1, ...): the line after
    // the last one found comes first. With no name twice in the section, it is the one.
    const TSection& s = FSections[section];
    if (FKeysUnique && FLastKeyLine != kNone && FLastKeyLine + 1 < LineCount(s)) {
        std::string_view key, raw;
        if (ParseKey(LineText(s, FLastKeyLine + 1), key, raw) && SameText(key, ident))
            return ++FLastKeyLine;
    }
    const std::uint32_t found = ProbeKeyLine(section, ident);
    if (found != kNone)
        FLastKeyLine = found;
    return found;
}

void TIniFile::AddKeyLine(std::uint32_t section, std::uint32_t line)
{
    const TSection& s = FSections[section];
    // At most three quarters full, so that a probe ends soon.
    if ((FKeyCount + 1) * 4 > FKeySlots.size() * 3) {
        std::vector<std::uint32_t> old(FKeySlots.size() * 2, 0);
        old.swap(FKeySlots);
        FKeyCount = 0;
        for (const std::uint32_t slot : old)
            if (slot != 0)
                AddKeyLine(section, slot - 1);
    }
    std::string_view key, raw;
    ParseKey(LineText(s, line), key, raw);
    const std::size_t mask = FKeySlots.size() - 1;
    std::size_t at = KeyHash(key) & mask;
    while (FKeySlots[at] != 0)
        at = (at + 1) & mask;
    FKeySlots[at] = line + 1;
    ++FKeyCount;
}

bool TIniFile::FindKey(std::string_view section, std::string_view ident, std::string_view& raw)
{
    const std::uint32_t s = FindSection(section);
    if (s == kNone)
        return false;
    const std::uint32_t line = FindKeyLine(s, Trim(ident));
    if (line == kNone)
        return false;
    std::string_view key;
    return ParseKey(LineText(FSections[s], line), key, raw);
}

TIniFile::TLine TIniFile::MakeLine(std::string_view text, std::uint8_t eol)
{
    if (text.size() > kMaxLine)
        throw EIniFileException::UnableToWrite(FFileName);
    const auto from = reinterpret_cast<std::uintptr_t>(FContent.data());
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    // Text of the file itself stays where it is.
    if (at >= from && at + text.size() <= from + FContent.size())
        return {static_cast<std::uint32_t>(at - from), static_cast<std::uint32_t>(text.size() << 3) | eol};
    const auto arena = reinterpret_cast<std::uintptr_t>(FArena.data());
    if (at >= arena && at + text.size() <= arena + FArena.size())
        return {static_cast<std::uint32_t>(at - arena), static_cast<std::uint32_t>(text.size() << 3) | 4u | eol};
    if (FArena.size() + text.size() > 0xffffffffu)
        throw EIniFileException::UnableToWrite(FFileName);
    const auto offset = static_cast<std::uint32_t>(FArena.size());
    FArena.append(text);
    return {offset, static_cast<std::uint32_t>(text.size() << 3) | 4u | eol};
}

std::string_view TIniFile::TextOf(const TLine& line) const
{
    const std::string& base = (line.Info & 4u) != 0 ? FArena : FContent;
    return std::string_view(base).substr(line.Offset, line.Info >> 3);
}

bool TIniFile::SectionExists(std::string_view section) { return FindSection(section) != kNone; }

bool TIniFile::ValueExists(std::string_view section, std::string_view ident)
{
    std::string_view raw;
    return FindKey(section, ident, raw);
}

std::string_view TIniFile::ReadStoredString(std::string_view section, std::string_view ident,
                                            std::string_view defaultValue)
{
    std::string_view raw;
    if (!FindKey(section, ident, raw))
        return defaultValue;
    return DecodeView(raw);
}

AnsiString TIniFile::StoredToAnsi(std::string_view stored) const
{
    return FEncoding == TIniEncoding::ieAnsi ? AnsiString(stored) : Utf8ToAnsi(stored, AnsiCodePage());
}

std::string TIniFile::ToStored(std::string_view ansi) const
{
    return FEncoding == TIniEncoding::ieAnsi ? std::string(ansi) : AnsiToUtf8(ansi, AnsiCodePage());
}

AnsiString TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view defaultValue)
{
    std::string_view raw;
    if (!FindKey(section, ident, raw))
        return AnsiString(defaultValue);
    return StoredToAnsi(DecodeView(raw));
}

std::vector<AnsiString> TIniFile::ReadSection(std::string_view section)
{
    std::vector<AnsiString> names;
    const std::uint32_t index = FindSection(section);
    if (index == kNone)
        return names;
    const TSection& s = FSections[index];
    for (std::size_t i = 1; i < LineCount(s); ++i) {
        std::string_view key, raw;
        if (ParseKey(LineText(s, i), key, raw) && FindKeyLine(index, key) == i)
            names.push_back(StoredToAnsi(key));
    }
    return names;
}

std::vector<TIniFile::TLine>& TIniFile::OwnLines(std::uint32_t section)
{
    TSection& s = FSections[section];
    if (s.Own == kNone) {
        std::vector<TLine> lines;
        const std::size_t count = LineCount(s);
        lines.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            lines.push_back(MakeLine(LineText(s, i), LineEol(s, i)));
        s.Own = static_cast<std::uint32_t>(FOwnLines.size());
        FOwnLines.push_back(std::move(lines));
    }
    return FOwnLines[s.Own];
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value)
{
    Load();
    WriteRaw(section, ident, ToStored(value));
}

void TIniFile::WriteStoredString(std::string_view section, std::string_view ident, std::string_view value)
{
    Load();
    WriteRaw(section, ident, value);
}

void TIniFile::WriteRaw(std::string_view section, std::string_view ident, std::string_view value)
{
    std::string oneLine(value);
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    const std::string_view name = Trim(ident);
    const auto line = [this](std::string_view text, std::uint8_t eol) { return MakeLine(text, eol); };

    std::uint32_t index = FindSection(section);
    if (index == kNone) {
        for (std::uint32_t i = 0; i < FSections.size(); ++i)
            if (FSections[i].Header && FSections[i].Erased && SameText(SectionName(FSections[i]), Trim(section))) {
                index = i;
                break;
            }
        if (index == kNone) {
            index = static_cast<std::uint32_t>(FSections.size());
            FSections.push_back(TSection{});
            FSections.back().First = static_cast<std::uint32_t>(FLineStarts.size() - 1);
            FSections.back().Header = true;
            FSections.back().Own = static_cast<std::uint32_t>(FOwnLines.size());
            FOwnLines.emplace_back();
        }
        std::vector<TLine>& lines = OwnLines(index);
        // An erased section kept the header line and its trailing blank lines.
        if (lines.empty())
            lines.push_back({});
        lines.front() = line("[" + ToStored(section) + "]", LineEnd());
        FSections[index].Erased = false;
        ForgetLookups();
    }

    std::vector<TLine>& lines = OwnLines(index);
    const std::string encoded = IniEncodeValue(oneLine);
    if (const std::uint32_t found = FindKeyLine(index, name); found != kNone) {
        // Keep the key as it was written, blanks included.
        const std::string_view old = TextOf(lines[found]);
        lines[found] = line(std::string(old.substr(0, old.find('=') + 1)) + encoded,
                            static_cast<std::uint8_t>(lines[found].Info & 3u));
    } else {
        // After the last line that is not blank, so that blank lines keep separating
        // this section from the next. The lines after it are blank, so no key moves.
        std::size_t at = lines.size();
        while (at > 1 && Trim(TextOf(lines[at - 1])).empty())
            --at;
        if ((lines[at - 1].Info & 3u) == kEolNone)
            lines[at - 1].Info |= LineEnd();
        const std::string text = ToStored(name) + "=" + encoded;
        // A value carried over from the file's own text, with the same key in front of
        // it there: the line is already there, whole (a list saved again).
        const auto from = reinterpret_cast<std::uintptr_t>(FContent.data());
        const auto valueAt = reinterpret_cast<std::uintptr_t>(value.data());
        const std::size_t prefix = text.size() - value.size();
        const bool there = encoded == value && valueAt >= from + prefix &&
                           valueAt + value.size() <= from + FContent.size() &&
                           std::string_view(FContent).substr(valueAt - from - prefix, text.size()) == text;
        const TLine added =
            line(there ? std::string_view(FContent).substr(valueAt - from - prefix, text.size()) : text, LineEnd());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added);
        FLastKeyLine = kNone;
        AddKeyLine(index, static_cast<std::uint32_t>(at));
    }
    FModified = true;
}

void TIniFile::EraseSection(std::string_view section)
{
    Load();
    bool erased = false;
    for (std::uint32_t i = 0; i < FSections.size(); ++i) {
        TSection& s = FSections[i];
        if (!s.Header || s.Erased || !SameText(SectionName(s), Trim(section)))
            continue;
        // The header and the blank lines that end the section stay for a section
        // written again here, so that it stays apart from the next one.
        const std::size_t count = LineCount(s);
        std::size_t tail = count;
        while (tail > 1 && Trim(LineText(s, tail - 1)).empty())
            --tail;
        // A section erased is mostly written again at the same length: room for that.
        std::vector<TLine> kept;
        kept.reserve(count + count / 16 + 16);
        FKeyHint = std::max(FKeyHint, count);
        for (std::size_t line = 0; line < count; line = line == 0 ? tail : line + 1)
            kept.push_back(MakeLine(LineText(s, line), LineEol(s, line)));
        if (s.Own == kNone) {
            s.Own = static_cast<std::uint32_t>(FOwnLines.size());
            FOwnLines.push_back(std::move(kept));
        } else {
            FOwnLines[s.Own] = std::move(kept);
        }
        FSections[i].Erased = true;
        erased = true;
        FModified = true;
    }
    if (erased)
        ForgetLookups();
}

// Writes the file's bytes to fd in blocks, so that a big list is never held twice.
bool TIniFile::Serialize(int fd) const
{
    constexpr std::size_t kBlock = 1 << 20;
    std::string out;
    out.reserve(kBlock + 4096);
    bool first = true;
    // A block ends at a line end, so that no character of UTF-8 is cut in two.
    const auto flush = [&](bool last) {
        if (out.size() < kBlock && !last)
            return true;
        std::string bytes;
        std::string_view data = out;
        if (FEncoding == TIniEncoding::ieUtf16LE) {
            bytes = (first ? std::string(kUtf16Mark) : std::string()) + Utf8ToUtf16LE(out) + (last ? FOddByte : "");
            data = bytes;
        } else if (FEncoding == TIniEncoding::ieUtf8 && first) {
            bytes = std::string(kUtf8Mark) + out;
            data = bytes;
        }
        first = false;
        const bool ok = WriteAll(fd, data);
        out.clear();
        return ok;
    };
    bool previousHadEol = true;
    bool any = false;
    char previousByte = 0;
    for (const TSection& s : FSections) {
        if (s.Erased)
            continue;
        const std::size_t count = LineCount(s);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view text = LineText(s, i);
            const std::uint8_t eol = LineEol(s, i);
            // Only the very last line may go without a line end.
            if (!previousHadEol) {
                out += EolText(LineEnd());
                previousByte = out.back();
            }
            // A lone CR before an empty line ending in LF would read back as one CRLF,
            // and the blank line would go. Such neighbours meet only where lines written
            // here join the file's own: the CR becomes a CRLF.
            if (any && previousByte == '\r' && text.empty() && eol == kEolLf)
                out += '\n';
            out += text;
            out += EolText(eol);
            if (!text.empty() || eol != kEolNone) {
                any = true;
                previousByte = eol != kEolNone ? EolText(eol).back() : text.back();
            }
            previousHadEol = eol != kEolNone;
            if (!flush(false))
                return false;
        }
    }
    return flush(true);
}

bool TIniFile::StillTheFileRead() const
{
    const std::string name = SystemFileName(FSystemName);
    struct stat now {};
    if (::stat(name.c_str(), &now) != 0)
        return errno == ENOENT && !FRead.Exists;
    if (!FRead.Exists || now.st_dev != FRead.Device || now.st_ino != FRead.Inode ||
        static_cast<std::uint64_t>(now.st_size) != FRead.Size || !SameTime(now.st_mtim, FRead.Modified) ||
        !SameTime(now.st_ctim, FRead.Changed))
        return false;
    if (!FRead.Compared)
        return true;
    TIniLoadState state{};
    std::uint64_t size = 0;
    const std::string bytes = ReadWholeFile(name, state, size);
    return state == TIniLoadState::lsLoaded && size == FRead.Size && BytesHash(bytes) == FRead.Hash;
}

bool TIniFile::Update(bool onlyUnchanged)
{
    if (!FModified)
        return true;
    // A file that could not be read whole is never replaced by what was read of it.
    if (FState == TIniLoadState::lsUnreadable || FState == TIniLoadState::lsTooLarge)
        throw EIniFileException::UnableToWrite(FFileName);
    const std::function<bool()> unchanged = [this] { return StillTheFileRead(); };
    switch (ReplaceFile(SystemFileName(FSystemName), [this](int fd) { return Serialize(fd); },
                        onlyUnchanged ? unchanged : std::function<bool()>())) {
    case TReplaced::Failed:
        throw EIniFileException::UnableToWrite(FFileName);
    case TReplaced::Changed:
        // What was made from the old file is of no use any more.
        FModified = false;
        return false;
    case TReplaced::Written:
        break;
    }
    FModified = false;
    return true;
}

void TIniFile::UpdateFile() { Update(false); }

bool TIniFile::UpdateFileIfUnchanged() { return Update(true); }

} // namespace tessarel
