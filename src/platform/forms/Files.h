#pragma once
// File names of the platform. Like all text they are AnsiString (bytes of the ANSI code
// page); the file system here takes UTF-8, so they are converted where a file is opened.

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

} // namespace tessarel
