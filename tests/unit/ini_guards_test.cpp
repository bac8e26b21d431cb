// TIniFile on files that need care: byte-order marks, names outside the code page, files
// the user may not read or write, files too large to load, leftovers of killed saves,
// and the lock that keeps two saves apart.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <QString>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "tessarel/forms/Files.h"
#include "tessarel/forms/IniFiles.h"

using namespace tessarel;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadList(TIniFile& ini)
{
    std::vector<std::string> list;
    for (int n = 0; ini.ValueExists("test", "s" + std::to_string(n)); ++n)
        list.push_back(ini.ReadString("test", "s" + std::to_string(n), ""));
    return list;
}

// The list saved as the program saves it: the stored samples kept, then the new ones.
void SaveKeepingAndAdding(TIniFile& ini, const std::vector<std::string>& added)
{
    std::vector<std::string_view> stored;
    for (int n = 0; ini.ValueExists("test", "s" + std::to_string(n)); ++n)
        stored.push_back(ini.ReadStoredString("test", "s" + std::to_string(n), ""));
    ini.EraseSection("test");
    std::size_t n = 0;
    for (const std::string_view value : stored)
        ini.WriteStoredString("test", "s" + std::to_string(n++), value);
    for (const std::string& value : added)
        ini.WriteString("test", "s" + std::to_string(n++), value);
    ini.UpdateFile();
}

std::string UpdateError(TIniFile& ini)
{
    try {
        ini.UpdateFile();
    } catch (const EIniFileException& e) {
        return e.Message();
    }
    return "";
}

class IniGuards : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessarel-ini-guards-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
        Path = Dir + "/test.ini";
    }
    void TearDown() override
    {
        std::error_code ec;
        ::chmod(Dir.c_str(), 0700);
        fs::remove_all(Dir, ec);
    }
    std::vector<std::string> Others() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir))
            if (entry.path().filename() != "test.ini")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Dir, Path;
};

std::string Utf8Mark(const std::string& utf8) { return "\xef\xbb\xbf" + utf8; }
std::string Utf16Mark(const std::string& utf8) { return "\xff\xfe" + Utf8ToUtf16LE(utf8); }

// Both marks the Windows functions read: the samples come in the code page, characters it
// lacks as "?"; the file goes back in its own encoding with its mark, other sections and
// the samples that were there as they were.
TEST_F(IniGuards, ByteOrderMarksAreReadAndKept)
{
    struct Case {
        const char* name;
        std::string (*encode)(const std::string&);
    };
    const Case cases[] = {{"UTF-8", Utf8Mark}, {"UTF-16 LE", Utf16Mark}};
    const std::string before = "; заметка\n[Прочее]\nключ = «日本» \n\n[TEST]\nS0=Ж<sup>2</sup>\ns1=α + 😀\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path, c.encode(before));
        TIniFile ini(Path);
        EXPECT_NE(ini.Encoding(), TIniEncoding::ieAnsi);
        EXPECT_EQ(ReadList(ini), (std::vector<std::string>{"\xc6<sup>2</sup>", "? + ?"}));
        EXPECT_EQ(ini.ReadString("Прочее", "ключ", ""), "\xab??\xbb");
        SaveKeepingAndAdding(ini, {"\xc1 = \xe2"}); // "Б = в"
        EXPECT_EQ(ReadAll(Path), c.encode("; заметка\n[Прочее]\nключ = «日本» \n\n[test]\ns0=Ж<sup>2</sup>\n"
                                          "s1=α + 😀\ns2=Б = в\n"));
        // Read again, nothing changes at the next save of the same list.
        const std::string once = ReadAll(Path);
        TIniFile again(Path);
        SaveKeepingAndAdding(again, {});
        EXPECT_EQ(ReadAll(Path), once);
    }
}

