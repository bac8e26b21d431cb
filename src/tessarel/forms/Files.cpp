#include "Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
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
    if (result.empty() || result.back() != PathDelim)
        result += PathDelim;
    return result;
}

AnsiString GetCurrentDir()
{
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return AnsiString();
        buffer.resize(buffer.size() * 2);
    }
    return FromSystemFileName(buffer.data());
}

bool FileExists(std::string_view fileName)
{
    struct stat info {};
    return ::stat(SystemFileName(fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string SystemFileName(std::string_view fileName) { return AnsiToUtf8(fileName, AnsiCodePage()); }

AnsiString FromSystemFileName(std::string_view systemName) { return Utf8ToAnsi(systemName, AnsiCodePage()); }

QString ExtractFilePath(const QString& fileName)
{
    const auto at = fileName.lastIndexOf(QLatin1Char(PathDelim));
    return at < 0 ? QString() : fileName.left(at + 1);
}

QString ExtractFileDir(const QString& fileName)
{
    QString dir = ExtractFilePath(fileName);
    if (dir.size() > 1)
        dir.chop(1);
    return dir;
}

std::string SystemFileName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

AnsiString AnsiFileName(const QString& fileName) { return FromSystemFileName(fileName.toStdString()); }

bool FileExists(const QString& fileName)
{
    struct stat info {};
    return ::stat(SystemFileName(fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CanWrite(const QString& fileName)
{
    const std::string name = SystemFileName(fileName);
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0)
        return false;
    // The kernel's own answer covers a read-only mount, ACLs and, for others than root,
    // the mode bits. Root passes any bits; for root a file counts as writable when some
    // write bit is set, as a file counts as executable for root when some execute bit is.
    if (::euidaccess(name.c_str(), W_OK) != 0)
        return false;
    return ::geteuid() != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

TFileLock::TFileLock(const QString& lockFileName) : FName(SystemFileName(lockFileName))
{
    // The holder removes the file as it lets go, so a lock taken on a file that has been
    // removed meanwhile is no lock: take it again on the file that is there now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(FName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            fd = ::open(FName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        int rc;
        do
            rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        struct stat held {}, there {};
        if (rc == 0 && ::fstat(fd, &held) == 0 && ::stat(FName.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
            held.st_ino == there.st_ino) {
            FFd = fd;
            return;
        }
        ::close(fd);
        if (rc != 0)
            return;
    }
}

TFileLock::~TFileLock()
{
    if (FFd < 0)
        return;
    ::unlink(FName.c_str());
    ::close(FFd);
}

} // namespace tessarel
