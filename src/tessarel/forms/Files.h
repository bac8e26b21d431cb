#pragma once
// File names of the platform. Like all text they are AnsiString (bytes of the ANSI code
// page); the file system here takes UTF-8, so they are converted where a file is opened.
// A name the code page cannot hold (a folder named "café" or "日本") has its QString forms,
// which keep the file system's own name from the program's path to the file.

#include <QString>

#include <string>
#include <string_view>

#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

constexpr char PathDelim = '/';

// Up to and including the last path delimiter; empty when there is none.
AnsiString ExtractFilePath(std::string_view fileName);
// The same without the trailing delimiter, except that the root keeps it.
AnsiString ExtractFileDir(std::string_view fileName);
// What follows the last path delimiter.
AnsiString ExtractFileName(std::string_view fileName);
AnsiString IncludeTrailingPathDelimiter(std::string_view dir);

// The process's current folder.
AnsiString GetCurrentDir();
bool FileExists(std::string_view fileName);

// A file name as the file system takes it, and back.
std::string SystemFileName(std::string_view fileName);
AnsiString FromSystemFileName(std::string_view systemName);

// The same operations on the file system's own names.
QString ExtractFilePath(const QString& fileName);
QString ExtractFileDir(const QString& fileName);
bool FileExists(const QString& fileName);
// A literal is an ANSI name.
inline AnsiString ExtractFilePath(const char* fileName) { return ExtractFilePath(std::string_view(fileName)); }
inline AnsiString ExtractFileDir(const char* fileName) { return ExtractFileDir(std::string_view(fileName)); }
inline bool FileExists(const char* fileName) { return FileExists(std::string_view(fileName)); }
inline std::string SystemFileName(const char* fileName) { return SystemFileName(std::string_view(fileName)); }
// The bytes the file system takes for a name, and a name for display in the ANSI code page.
std::string SystemFileName(const QString& fileName);
AnsiString AnsiFileName(const QString& fileName);

// Whether the file or folder may be written: the mode bits decide, for root too (for
// root, a file no write bit is set on is read-only), and a read-only mount says no. A
// name that does not exist gives false.
bool CanWrite(const QString& fileName);

// The file a name leads to: while the name is a symbolic link, the name it holds (beside
// the link when relative), also when that one does not exist (a dangling link: the name
// of the file it would make). A name that is no link comes back as it is, and so does a
// loop of links (or a chain of more than 40), which no open gets through either.
std::string ResolveLinks(const std::string& systemName);
QString ResolveLinks(const QString& fileName);

// An exclusive lock held while the object lives: flock on the folder of lockFileName and
// on the lock file itself, made when missing and removed when the lock is let go. A lock file that cannot be opened (another user's, a folder that
// cannot be written) leaves the folder's lock, and a folder that cannot be opened the
// lock file's; with neither, nothing is locked. Waits for another holder, up to
// waitMilliseconds when that is not negative; then nothing is locked.
class TFileLock {
public:
    explicit TFileLock(const QString& lockFileName, int waitMilliseconds = -1);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Locked() const { return FFd >= 0 || FFolderFd >= 0; }

private:
    void Release();

    std::string FName;
    int FFd = -1;
    int FFolderFd = -1;
};

} // namespace tessarel
