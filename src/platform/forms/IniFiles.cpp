#include "IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "Files.h"

namespace tessarel {

struct TIniFile::TLine {
    AnsiString Text;
    AnsiString Eol; // "\r\n", "\n", "\r", or empty for a last line without one
};

// A section with its header line and every line up to the next header. The lines before
// the first header form a section without a header.
struct TIniFile::TSection {
    AnsiString Name;
    bool Header = false;
    bool Erased = false;
    std::vector<TLine> Lines;
    // Lower-cased key name -> index in Lines of its first line.
    std::unordered_map<AnsiString, std::size_t> Keys;
    // The blank lines that ended an erased section, given back when it is written again
    // so that it stays apart from the next one.
    std::vector<TLine> ErasedTail;
};

namespace {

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

bool ReadWholeFile(const std::string& path, AnsiString& content)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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

// Writes data to a new file beside path and renames it over path, so that a reader (or a
// crash) sees either the old file or the new one, whole.
bool ReplaceFile(std::string path, std::string_view data)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A link stays a link: the file it points to is the one replaced.
    if (fs::is_symlink(path, ec)) {
        const fs::path target = fs::canonical(path, ec);
        if (!ec)
            path = target.string();
    }
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return false;

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    if (exists)
        (void)::fchmod(fd, old.st_mode & 07777);

    bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    const std::string dir = fs::path(path).parent_path().string();
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

AnsiString IniDecodeValue(std::string_view raw)
{
    std::string_view v = Trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return AnsiString(v);
}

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

TIniFile::TIniFile(std::string_view fileName) : FFileName(fileName) {}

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

void TIniFile::Load()
{
    if (FLoaded)
        return;
    FLoaded = true;
    AnsiString content;
    if (!ReadWholeFile(SystemFileName(FFileName), content))
        content.clear();

    auto current = std::make_unique<TSection>();
    std::size_t i = 0;
    while (i < content.size()) {
        const auto end = content.find_first_of("\r\n", i);
        TLine line;
        if (end == AnsiString::npos) {
            line.Text = content.substr(i);
            i = content.size();
        } else {
            line.Text = content.substr(i, end - i);
            const bool crlf = content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n';
            line.Eol = content.substr(end, crlf ? 2 : 1);
            i = end + line.Eol.size();
        }
        if (FLineEnd.empty())
            FLineEnd = line.Eol;

        std::string_view name, key, raw;
        if (ParseHeader(line.Text, name)) {
            if (current->Header || !current->Lines.empty())
                FSections.push_back(std::move(current));
            current = std::make_unique<TSection>();
            current->Name = AnsiString(name);
            current->Header = true;
        } else if (current->Header && ParseKey(line.Text, key, raw)) {
            current->Keys.try_emplace(LowerCase(key), current->Lines.size());
        }
        current->Lines.push_back(std::move(line));
    }
    if (current->Header || !current->Lines.empty())
        FSections.push_back(std::move(current));
}

const AnsiString& TIniFile::LineEnd() const
{
    static const AnsiString crlf = "\r\n";
    return FLineEnd.empty() ? crlf : FLineEnd;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view name)
{
    Load();
    for (auto& s : FSections)
        if (s->Header && !s->Erased && SameText(s->Name, name))
            return s.get();
    return nullptr;
}

const TIniFile::TLine* TIniFile::FindKey(std::string_view section, std::string_view ident)
{
    TSection* s = FindSection(section);
    if (s == nullptr)
        return nullptr;
    const auto it = s->Keys.find(LowerCase(Trim(ident)));
    return it == s->Keys.end() ? nullptr : &s->Lines[it->second];
}

bool TIniFile::SectionExists(std::string_view section) { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view ident)
{
    return FindKey(section, ident) != nullptr;
}

AnsiString TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view defaultValue)
{
    const TLine* line = FindKey(section, ident);
    if (line == nullptr)
        return AnsiString(defaultValue);
    std::string_view key, raw;
    ParseKey(line->Text, key, raw);
    return IniDecodeValue(raw);
}

std::vector<AnsiString> TIniFile::ReadSection(std::string_view section)
{
    std::vector<AnsiString> names;
    TSection* s = FindSection(section);
    if (s == nullptr)
        return names;
    for (std::size_t i = 1; i < s->Lines.size(); ++i) {
        std::string_view key, raw;
        if (ParseKey(s->Lines[i].Text, key, raw) && s->Keys.at(LowerCase(key)) == i)
            names.emplace_back(key);
    }
    return names;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value)
{
    AnsiString oneLine(value);
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    const std::string_view name = Trim(ident);

    TSection* s = FindSection(section);
    if (s == nullptr) {
        for (auto& erased : FSections)
            if (erased->Header && erased->Erased && SameText(erased->Name, section)) {
                s = erased.get();
                break;
            }
        if (s == nullptr) {
            FSections.push_back(std::make_unique<TSection>());
            s = FSections.back().get();
            s->Header = true;
        }
        s->Name = AnsiString(section);
        s->Erased = false;
        s->Lines.clear();
        s->Lines.push_back({"[" + AnsiString(section) + "]", LineEnd()});
        s->Lines.insert(s->Lines.end(), s->ErasedTail.begin(), s->ErasedTail.end());
        s->ErasedTail.clear();
        s->Keys.clear();
    }

    const AnsiString encoded = IniEncodeValue(oneLine);
    const auto it = s->Keys.find(LowerCase(name));
    if (it != s->Keys.end()) {
        // Keep the key as it was written, blanks included.
        TLine& line = s->Lines[it->second];
        line.Text.resize(line.Text.find('=') + 1);
        line.Text += encoded;
    } else {
        // After the last line that is not blank, so that blank lines keep separating
        // this section from the next. The lines after it are blank, so no key moves.
        std::size_t at = s->Lines.size();
        while (at > 1 && Trim(s->Lines[at - 1].Text).empty())
            --at;
        if (s->Lines[at - 1].Eol.empty())
            s->Lines[at - 1].Eol = LineEnd();
        s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at),
                        TLine{AnsiString(name) + "=" + encoded, LineEnd()});
        s->Keys.emplace(LowerCase(name), at);
    }
    FModified = true;
}

