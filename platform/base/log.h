#pragma once
// The one log, in two levels. Debug lines (Write) are per module and off by default: VELMO_LOG names
// the modules to write to stderr, comma-separated ("engine,net"), or "all". Warnings (Warn) are for
// a failure someone must hear of, and are always written. Lines say what was decided and why;
// callers never pass a password, key, protected record or message body.
#include <string>

namespace plat::log {

// True when the module's lines are written or kept.
bool IsOn(const char* module);
// Formats a line like printf and writes it when the module is on. Each line starts with the
// clock's value and the module's name.
void Write(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats a line like Write and writes it whatever VELMO_LOG says.
void Warn(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests: keep the last lines of every module in memory, written nowhere, so that a failing wait
// can print what led up to it.
void KeepRecent(bool keep);
// The lines kept, oldest first; empty unless KeepRecent or VELMO_LOG is on.
std::string Recent();

}  // namespace plat::log
