/* A stand-in for the status tile's library in tests: DllInstallServer appends its argument to
   "$VELMO_ROOT/tile_install.log". */
#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) int DllInstallServer(int enabled) {
    const char* root = getenv("VELMO_ROOT");
    if (!root) return 1;
    char path[4096];
    snprintf(path, sizeof path, "%s/tile_install.log", root);
    FILE* log = fopen(path, "a");
    if (!log) return 1;
    fprintf(log, "%d\n", enabled);
    fclose(log);
    return 0;
}
