// Loaded into a program with LD_PRELOAD: installs the pausing files on the descriptors that
// $VELMO_PAUSE_FDS names ("input,output"), for this process only.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "app/tests/store_writer/pausing_files.h"

namespace {

__attribute__((constructor)) void InstallFromEnvironment() {
    const char* fds = std::getenv("VELMO_PAUSE_FDS");
    int input = -1, output = -1;
    if (!fds || std::sscanf(fds, "%d,%d", &input, &output) != 2) return;
    // The programs it starts run as they are.
    ::unsetenv("VELMO_PAUSE_FDS");
    ::unsetenv("LD_PRELOAD");
    (void)::fcntl(input, F_SETFD, FD_CLOEXEC);
    (void)::fcntl(output, F_SETFD, FD_CLOEXEC);
    if (!InstallPausingFiles(input, output)) std::fprintf(stderr, "pausing files not installed\n");
}

}  // namespace
