/*
** CFConvert: the CineFiler v1 to v2 data conversion utility (the window).
** --help and --version print and end, as cfconvert-batch's do; without a
** display to open the window on, it says so in one line and ends with 1.
*/
#include "process_setup.h"
#include "startup.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const char *const kUsageText = "usage: CFConvert\n"
                               "       CFConvert --help | --version\n"
                               "  Opens the window of the CineFiler v1 to v2 data conversion utility; the\n"
                               "  conversion log Convert.log is written in the current folder.\n"
                               "  Without a window: cfconvert-batch (see man cfconvert-batch).\n";

/* True when the window has somewhere to open: a display of the session, or a
   Qt platform that needs none (offscreen, say). */
bool DisplayAvailable(int argc, char **argv)
{
    std::string platform;
    if (const char *named = std::getenv("QT_QPA_PLATFORM"))
        platform = named;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    }
    const bool needsDisplay = platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
    const auto set = [](const char *variable) {
        const char *value = std::getenv(variable);
        return value && *value;
    };
    return !needsDisplay || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcess();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "CFConvert " CFC_VERSION "\n";
            return std::cout.flush() ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << kUsageText;
            return std::cout.flush() ? 0 : 1;
        }
    }
    if (!DisplayAvailable(argc, argv)) {
        std::cerr << "CFConvert: no display to open the window on (DISPLAY is not set); start it in a desktop "
                     "session, or convert with cfconvert-batch"
                  << std::endl;
        return 1;
    }
    return RunProgram(argc, argv);
}
