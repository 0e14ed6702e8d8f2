// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <cstring>

#include "CApplicationApp.h"

namespace {

// Answered before the application object exists: no display is needed, no
// window opens and the instance lock is not taken, so a running window is
// not disturbed.
constexpr const char* kHelp =
    "usage: kestrune [-platform NAME] [--help] [--version]\n"
    "\n"
    "Opens the Kestrune window: scan a segment for devices over raw Ethernet\n"
    "frames and deliver configuration files, logos and anti-theft settings.\n"
    "One Kestrune (window or kestrune-cli) runs per user at a time.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Qt's own options (such as -platform) are understood as well.\n"
    "For scripts: kestrune-cli --help.\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kestrune %s\n", KESTRUNE_VERSION);
            return 0;
        }
    }
    kestrune::CApplicationApp app(argc, argv);
    return app.InitInstance();
}
