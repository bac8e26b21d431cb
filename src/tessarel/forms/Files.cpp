#include "Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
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

std::string ResolveLinks(const std::string& systemName)
{
    std::string path = systemName;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::vector<char> target(256);
        ssize_t length;
        while ((length = ::readlink(path.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<std::size_t>(length) == target.size())
            target.resize(target.size() * 2);
        if (length <= 0)
            return path;
        const std::string text(target.data(), static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        path = text.front() == '/' || slash == std::string::npos ? text : path.substr(0, slash + 1) + text;
    }
    return systemName;
}

QString ResolveLinks(const QString& fileName)
{
    return QFile::decodeName(QByteArray::fromStdString(ResolveLinks(SystemFileName(fileName))));
}

namespace {

// flock LOCK_EX on fd, waiting up to the deadline when there is one: 0, or the errno of
// the failure (EWOULDBLOCK when the wait ran out).
int LockUntil(int fd, const std::optional<std::chrono::steady_clock::time_point>& deadline)
{
    using namespace std::chrono;
    if (!deadline) {
        int rc;
        do
            rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        return rc == 0 ? 0 : errno;
    }
    microseconds pause(500);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        const auto now = steady_clock::now();
        if (now >= *deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, microseconds(50000));
    }
}

} // namespace

TFileLock::TFileLock(const QString& lockFileName, int waitMilliseconds) : FName(SystemFileName(lockFileName))
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (waitMilliseconds >= 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);

    // The folder first: every copy that may open it meets every other there, whether or
    // not it may open the lock file (one left by another user, mode 0600 or 000).
    const auto slash = FName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : FName.substr(0, slash);
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        const int error = LockUntil(fd, deadline);
        if (error == 0)
            FFolderFd = fd;
        else
            ::close(fd);
        if (error == EWOULDBLOCK)
            return;
        // Any other failure (a file system without locks on folders): the lock file alone.
    }

    // The lock file, which copies of the program that lock no folder take too. The
    // holder removes the file as it lets go, so a lock taken on a file that has been
    // removed meanwhile is no lock: take it again on the file that is there now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(FName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            fd = ::open(FName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const int error = LockUntil(fd, deadline);
        if (error == EWOULDBLOCK) {
            ::close(fd);
            Release();
            return;
        }
        struct stat held {}, there {};
        if (error == 0 && ::fstat(fd, &held) == 0 && ::stat(FName.c_str(), &there) == 0 &&
            held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
            FFd = fd;
            return;
        }
        ::close(fd);
        if (error != 0)
            return;
    }
}

TFileLock::~TFileLock() { Release(); }

void TFileLock::Release()
{
    if (FFd >= 0) {
        ::unlink(FName.c_str());
        ::close(FFd);
        FFd = -1;
    }
    if (FFolderFd >= 0) {
        ::close(FFolderFd);
        FFolderFd = -1;
    }
}

} // namespace tessarel
