// TIniFile: reading as the Windows functions read, writing whole files, failing safely.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessarel/forms/Files.h"
#include "tessarel/forms/IniFiles.h"

using namespace tessarel;

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder under /tmp and a path in it for test.ini, which does not exist
// until a test makes it. Write and Read handle raw bytes without TIniFile, so a test can set up
// and compare exact file contents. SaveList and LoadList go through TIniFile and share one scheme:
// items under s0, s1 and so on in section "test".
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds
        // the folder's real name.
        char pattern[] = "/tmp/tessarel-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
        FPath = FDir + "/test.ini";
    }
    void TearDown() override
    {
        // With an error code these calls report failure instead of throwing out of TearDown.
        // Permissions come first, because a folder its owner cannot write to or search cannot be
        // emptied.
        std::error_code ec;
        fs::permissions(FDir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(FDir, ec);
    }

    void Write(const std::string& bytes) const
    {
        // The stream closes on return, so the bytes are in the file before a test opens it. Binary
        // mode keeps the mix of \r\n and \n as given.
        std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string Read() const
    {
        std::ifstream in(FPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Everything in the folder but the file itself: a save must leave nothing behind.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FDir))
            if (entry.path().filename() != "test.ini")
                names.push_back(entry.path().filename().string());
        return names;
    }
    // Saves a list the way the test program does.
    static void SaveList(TIniFile& ini, const std::vector<std::string>& items)
    {
        // Without this, a shorter list would leave old keys behind: two items saved over s0, s1
        // and s2 would load as three.
        ini.EraseSection("test");
        for (std::size_t n = 0; n < items.size(); ++n)
            ini.WriteString("test", "s" + std::to_string(n), items[n]);
        ini.UpdateFile();
    }
    std::vector<std::string> LoadList() const
    {
        // A new object reads from disk, so the result shows what was saved and not what another
        // TIniFile still holds in memory.
        TIniFile ini(FPath);
        std::vector<std::string> items;
        for (int n = 0;; ++n) {
            const std::string key = "s" + std::to_string(n);
            // A missing key ends the list, not an empty value: "s1=" counts as an item.
            if (!ini.ValueExists("test", key))
                break;
            items.push_back(ini.ReadString("test", key, "<default>"));
        }
        return items;
    }

    std::string FDir;
    std::string FPath;
};

TEST_F(IniFileTest, NamesMatchWithoutRegardToAsciiCase)
{
    Write("[TEST]\r\nS0=first\r\ns1=second\r\n[Other]\r\nKey=v\r\n");
    TIniFile ini(FPath);
    EXPECT_TRUE(ini.ValueExists("test", "s0"));
    EXPECT_TRUE(ini.ValueExists("Test", "S1"));
    EXPECT_EQ(ini.ReadString("test", "s0", ""), "first");
    EXPECT_EQ(ini.ReadString("other", "KEY", ""), "v");
    EXPECT_FALSE(ini.ValueExists("test", "s2"));
    EXPECT_EQ(ini.ReadString("test", "s2", "dflt"), "dflt");
    EXPECT_FALSE(ini.ValueExists("missing", "s0"));
}

TEST_F(IniFileTest, ListStopsAtTheFirstGapAndKeepsEmptyValues)
{
    // s3 is missing, so the loop ends at n = 3 and s4 is not reached.
    Write("[test]\ns0=a\ns1=\ns2=c\ns4=e\nother=x\n");
    EXPECT_EQ(LoadList(), (std::vector<std::string>{"a", "", "c"}));
}

TEST_F(IniFileTest, LongValuesAndLongKeyListsComeBackWhole)
{
    const std::string longValue(100000, 'x');
    std::string file = "[test]\r\ns0=" + longValue + "\r\n";
    // Key names far beyond 16,384 bytes in all.
    for (int n = 1; n < 5000; ++n)
        file += "s" + std::to_string(n) + "=v" + std::to_string(n) + "\r\n";
    Write(file);
    const auto items = LoadList();
    // The names s0 to s4999 take 5,000 letters and 18,890 digits, 23,890 bytes in all. The size is
    // asserted because items[4999] below would otherwise be out of range.
    ASSERT_EQ(items.size(), 5000u);
    EXPECT_EQ(items[0], longValue);
    EXPECT_EQ(items[4999], "v4999");
}

TEST_F(IniFileTest, ReadingAMissingFileCreatesNothing)
{
    {
        // Neither UpdateFile without changes nor the destructor may create the file; the inner
        // scope makes both run before the check.
        TIniFile ini(FPath);
        EXPECT_FALSE(ini.ValueExists("test", "s0"));
        ini.UpdateFile();
    }
    EXPECT_FALSE(fs::exists(FPath));
}

