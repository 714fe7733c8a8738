#pragma once
// Included first into every test program of the Windows build: the few POSIX calls the shared
// tests use that the Windows C runtime names differently.
#if defined(_WIN32)
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && ::getenv(name)) return 0;
  return ::_putenv_s(name, value) == 0 ? 0 : -1;
}
// An empty value removes the variable from the process environment.
inline int unsetenv(const char* name) { return ::_putenv_s(name, "") == 0 ? 0 : -1; }
#endif
