#pragma once

// The one place that includes SQLCipher's header, with the declarations of
// the key functions and column origins switched on.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#ifndef SQLITE_ENABLE_COLUMN_METADATA
#define SQLITE_ENABLE_COLUMN_METADATA 1
#endif
#include <sqlcipher/sqlite3.h>