TEST_F(IniFileTest, ValuesReadLikeTheWindowsFunctionsAndSurviveAWrite)
{
    struct Case {
        std::string raw;     // as it stands after "=" in a file
        std::string decoded; // what ReadString gives
    };
    // Blanks around the value go, then one matching pair of quotes, and blanks inside the quotes
    // stay. A lone quote or an unmatched pair is kept as text.
    const Case cases[] = {
        {"plain", "plain"},          {"  padded  ", "padded"},  {"\t tab", "tab"},   {"\"quoted\"", "quoted"},
        {"'single'", "single"},      {"\" in quotes \"", " in quotes "},          {"\"", "\""},
        {"\"a'", "\"a'"},            {"", ""},                  {"a=b", "a=b"},   {"x<sup>2</sup>", "x<sup>2</sup>"},
        {"\xc0\xe1\xe2\xff", "\xc0\xe1\xe2\xff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniDecodeValue(c.raw), c.decoded) << c.raw;
        // Whatever a value is, it is written so that it reads back as it was.
        EXPECT_EQ(IniDecodeValue(IniEncodeValue(c.raw)), c.raw) << c.raw;
        // Decoding strips quotes and outer blanks, so encoding has to protect them: " in quotes "
        // written bare would come back without its blanks.
        EXPECT_EQ(IniDecodeValue(IniEncodeValue(c.decoded)), c.decoded) << c.decoded;
    }
}

TEST_F(IniFileTest, AListSavedReadsBackAsItWas)
{
    // Each item is a case that could be lost: empty, blanks at either end, text that has quotes of
    // its own, and equal neighbours, which stay apart because keys come from positions.
    const std::vector<std::string> items = {"a", "", " lead", "trail ", "\"both\"", "'x'", "dup", "dup",
                                            std::string(3000, 'y'), "\xc0\xe1\xe2 <b>x</b> &#60;"};
    {
        TIniFile ini(FPath);
        SaveList(ini, items);
    }
    EXPECT_EQ(LoadList(), items);
}

TEST_F(IniFileTest, SaveRewritesTheSectionAndKeepsEverythingElseByteForByte)
{
    const std::string before = "; comment line\n"
                               "[first]\r\n"
                               "a = 1 \r\n"
                               "\r\n"
                               "[Test]\r\n"
                               "s0=old0\r\n"
                               "s1=old1\r\n"
                               "s3=gap\r\n"
                               "extra=dropped\r\n"
                               "\r\n"
                               "[last]\n"
                               "b=\xe9\xea\n"
                               "no line end";
    Write(before);
    {
        TIniFile ini(FPath);
        SaveList(ini, {"new0", "new1"});
    }
    // The section is rebuilt where it stood, with its heading spelt as in the call, "test" for
    // "Test". The keys s3 and extra go, but the blank line before [last] stays, as do the mixed
    // line ends elsewhere.
    EXPECT_EQ(Read(), "; comment line\n"
                      "[first]\r\n"
                      "a = 1 \r\n"
                      "\r\n"
                      "[test]\n" // the file's line end: that of its first line
                      "s0=new0\n"
                      "s1=new1\n"
                      "\r\n"
                      "[last]\n"
                      "b=\xe9\xea\n"
                      "no line end");
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(IniFileTest, NewSectionGoesAtTheEndAfterALineEnd)
{
    // The last line has no end, so one must be added first, or the heading would run on from
    // "k=v".
    Write("[other]\r\nk=v");
    {
        TIniFile ini(FPath);
        SaveList(ini, {"x"});
    }
    EXPECT_EQ(Read(), "[other]\r\nk=v\r\n[test]\r\ns0=x\r\n");
}

TEST_F(IniFileTest, EveryCopyOfTheSectionIsErased)
{
    Write("[test]\ns0=a\n[x]\ny=1\n[TEST]\ns0=b\ns1=c\n");
    {
        TIniFile ini(FPath);
        SaveList(ini, {"only"});
    }
    // The new section takes the place of the first copy; the later [TEST] goes with its keys.
    EXPECT_EQ(Read(), "[test]\ns0=only\n[x]\ny=1\n");
}

TEST_F(IniFileTest, WriteStringReplacesAKeyInPlace)
{
    Write("[test]\nS0 = old\nk=v\n");
    {
        TIniFile ini(FPath);
        ini.WriteString("test", "s0", "new");
        ini.WriteString("test", "s1", "added");
        ini.UpdateFile();
    }
    // For a key already there, the text up to and including "=" is kept, so "S0 = old" becomes "S0
    // =new". A new key goes at the end of the section.
    EXPECT_EQ(Read(), "[test]\nS0 =new\nk=v\ns1=added\n");
    EXPECT_EQ(LoadList(), (std::vector<std::string>{"new", "added"}));
}

TEST_F(IniFileTest, ALineBreakInAValueCannotSplitTheLine)
{
    {
        TIniFile ini(FPath);
        SaveList(ini, {"one\ntwo\r\n[evil]"});
    }
    // Each break character becomes one blank: \n gives one, \r\n gives two.
    EXPECT_EQ(LoadList(), (std::vector<std::string>{"one two  [evil]"}));
    TIniFile ini(FPath);
    EXPECT_FALSE(ini.SectionExists("evil"));
}

TEST_F(IniFileTest, ReadSectionListsKeysInFileOrder)
{
    Write("[test]\nb=1\na=2\nB=3\nnot a key\n=nameless\n");
    TIniFile ini(FPath);
    // "B" repeats "b" when case is ignored, a line without "=" is no key, and neither is an empty
    // name.
    EXPECT_EQ(ini.ReadSection("TEST"), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ini.ReadString("test", "b", ""), "1"); // the first of two equal names
}

TEST_F(IniFileTest, ChangesAreWrittenAtDestructionWhenNotYetWritten)
{
    {
        TIniFile ini(FPath);
        // UpdateFile is left out on purpose: the write has to come from the destructor at the
        // closing brace.
        ini.WriteString("test", "s0", "kept");
    }
    EXPECT_EQ(LoadList(), (std::vector<std::string>{"kept"}));
}

TEST_F(IniFileTest, TheFileKeepsItsPermissionsAndItsLink)
{
    Write("[test]\ns0=a\n");
    ::chmod(FPath.c_str(), 0640);
    const std::string link = FDir + "/link.ini";
    fs::create_symlink(FPath, link);
    {
        // Opened through the link, the save must replace the file it points to; a rename onto the
        // link's own name would turn the link into a plain file.
        TIniFile ini(link);
        SaveList(ini, {"b"});
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(), "[test]\ns0=b\n");
    struct stat info {};
    ASSERT_EQ(::stat(FPath.c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, FailedSaveRaisesAndLeavesTheOldFileAlone)
{
    // A folder where the file should be: no rename can replace it, not even as root.
    fs::create_directory(FPath);
    std::ofstream(FPath + "/inside") << "untouched";
    // Neither opening the folder's path nor changing values raises; the failure shows only in
    // UpdateFile.
    TIniFile ini(FPath);
    ini.EraseSection("test");
    ini.WriteString("test", "s0", "x");
    try {
        ini.UpdateFile();
        FAIL() << "UpdateFile did not raise";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + FPath);
    }
    EXPECT_TRUE(fs::is_directory(FPath));
    EXPECT_TRUE(fs::exists(FPath + "/inside"));
    EXPECT_TRUE(Leftovers().empty());

    // The changes are still pending: once the obstacle is gone they are written.
    fs::remove_all(FPath);
    ini.UpdateFile();
    // There was no earlier file to take a line end from, so \r\n is used.
    EXPECT_EQ(Read(), "[test]\r\ns0=x\r\n");
}

TEST_F(IniFileTest, FailedSaveInAMissingFolderRaises)
{
    const std::string path = FDir + "/no/such/folder/test.ini";
    TIniFile ini(path);
    ini.WriteString("test", "s0", "x");
    // The change is still pending when ini is destroyed, so the destructor meets the same failure
    // and must not let an exception out, which would end the program.
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);
}

TEST_F(IniFileTest, AWriteCutShortLeavesTheOldFileWhole)
{
    const std::string before = "[test]\r\ns0=old\r\n";
    Write(before);
    TIniFile ini(FPath);
    ini.EraseSection("test");
    // 64 KiB is well above the 4,096 byte limit set below, so the write cannot complete.
    ini.WriteString("test", "s0", std::string(64 * 1024, 'n'));

    // A file size limit makes the write fail half-way, even for root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write returns an error that
    // TIniFile can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is only noted here, so that the limit and the signal handler are put back before
    // anything is checked.
    bool raised = false;
    try {
        ini.UpdateFile();
    } catch (const EIniFileException&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    // This must be read while ini is alive: its change is still pending, and with the limit lifted
    // the destructor may write it.
    EXPECT_EQ(Read(), before);
    EXPECT_TRUE(Leftovers().empty());
}

TEST(FileNames, FolderAndNameParts)
{
    struct Case {
        const char* name;
        const char* path;
        const char* dir;
        const char* file;
    };
    // The path keeps its closing slash and the folder drops it, except for the root, where "/" is
    // all there is. A name ending in a slash has an empty file part.
    const Case cases[] = {
        {"/opt/app/Test_Tessarel", "/opt/app/", "/opt/app", "Test_Tessarel"},
        {"/Test_Tessarel", "/", "/", "Test_Tessarel"},
        {"Test_Tessarel", "", "", "Test_Tessarel"},
        {"/opt/app/", "/opt/app/", "/opt/app", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("/opt"), "/opt/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/"), "/opt/");
}

TEST(FileNames, RussianNamesReachTheFileSystemAsUtf8)
{
    // "Тест" in the ANSI code page.
    const std::string ansi = "/tmp/\xd2\xe5\xf1\xf2";
    // The four letters are one byte each in the ANSI string and two each in UTF-8, so four bytes
    // become eight. Only names are converted; no file is made.
    EXPECT_EQ(SystemFileName(ansi), "/tmp/Тест");
    EXPECT_EQ(FromSystemFileName("/tmp/Тест"), ansi);
}

} // namespace
