#pragma once
// The shell call: opens a file with the desktop's program for its type.

#include <string_view>

class QString;
class QWidget;

namespace tessarel {

constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3;
// Results of 32 and below are failures.
constexpr int SE_ERR_FNF = 2, SE_ERR_ACCESSDENIED = 5, SE_ERR_NOASSOC = 31;

// With no operation (nullptr) or "open", the file is handed to the desktop, which opens
// it with the program for its type. Strings of any length. Returns a value above 32 when
// the desktop took the file, SE_ERR_FNF when the file does not exist, SE_ERR_NOASSOC when
// the desktop could start nothing for it, SE_ERR_ACCESSDENIED for another operation.
// The desktop's opener takes no parameters, no working folder and no show command, and
// chooses its own window; they are accepted for the callers' sake.
int ShellExecute(QWidget* owner, const char* operation, std::string_view file, std::string_view parameters,
                 std::string_view directory, int showCmd);
// The same for a file named as the file system names it.
int ShellExecute(QWidget* owner, const char* operation, const QString& file, std::string_view parameters,
                 std::string_view directory, int showCmd);

} // namespace tessarel
