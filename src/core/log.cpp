/*
 * Hands the variadic arguments to vprintf, which adds no newline itself.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>

bool LogVerbose = false;

void LogNote(const char* format, ...) {
    if (!LogVerbose) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
