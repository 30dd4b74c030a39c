// VelmoWD: the client's starter (starter.h). The arguments form its command line.
#include <string>

#include "platform/text/utf.h"
#include "starter/starter.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return RunStarter(plat::Utf8ToUtf16(commandLine));
}
