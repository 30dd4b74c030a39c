/*
 * Formats a line, cut at 511 characters, and logs it through "%s" so that percent signs stay
 * literal.
 */
#include "engine/engine_trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/log.h"

void EngineTrace(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    plat::log::Write("engine", "%s", line);
}
