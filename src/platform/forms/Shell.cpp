/*
 * Opens an existing local file through the desktop's own file associations and reports failures as
 * SE_ERR codes.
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
    // A null operation counts as "open"; another verb is refused before the file is looked at.
    if (operation != nullptr && std::strcmp(operation, "open") != 0)
        return SE_ERR_ACCESSDENIED;
    const QFileInfo info(QString::fromStdString(SystemFileName(file)));
    if (file.empty() || !info.exists())
        return SE_ERR_FNF;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? 42 : SE_ERR_NOASSOC;
}

} // namespace tessarel
