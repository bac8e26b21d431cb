#pragma once
// What every public header of the Qt door shares: the export macro. A shared build
// exports only what is marked with it (the rest is hidden); a static build ignores it.

#include <QtCore/qglobal.h>

#if defined(TESSAREL_STATIC)
#define TESSAREL_EXPORT
#elif defined(TESSAREL_BUILDING)
#define TESSAREL_EXPORT Q_DECL_EXPORT
#else
#define TESSAREL_EXPORT Q_DECL_IMPORT
#endif
