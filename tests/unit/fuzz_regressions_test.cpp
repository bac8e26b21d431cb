// Inputs the fuzz targets (fuzz/) found faults with, kept so that the faults stay mended.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessarel/forms/IniFiles.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

// fuzz_inifile: a sample holding a byte that cp1251 leaves undefined (0x98) came back
// from the combo box as "?": the program shows samples as Unicode and converts them back
// at the save, and the way back had no byte for the character the way in had made of it.
// Every byte must survive that round trip, so that a save never changes a sample the
// user did not touch.
TEST(FuzzRegressions, EveryByteSurvivesTheComboBox)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (const int codePage : {1251, 1252, 1253})
        EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all, codePage), codePage), all) << codePage;
}

TEST(FuzzRegressions, SampleWithAnUndefinedByteIsSavedAsItWasRead)
{
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("tessarel-fuzz-regression-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/test.ini";
    const std::string sample = "\x98te\x8f\xd9+<b>x</b>";
    std::ofstream(path, std::ios::binary) << "[test]\ns0=" << sample << "\n";

    std::vector<std::string> shown; // what the combo box holds
    {
        TIniFile ini(path);
        for (int n = 0; ini.ValueExists("test", "s" + std::to_string(n)); ++n)
            shown.push_back(AnsiToUtf8(ini.ReadString("test", "s" + std::to_string(n), ""), 1251));
    }
    {
        TIniFile ini(path);
        ini.EraseSection("test");
        for (std::size_t n = 0; n < shown.size(); ++n)
            ini.WriteString("test", "s" + std::to_string(n), Utf8ToAnsi(shown[n], 1251));
        ini.UpdateFile();
    }
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("test", "s0", "missing"), sample);
    std::filesystem::remove_all(dir);
}

// fuzz_inifile: in a file whose first line ends with a lone CR, the key a save wrote
// (ending with that CR) stood in front of a blank line ending with LF; read back, the two
// made one CRLF, so every save of the same list dropped one blank line.
TEST(FuzzRegressions, SavingTheSameListAgainKeepsTheBlankLines)
{
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("tessarel-fuzz-blank-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/test.ini";
    std::ofstream(path, std::ios::binary) << "[other]\rk=v\r[test]\ns0=a\n\n\n[next]\nx=y\n";

    const auto save = [&path] {
        TIniFile ini(path);
        const std::string value = ini.ReadString("test", "s0", "missing");
        ini.EraseSection("test");
        ini.WriteString("test", "s0", value);
        ini.UpdateFile();
    };
    const auto read = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    save();
    const std::string first = read();
    EXPECT_NE(first.find("\n\n[next]"), std::string::npos) << first; // the blank lines stay apart
    for (int i = 0; i < 3; ++i) {
        save();
        EXPECT_EQ(read(), first);
    }
    EXPECT_EQ(TIniFile(path).ReadString("test", "s0", "missing"), "a");
    EXPECT_EQ(TIniFile(path).ReadString("next", "x", "missing"), "y");
    std::filesystem::remove_all(dir);
}

} // namespace
