#pragma once
// Qt's application object made without the one warning a bare environment gives.
//
// While it picks the platform theme, Qt 6.4 asks every program whether it runs in a Flatpak
// by looking for "flatpak-info" in the user's runtime directory, and where XDG_RUNTIME_DIR
// is unset (cron, containers, `env -i`) it warns that it defaults to /tmp/runtime-USER. Our
// programs have no use for that directory, the question cannot be turned off, and the
// warning is an uncategorised one, which no logging rule can single out.

#include "tessarel/Global.h"

namespace tessarel {

// While one lives, that warning is dropped; every other message goes to the handler there
// was before, which is put back when it ends. Made around the application object's
// construction alone, on the main thread, one at a time.
class TESSAREL_EXPORT TRuntimeDirWarningDropped {
public:
    TRuntimeDirWarningDropped();
    ~TRuntimeDirWarningDropped();
    TRuntimeDirWarningDropped(const TRuntimeDirWarningDropped&) = delete;
    TRuntimeDirWarningDropped& operator=(const TRuntimeDirWarningDropped&) = delete;
};

} // namespace tessarel