void TIniFile::EraseSection(std::string_view section)
{
    Load();
    for (auto& s : FSections) {
        if (!s->Header || s->Erased || !SameText(s->Name, section))
            continue;
        std::size_t tail = s->Lines.size();
        while (tail > 1 && Trim(s->Lines[tail - 1].Text).empty())
            --tail;
        s->ErasedTail.assign(s->Lines.begin() + static_cast<std::ptrdiff_t>(tail), s->Lines.end());
        s->Lines.clear();
        s->Keys.clear();
        s->Erased = true;
        FModified = true;
    }
}

AnsiString TIniFile::Serialize() const
{
    AnsiString out;
    const TLine* previous = nullptr;
    for (const auto& s : FSections) {
        if (s->Erased)
            continue;
        for (const TLine& line : s->Lines) {
            // Only the very last line may go without a line end.
            if (previous != nullptr && previous->Eol.empty())
                out += LineEnd();
            // A lone CR before an empty line ending in LF would read back as one CRLF,
            // and the blank line would go. Such neighbours meet only where lines written
            // here join the file's own: the CR becomes a CRLF.
            if (!out.empty() && out.back() == '\r' && line.Text.empty() && !line.Eol.empty() && line.Eol.front() == '\n')
                out += '\n';
            out += line.Text;
            out += line.Eol;
            previous = &line;
        }
    }
    return out;
}

void TIniFile::UpdateFile()
{
    if (!FModified)
        return;
    if (!ReplaceFile(SystemFileName(FFileName), Serialize()))
        throw EIniFileException::UnableToWrite(FFileName);
    FModified = false;
}

} // namespace tessarel
