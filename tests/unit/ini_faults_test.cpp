// Saving test.ini when the disk will not cooperate: a folder that cannot be written, a
// file that has become a folder, a full disk, a save killed before its rename and one
// killed while writing. After each, the file on disk is the old one or the new one,
// whole; a save that failed raised "Unable to write to <path>" and kept its changes, so
// that saving again once the fault is gone writes the new file.
//
// Read-only mounts and tiny file systems need root and a mount namespace of our own
// (unshare); where those are missing the tests that need them are skipped.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "tessarel/forms/IniFiles.h"

using namespace tessarel;

namespace {

namespace fs = std::filesystem;

const std::string kOld = "[other]\r\nkeep=me\r\n\r\n[test]\r\ns0=old one\r\ns1=old two\r\n";

// The sample list as the test program reads it.
std::vector<std::string> ReadList(const std::string& path)
{
    TIniFile ini(path);
    std::vector<std::string> list;
    for (int n = 0; ini.ValueExists("test", "s" + std::to_string(n)); ++n)
        list.push_back(ini.ReadString("test", "s" + std::to_string(n), ""));
    return list;
}

// The list as the test program saves it, on an INI object the caller keeps, so that a
// failed save can be tried again.
void Stage(TIniFile& ini, const std::vector<std::string>& list)
{
    ini.EraseSection("test");
    for (std::size_t n = 0; n < list.size(); ++n)
        ini.WriteString("test", "s" + std::to_string(n), list[n]);
}

// The message of the failed flush, or "" when it succeeded.
std::string UpdateError(TIniFile& ini)
{
    try {
        ini.UpdateFile();
    } catch (const EIniFileException& e) {
        return e.Message();
    }
    return "";
}

// A mount namespace of this process's own, so that mounts made by a test go when it ends.
bool PrivateMounts()
{
    static const bool ok = [] {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
            return false;
        return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ok;
}

class IniFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tessarel-ini-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        Path = Dir + "/test.ini";
    }

    void TearDown() override
    {
        for (const std::string& m : Mounts)
            umount2(m.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Why the mount could not be made; empty when it was.
    std::string Mount(const char* source, const std::string& target, const char* type, unsigned long flags,
                      const char* data)
    {
        if (!PrivateMounts())
            return "needs root and a mount namespace of its own";
        if (mount(source, target.c_str(), type, flags, data) != 0)
            return "mount " + target + " failed: " + std::strerror(errno);
        if ((flags & MS_REMOUNT) == 0)
            Mounts.push_back(target);
        return "";
    }

    // The new list: long enough that a partial write cannot pass for a whole one.
    static std::vector<std::string> NewList(std::size_t valueSize = 64)
    {
        std::vector<std::string> list;
        for (int i = 0; i < 8; ++i)
            list.push_back("new " + std::to_string(i) + " " + std::string(valueSize, 'a' + i));
        return list;
    }

    void ExpectOldFileWhole() const
    {
        EXPECT_EQ(ReadAll(Path), kOld);
        EXPECT_EQ(ReadList(Path), (std::vector<std::string>{"old one", "old two"}));
    }

    std::vector<std::string> LeftoverFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir))
            if (entry.path().filename() != "test.ini")
                names.push_back(entry.path().filename().string());
        return names;
    }

    std::string Dir, Path;
    std::vector<std::string> Mounts;
};

TEST_F(IniFaults, FolderThatCannotBeWritten)
{
    WriteAll(Path, kOld);
    for (const std::string& why : {Mount(Dir.c_str(), Dir, nullptr, MS_BIND, nullptr),
                                   Mount(nullptr, Dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)})
        if (!why.empty())
            GTEST_SKIP() << why;

    TIniFile ini(Path);
    Stage(ini, NewList());
    EXPECT_EQ(UpdateError(ini), "Unable to write to " + Path);
    ExpectOldFileWhole();

    // The changes are still there: once the folder can be written, the same save succeeds.
    ASSERT_EQ(umount2(Dir.c_str(), 0), 0);
    Mounts.clear();
    EXPECT_EQ(UpdateError(ini), "");
    EXPECT_EQ(ReadList(Path), NewList());
    EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(IniFaults, FolderThatIsAFile)
{
    // Works without root: the folder of test.ini is a plain file.
    WriteAll(Dir + "/notafolder", "x");
    const std::string path = Dir + "/notafolder/test.ini";
    TIniFile ini(path);
    Stage(ini, NewList());
    EXPECT_EQ(UpdateError(ini), "Unable to write to " + path);
    EXPECT_EQ(ReadAll(Dir + "/notafolder"), "x");
}

TEST_F(IniFaults, FileReplacedByAFolder)
{
    TIniFile ini(Path); // loads nothing yet
    ASSERT_TRUE(fs::create_directory(Path));
    WriteAll(Path + "/inside", "kept");
    Stage(ini, NewList());
    EXPECT_EQ(UpdateError(ini), "Unable to write to " + Path);
    EXPECT_TRUE(fs::is_directory(Path));
    EXPECT_EQ(ReadAll(Path + "/inside"), "kept");
    EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(IniFaults, FullDisk)
{
    if (const std::string why = Mount("tessarel-full", Dir, "tmpfs", 0, "size=256k"); !why.empty())
        GTEST_SKIP() << why;
    WriteAll(Path, kOld);
    {
        // Fill every block that is left.
        std::ofstream filler(Dir + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 1000 && filler.write(block.data(), block.size()); ++i)
            filler.flush();
    }
    TIniFile ini(Path);
    Stage(ini, NewList(8 * 1024));
    EXPECT_EQ(UpdateError(ini), "Unable to write to " + Path);
    ExpectOldFileWhole();
    EXPECT_EQ(LeftoverFiles(), std::vector<std::string>{"filler"}); // no half-written temporary

    fs::remove(Dir + "/filler");
    EXPECT_EQ(UpdateError(ini), "");
    EXPECT_EQ(ReadList(Path), NewList(8 * 1024));
}

#if defined(__x86_64__)
// Kills the process at its first rename: after the new file has been written whole and
// before it has replaced the old one.
void DieAtRename()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(3);
}

TEST_F(IniFaults, CrashBetweenWritingAndRenaming)
{
    WriteAll(Path, kOld);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            DieAtRename();
            TIniFile ini(Path);
            Stage(ini, NewList());
            ini.UpdateFile();
            _exit(0); // not reached
        },
        ::testing::KilledBySignal(SIGSYS), "");
    ExpectOldFileWhole();

    // The next run reads the old list and saves over whatever the crash left beside it.
    TIniFile ini(Path);
    Stage(ini, NewList());
    EXPECT_EQ(UpdateError(ini), "");
    EXPECT_EQ(ReadList(Path), NewList());
    EXPECT_NE(ReadAll(Path).find("[other]\r\nkeep=me\r\n"), std::string::npos);
}
#endif

