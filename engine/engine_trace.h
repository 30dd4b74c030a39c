#pragma once
// A debug line in the engine's module of the log for what the engine refuses or drops on purpose, so
// that a developer can see why a request had no effect (VELMO_LOG=engine prints it). Never pass a secret.
void EngineTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