// Keys asked for one after the other, as a list is read: a name that stands twice is
// the first of the two, whatever was asked for before it.
TEST_F(IniGuards, AKeyThatStandsTwiceIsTheFirstInAnyOrderOfQuestions)
{
    WriteAll(Path, "[test]\ns0=a\ns5=first\ns4=b\ns5=second\nS6=c\n[x]\ns6=other\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("test", "s4", ""), "b");
    EXPECT_EQ(ini.ReadString("test", "s5", ""), "first");
    EXPECT_EQ(ini.ReadString("test", "s6", ""), "c");
    EXPECT_EQ(ini.ReadString("test", "s0", ""), "a");
    EXPECT_EQ(ini.ReadString("x", "s6", ""), "other");
    EXPECT_EQ(ini.ReadString("test", "s5", ""), "first");
}

TEST(Utf16, UnitsComeBackAsTheyWereEvenWhenNotUnicode)
{
    const std::string units[] = {
        std::string("a\0b\0", 4),
        std::string("\x3d\xd8\x00\xde", 4), // a surrogate pair: U+1F600
        std::string("\x00\xd8", 2),         // a high surrogate alone
        std::string("\x00\xdc\x41\x00", 4), // a low surrogate alone, then "A"
        std::string("\xff\xff\x00\x00", 4),
    };
    for (const std::string& u : units)
        EXPECT_EQ(Utf8ToUtf16LE(Utf16LEToUtf8(u)), u);
    EXPECT_EQ(Utf16LEToUtf8(std::string("\x3d\xd8\x00\xde", 4)), "😀");
}

TEST_F(IniGuards, AnOddLastByteOfAUtf16FileStays)
{
    const std::string bytes = Utf16Mark("[test]\r\ns0=x\r\n") + "\x41";
    WriteAll(Path, bytes);
    TIniFile ini(Path);
    ASSERT_EQ(ReadList(ini), std::vector<std::string>{"x"});
    SaveKeepingAndAdding(ini, {});
    EXPECT_EQ(ReadAll(Path), bytes);
}

// Names the code page cannot hold reach the file system as they are.
TEST_F(IniGuards, FolderNamesOutsideTheCodePage)
{
    for (const char* name : {"café", "Übung", "日本"}) {
        SCOPED_TRACE(name);
        const std::string folder = Dir + "/" + name;
        fs::create_directory(folder);
        WriteAll(folder + "/test.ini", "[test]\ns0=old\n");
        const QString path = QString::fromStdString(folder + "/test.ini");
        TIniFile ini(path);
        EXPECT_EQ(ini.LoadState(), TIniLoadState::lsLoaded);
        SaveKeepingAndAdding(ini, {"new"});
        EXPECT_EQ(ReadAll(folder + "/test.ini"), "[test]\ns0=old\ns1=new\n");
        EXPECT_TRUE(FileExists(path));
        EXPECT_EQ(ExtractFilePath(path), QString::fromStdString(folder + "/"));
    }
    std::vector<std::string> folders = Others();
    EXPECT_EQ(folders, (std::vector<std::string>{"café", "Übung", "日本"}));
}

// Read-only files and folders are not replaced, whoever runs: the mode bits decide.
TEST_F(IniGuards, ModeBitsDecideForRootToo)
{
    struct Case {
        mode_t file, folder;
    };
    for (const Case c : {Case{0444, 0700}, Case{0400, 0700}, Case{0644, 0500}}) {
        SCOPED_TRACE(std::to_string(c.file) + " in " + std::to_string(c.folder));
        WriteAll(Path, "[test]\r\ns0=old\r\n");
        ::chmod(Path.c_str(), c.file);
        ::chmod(Dir.c_str(), c.folder);
        TIniFile ini(Path);
        ini.WriteString("test", "s1", "new");
        EXPECT_EQ(UpdateError(ini), "Unable to write to " + Path);
        ::chmod(Dir.c_str(), 0700);
        EXPECT_EQ(ReadAll(Path), "[test]\r\ns0=old\r\n");
        EXPECT_TRUE(Others().empty());
        ::chmod(Path.c_str(), 0644);
        EXPECT_EQ(UpdateError(ini), "");
        EXPECT_EQ(ReadAll(Path), "[test]\r\ns0=old\r\ns1=new\r\n");
    }
}

// Run by the test below as nobody: root could read the files.
void UnreadableFilesAreNeverReplaced()
{
    char pattern[] = "/tmp/tessarel-ini-unreadable-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern, path = dir + "/test.ini";
    for (const mode_t mode : {0200, 0000}) {
        SCOPED_TRACE(std::to_string(mode));
        const std::string bytes = "[other]\nk=v\n[test]\ns0=old\n";
        WriteAll(path, bytes);
        ::chmod(path.c_str(), mode);
        TIniFile ini(path);
        EXPECT_EQ(ini.LoadState(), TIniLoadState::lsUnreadable);
        EXPECT_FALSE(ini.ValueExists("test", "s0"));
        ini.EraseSection("test");
        ini.WriteString("test", "s0", "new");
        EXPECT_EQ(UpdateError(ini), "Unable to write to " + path);
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(ReadAll(path), bytes);
        ::unlink(path.c_str());
    }
    ::rmdir(dir.c_str());
}

TEST(IniAsUser, UnreadableFilesAreNeverReplaced)
{
    if (::geteuid() != 0 || std::getenv("TESSAREL_TEST_AS_NOBODY") != nullptr) {
        UnreadableFilesAreNeverReplaced();
        return;
    }
    // Root reads any file: run this test again as nobody, from a copy of this program
    // that nobody can reach.
    char pattern[] = "/tmp/tessarel-as-nobody-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern, exe = dir + "/unit_tests";
    ::chmod(dir.c_str(), 0755);
    fs::copy_file("/proc/self/exe", exe);
    ::chmod(exe.c_str(), 0755);
    const std::string filter = "--gtest_filter=IniAsUser.UnreadableFilesAreNeverReplaced";
    const std::string setpriv = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
    const std::string runuser = "runuser -u nobody --";
    std::string how;
    for (const std::string& candidate : {setpriv, runuser})
        if (std::system((candidate + " true 2>/dev/null").c_str()) == 0) {
            how = candidate;
            break;
        }
    int status = -1;
    if (!how.empty())
        status = std::system(("TESSAREL_TEST_AS_NOBODY=1 " + how + " " + exe + " " + filter + " >" + dir +
                              "/out.txt 2>&1")
                                 .c_str());
    const std::string out = ReadAll(dir + "/out.txt");
    fs::remove_all(dir);
    if (how.empty())
        GTEST_SKIP() << "runs as root and can become nobody neither by setpriv nor by runuser";
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST_F(IniGuards, AFileTooLargeIsNotLoadedAndNeverWritten)
{
    WriteAll(Path, "[test]\ns0=x\n");
    fs::resize_file(Path, MaxIniFileSize + 1); // sparse
    TIniFile ini(Path);
    EXPECT_EQ(ini.LoadState(), TIniLoadState::lsTooLarge);
    EXPECT_EQ(ini.LoadedSize(), MaxIniFileSize + 1);
    EXPECT_FALSE(ini.ValueExists("test", "s0"));
    ini.WriteString("test", "s0", "y");
    EXPECT_EQ(UpdateError(ini), "Unable to write to " + Path);
    EXPECT_EQ(fs::file_size(Path), MaxIniFileSize + 1);
    EXPECT_TRUE(Others().empty());
}

pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A save removes what saves killed before their rename left beside the file: only files
// of that name, and only those of processes that have ended.
TEST_F(IniGuards, ASaveRemovesTheLeftoversOfDeadSaves)
{
    const std::string dead = std::to_string(DeadPid()), alive = std::to_string(::getppid());
    const std::vector<std::string> gone = {"test.ini.tmp" + dead + "-0", "test.ini.tmp" + dead + "-17"};
    const std::vector<std::string> kept = {
        "other.ini.tmp" + dead + "-0", "test.ini.tmp" + alive + "-0", "test.ini.tmp" + dead,
        "test.ini.tmp" + dead + "-x", "test.ini.tmpabc-0", "test.ini.lock", "test.ini.tmp" + dead + "-0.bak",
    };
    for (const auto& names : {gone, kept})
        for (const std::string& name : names)
            WriteAll(Dir + "/" + name, "left");
    TIniFile ini(Path);
    ini.WriteString("test", "s0", "x");
    ini.UpdateFile();
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Others(), expected);
}

// While one process holds the lock, another cannot take it; the lock file goes with it.
TEST_F(IniGuards, TheLockKeepsOtherProcessesOut)
{
    const std::string lockName = Path + ".lock";
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        {
            const TFileLock lock(QString::fromStdString(lockName));
            char c = lock.Locked() ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(done[0], &c, 1);
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    const int fd = ::open(lockName.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(fd);
    (void)!::write(done[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(fs::exists(lockName));
    {
        const TFileLock lock(QString::fromStdString(lockName));
        EXPECT_TRUE(lock.Locked());
    }
    EXPECT_TRUE(Others().empty());
    for (const int p : {ready[0], ready[1], done[0], done[1]})
        ::close(p);
}

// A lock file that cannot be opened (another user's, mode 0600 or 000; a link into a
// folder that does not exist) still keeps two holders apart, by the folder's lock. And
// the wait has an end: a holder that does not let go leaves the next one unlocked after
// the time it was given.
TEST_F(IniGuards, TheLockHoldsWithoutItsFileAndWaitsABoundedTime)
{
    const std::string lockName = Path + ".lock";
    struct TCase {
        const char* Name;
        void (*Prepare)(const std::string& dir, const std::string& lockName);
    };
    std::vector<TCase> cases = {
        {"a lock file made here", [](const std::string&, const std::string&) {}},
        {"a lock file linked into a missing folder",
         [](const std::string& dir, const std::string& lockName) { fs::create_symlink(dir + "/none/lock", lockName); }},
    };
    // Root opens a file of any mode.
    if (::geteuid() != 0)
        cases.push_back({"a lock file of mode 000", [](const std::string&, const std::string& lockName) {
                             WriteAll(lockName, "");
                             ::chmod(lockName.c_str(), 0);
                         }});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(lockName);
        c.Prepare(Dir, lockName);
        const QString name = QString::fromStdString(lockName);
        {
            const TFileLock holder(name);
            ASSERT_TRUE(holder.Locked());
            const auto start = std::chrono::steady_clock::now();
            const TFileLock waiter(name, 300);
            const auto waited = std::chrono::steady_clock::now() - start;
            EXPECT_FALSE(waiter.Locked());
            EXPECT_GE(waited, std::chrono::milliseconds(300));
            EXPECT_LT(waited, std::chrono::seconds(3));
        }
        const TFileLock next(name, 300);
        EXPECT_TRUE(next.Locked());
    }
}

} // namespace