// Kills the process when it writes a file past bytes: in the middle of the new file.
void DieWhenAFileGrowsPast(rlim_t bytes)
{
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(IniFaults, CrashWhileWriting)
{
    WriteAll(Path, kOld);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            DieWhenAFileGrowsPast(1024);
            TIniFile ini(Path);
            Stage(ini, NewList(1024));
            ini.UpdateFile();
            _exit(0); // not reached
        },
        ::testing::KilledBySignal(SIGXFSZ), "");
    ExpectOldFileWhole();
}

// An editor or a script takes no lock: when one changed the file between its reading and
// its replacing, the save that only replaces an unchanged file writes nothing and says
// so, and the edit stays, also once the object has gone.
TEST_F(IniFaults, AFileChangedSinceItWasReadIsNotReplaced)
{
    struct TCase {
        const char* Name;
        bool Exists;                              // test.ini is there when read
        void (*Edit)(const std::string& path);    // between the reading and the save
        bool Written;
    };
    const std::vector<TCase> cases = {
        {"unchanged", true, [](const std::string&) {}, true},
        {"rewritten in place, same size", true,
         [](const std::string& path) { WriteAll(path, "[other]\r\nkeep=ME\r\n\r\n[test]\r\ns0=old one\r\ns1=old two\r\n"); },
         false},
        {"grown", true, [](const std::string& path) { std::ofstream(path, std::ios::app) << "s2=by hand\r\n"; }, false},
        {"replaced by another file", true,
         [](const std::string& path) {
             WriteAll(path + ".editor", kOld);
             fs::rename(path + ".editor", path);
         },
         false},
        {"removed", true, [](const std::string& path) { fs::remove(path); }, false},
        {"made where there was none", false, [](const std::string& path) { WriteAll(path, "[test]\ns0=by hand\n"); },
         false},
        {"still missing", false, [](const std::string&) {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Path);
        if (c.Exists)
            WriteAll(Path, kOld);
        std::string edited;
        {
            TIniFile ini(Path);
            Stage(ini, NewList());
            c.Edit(Path);
            edited = fs::exists(Path) ? ReadAll(Path) : "(none)";
            EXPECT_EQ(ini.UpdateFileIfUnchanged(), c.Written);
        }
        if (c.Written)
            EXPECT_EQ(ReadList(Path), NewList());
        else
            EXPECT_EQ(fs::exists(Path) ? ReadAll(Path) : "(none)", edited);
        EXPECT_TRUE(LeftoverFiles().empty());
    }
}

// A test.ini that is a link stays a link: the file it leads to is replaced, and made
// when the link dangles; when it cannot be made (its folder is missing) the save fails
// and the link is left as it was.
TEST_F(IniFaults, ALinkStaysALink)
{
    struct TCase {
        const char* Name;
        const char* Target; // as the link holds it
        const char* Made;   // where the list is then, from the folder; nullptr: the save fails
    };
    const std::vector<TCase> cases = {
        {"dangling, relative", "list.ini", "list.ini"},
        {"dangling, into a folder", "lists/list.ini", "lists/list.ini"},
        {"to a link that dangles", "second.ini", "list.ini"},
        {"into a missing folder", "none/list.ini", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dir);
        fs::create_directories(Dir + "/lists");
        fs::create_symlink(c.Target, Path);
        fs::create_symlink("list.ini", Dir + "/second.ini");
        TIniFile ini(Path);
        Stage(ini, NewList());
        EXPECT_EQ(UpdateError(ini), c.Made ? "" : "Unable to write to " + Path);
        EXPECT_TRUE(fs::is_symlink(Path));
        EXPECT_EQ(fs::read_symlink(Path), c.Target);
        if (c.Made)
            EXPECT_EQ(ReadList(Dir + "/" + c.Made), NewList());
        else
            EXPECT_FALSE(fs::exists(Path));
    }
}

} // namespace
