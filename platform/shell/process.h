#pragma once
// Starting other programs. A program is started from its argument vector (argv[0] is the program:
// a path, or a name looked up in PATH), never through a shell, so no argument is ever parsed again.
// The started program runs on its own; its exit is collected later so it leaves no zombie.
#include <functional>
#include <string>
#include <vector>

namespace plat::shell {

// True when the program was started (found and executed).
[[nodiscard]] bool StartProcess(const std::vector<std::string>& argv);

// Whether path may be started or loaded as the device's own code: an absolute path naming a regular
// file that this user may execute, owned by this user or by root, which neither its group nor
// others may write.
bool IsTrustedProgramFile(const std::string& path);

// Starts argv[0] with the arguments that follow, only when argv[0] passes IsTrustedProgramFile.
[[nodiscard]] bool StartProgramFile(const std::vector<std::string>& argv);

// Opens a web address in the desktop's browser ("xdg-open" with the address as its one argument).
[[nodiscard]] bool StartBrowser(const std::string& url);

// Hands a document to the desktop's opener ("xdg-open" with the path as its one argument). Only an
// absolute path naming a regular file that nobody may execute is handed on.
[[nodiscard]] bool OpenDocument(const std::string& path);

// Tests: a hook that receives every start request instead of a real start; its result is what
// StartProcess returns. An empty hook restores real starts. Returns the previous hook.
using LauncherHook = std::function<bool(const std::vector<std::string>& argv)>;
LauncherHook SetLauncherHook(LauncherHook hook);

}  // namespace plat::shell
