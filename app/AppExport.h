/*
 * Marks library symbols as exported while the library is built, imported elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(YEMARO_APP_LIBRARY)
#define APP_EXPORT Q_DECL_EXPORT
#else
#define APP_EXPORT Q_DECL_IMPORT
#endif
