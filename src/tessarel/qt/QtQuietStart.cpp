/*
 * Filters Qt's message stream for the guard's lifetime: the constructor swaps in a filter and
 * keeps the displaced handler in a file-wide pointer, through which other messages are forwarded
 * and which the destructor reinstalls.
 */
#include "QtQuietStart.h"

#include <QString>
#include <QtGlobal>

namespace tessarel {

namespace {

QtMessageHandler gOuterHandler = nullptr;

void DropRuntimeDirWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ")))
        return;
    if (gOuterHandler)
        gOuterHandler(type, context, message);
}

} // namespace

TRuntimeDirWarningDropped::TRuntimeDirWarningDropped() { gOuterHandler = qInstallMessageHandler(DropRuntimeDirWarning); }

TRuntimeDirWarningDropped::~TRuntimeDirWarningDropped() { qInstallMessageHandler(gOuterHandler); }

} // namespace tessarel
