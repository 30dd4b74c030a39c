#pragma once
// Makes SQLite's default file system pause before every write to a database or its log: it writes
// "in transaction" (a write to the log, inside a write transaction) or "in checkpoint" (a write to
// the database file, copying the log into it) as a line to output, then waits for a line on input
// before it goes on. An ended input lets it run on. False when it cannot be installed.
bool InstallPausingFiles(int input, int output);
