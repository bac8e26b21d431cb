// test.ini as the test program uses it: arbitrary bytes are the file, as they are, after
// a UTF-8 byte-order mark and after a UTF-16 LE one (then read as UTF-16 units); the
// sample list is loaded as the program loads it; one more sample (the file's first line)
// is gained and the list saved as the program saves it (the file's samples kept as they
// are stored, the gained one after them). Then:
//   - the list read back from the new file equals the list saved;
//   - the file keeps its mark, and every other section comes back byte for byte in the
//     file's encoding (a last line without a line end may gain one);
//   - saving once more, with nothing gained, writes the same bytes again;
//   - every sample comes back unchanged from the combo box, which holds Unicode: the
//     program converts it from the ANSI code page and back.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Printable.h"
#include "SampleList.h"
#include "tessarel/forms/IniFiles.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

std::string gPath;

void WriteFile(std::string_view bytes)
{
    std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile()
{
    std::ifstream in(gPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadList()
{
    TIniFile ini(gPath);
    std::vector<std::string> list;
    for (int n = 0; ini.ValueExists("test", "s" + std::to_string(n)); ++n)
        list.push_back(ini.ReadString("test", "s" + std::to_string(n), ""));
    return list;
}

// The file's text in its own encoding, its mark taken off.
std::string Decoded(const std::string& bytes, std::string& mark)
{
    if (bytes.rfind("\xef\xbb\xbf", 0) == 0) {
        mark = bytes.substr(0, 3);
        return bytes.substr(3);
    }
    if (bytes.rfind("\xff\xfe", 0) == 0) {
        mark = bytes.substr(0, 2);
        return Utf16LEToUtf8(std::string_view(bytes).substr(2));
    }
    mark.clear();
    return bytes;
}

// ---- A reading of the file kept deliberately simple, for the byte-for-byte check -------

struct TLine {
    std::string Text, Eol;
};

std::vector<TLine> Lines(const std::string& s)
{
    std::vector<TLine> lines;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        while (j < s.size() && s[j] != '\r' && s[j] != '\n')
            ++j;
        std::size_t k = j;
        if (k < s.size())
            k += (s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ? 2 : 1;
        lines.push_back({s.substr(i, j - i), s.substr(j, k - j)});
        i = k;
    }
    return lines;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A header is a line that, blanks trimmed, begins with "[" and holds a "]".
bool IsTestHeader(std::string_view text, bool& header)
{
    const std::string_view t = Trim(text);
    header = !t.empty() && t.front() == '[' && t.find(']') != std::string_view::npos;
    return header && SameText(Trim(t.substr(1, t.find(']') - 1)), "test");
}

// The lines of every section but "test", in order (the lines before the first header included).
std::vector<TLine> OtherSections(const std::string& content)
{
    std::vector<TLine> kept;
    bool inTest = false;
    for (const TLine& line : Lines(content)) {
        bool header = false;
        const bool test = IsTestHeader(line.Text, header);
        if (header)
            inTest = test;
        if (!inTest)
            kept.push_back(line);
    }
    return kept;
}

[[noreturn]] void Fail(const std::string& what, const std::string& before, const std::string& after)
{
    std::fprintf(stderr, "test.ini: %s\n  before: %s\n  after:  %s\n", what.c_str(), Printable(before).c_str(),
                 Printable(after).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    gPath = std::string(base) + "/tessarel-fuzz-ini-" + std::to_string(getpid()) + "/test.ini";
    const std::string dir = gPath.substr(0, gPath.rfind('/'));
    if (mkdir(dir.c_str(), 0700) != 0 && access(dir.c_str(), W_OK) != 0) {
        std::perror(dir.c_str());
        std::abort();
    }
    return 0;
}

namespace {

void CheckOne(const std::string& before)
{
    WriteFile(before);
    const TSamplePlace place{QString::fromStdString(gPath), QString()};

    const TSampleList loaded = LoadSampleList(place);
    if (!loaded.Error.empty())
        Fail("load failed: " + loaded.Error, before, "");
    const std::vector<std::string> samples = loaded.Samples.ToVector();
    if (samples != ReadList())
        Fail("the program's list is not the file's", before, "");
    for (const std::string& sample : samples)
        if (Utf8ToAnsi(AnsiToUtf8(sample, AnsiCodePage()), AnsiCodePage()) != sample)
            Fail("a sample does not survive the combo box: \"" + Printable(sample) + "\"", before, "");
    std::string mark;
    const std::vector<TLine> lines = Lines(Decoded(before, mark));
    // The gained formula comes from the combo box: bytes of the code page.
    const std::string gained = lines.empty() ? std::string() : Utf8ToAnsi(AnsiToUtf8(lines.front().Text, AnsiCodePage()), AnsiCodePage());
    std::vector<std::string> list = samples;
    list.push_back(gained);
    TSampleCounts counts;
    try {
        counts = SaveSampleList(place, TSampleCounts(loaded.Samples), {gained});
    } catch (const Exception& e) {
        Fail("save failed: " + e.Message(), before, ReadFile());
    }
    const std::string after = ReadFile();

    const std::vector<std::string> back = ReadList();
    if (back != list) {
        std::string detail = "list of " + std::to_string(list.size()) + " read back as " +
                             std::to_string(back.size()) + " entries";
        for (std::size_t i = 0; i < list.size() && i < back.size(); ++i)
            if (list[i] != back[i]) {
                detail += "; s" + std::to_string(i) + " \"" + Printable(list[i]) + "\" came back as \"" +
                          Printable(back[i]) + "\"";
                break;
            }
        Fail(detail, before, after);
    }

    std::string afterMark;
    const std::vector<TLine> old = OtherSections(Decoded(before, mark)), kept = OtherSections(Decoded(after, afterMark));
    if (afterMark != mark)
        Fail("the byte-order mark changed", before, after);
    bool same = old.size() == kept.size();
    for (std::size_t i = 0; same && i < old.size(); ++i)
        same = old[i].Text == kept[i].Text && (old[i].Eol == kept[i].Eol || old[i].Eol.empty());
    if (!same)
        Fail("other sections changed", before, after);

    try {
        SaveSampleList(place, counts, {});
    } catch (const Exception& e) {
        Fail("second save failed: " + e.Message(), after, ReadFile());
    }
    if (ReadFile() != after)
        Fail("saving the same list again wrote other bytes", after, ReadFile());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckOne(bytes);
    CheckOne("\xef\xbb\xbf" + bytes);
    CheckOne("\xff\xfe" + bytes);
    return 0;
}
