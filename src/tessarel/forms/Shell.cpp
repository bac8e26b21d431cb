/*
 * Hands a file to the desktop as an absolute local URL and turns the outcome into shell result
 * codes; the byte-string form converts its name and leaves the rest to the QString form.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

#include "Files.h"

namespace tessarel {

int ShellExecute(QWidget* owner, const char* operation, std::string_view file, std::string_view parameters,
                 std::string_view directory, int showCmd)
{
    return ShellExecute(owner, operation, QString::fromStdString(SystemFileName(file)), parameters, directory,
                        showCmd);
}

int ShellExecute(QWidget* owner, const char* operation, const QString& file, std::string_view parameters,
                 std::string_view directory, int showCmd)
{
    // Checked before the file, so another operation on a missing file gives 5, not 2.
    if (operation != nullptr && std::strcmp(operation, "open") != 0)
        return SE_ERR_ACCESSDENIED;
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists())
        return SE_ERR_FNF;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? 42 : SE_ERR_NOASSOC;
}

} // namespace tessarel
