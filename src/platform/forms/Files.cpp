/*
 * Splits and joins file names purely as text, without looking at the disk, and converts between
 * the ANSI code page and UTF-8 around the system calls.
 */
#include "Files.h"

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <vector>

#include "tessarel/rtl/CodePage.h"

namespace tessarel {

AnsiString ExtractFilePath(std::string_view fileName)
{
    const auto at = fileName.rfind(PathDelim);
    return at == std::string_view::npos ? AnsiString() : AnsiString(fileName.substr(0, at + 1));
}

AnsiString ExtractFileDir(std::string_view fileName)
{
    AnsiString dir = ExtractFilePath(fileName);
    // "/a/b" gives "/a/" and then "/a"; a lone "/" is one character long and stays.
    if (dir.size() > 1)
        dir.pop_back();
    return dir;
}

AnsiString ExtractFileName(std::string_view fileName)
{
    const auto at = fileName.rfind(PathDelim);
    return AnsiString(at == std::string_view::npos ? fileName : fileName.substr(at + 1));
}

AnsiString IncludeTrailingPathDelimiter(std::string_view dir)
{
    AnsiString result(dir);
    // An empty dir also gets the delimiter and becomes "/".
    if (result.empty() || result.back() != PathDelim)
        result += PathDelim;
    return result;
}

AnsiString GetCurrentDir()
{
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer is too small, so it doubles from 256; another error ends in an
        // empty name.
        if (errno != ERANGE)
            return AnsiString();
        buffer.resize(buffer.size() * 2);
    }
    return FromSystemFileName(buffer.data());
}

bool FileExists(std::string_view fileName)
{
    struct stat info {};
    // stat follows links, so a link to a regular file counts, while a folder does not.
    return ::stat(SystemFileName(fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string SystemFileName(std::string_view fileName) { return AnsiToUtf8(fileName, AnsiCodePage()); }

AnsiString FromSystemFileName(std::string_view systemName) { return Utf8ToAnsi(systemName, AnsiCodePage()); }

} // namespace tessarel
