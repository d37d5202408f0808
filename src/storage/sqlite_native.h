// The SQLCipher C interface, with its key functions declared. Only implementation files (and
// tests or benchmarks that compare against the raw library) include this header.
#pragma once

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
