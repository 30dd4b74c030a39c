#pragma once
// One line on the standard error stream for what the engine refuses or drops on purpose, so that a
// developer can see why a request had no effect. Never pass a secret.
void EngineTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
