// tivor-launcher: the micro client's entry point.
#include "launcher/Startup.h"

#include <cstdio>
#include <cstring>

namespace {

// "--help" alone is answered here; every other command line belongs to the launcher script.
void PrintHelp(const char* program) {
    // A path such as "/opt/game/launcher" gives "launcher", because the text after the last slash
    // is taken; a name without a slash is used whole.
    const char* name = std::strrchr(program, '/');
    name = name != nullptr ? name + 1 : program;
    // The whole text is a printf format with one %s, filled by the name. A literal percent sign
    // added to it must be written twice.
    std::printf(
        "Usage: %s [ARGUMENT]...\n"
        "The game operator's launcher (micro client): log in, choose a server and play.\n"
        "\n"
        "The arguments are the command line of the launcher script (launcher.lua, carried\n"
        "inside the program); the embedded script reads these:\n"
        "  /regserver         end at once with exit code 1\n"
        "  /copy PATH         an update's hand-over: write this program over PATH and start it\n"
        "  /delete PATH       remove PATH, the program that handed over\n"
        "  --help             show this help and end\n"
        "\n"
        "Environment:\n"
        "  TIVOR_PLATFORM     gtk or headless (default: gtk in a desktop session)\n"
        "  DISPLAY            the X server the windows show on (XWayland on Wayland)\n"
        "  XDG_DATA_HOME      the data folder is $XDG_DATA_HOME/<appName> (~/.local/share)\n"
        "  XDG_CONFIG_HOME    the plug-in registry store is under $XDG_CONFIG_HOME/<appName>\n"
        "  XDG_CACHE_HOME     the browser's cache is under $XDG_CACHE_HOME/<appName>\n"
        "\n"
        "Files:\n"
        "  mc.cfg             in the data folder: \"mclog\" in its first line writes log files,\n"
        "                     \"noautoupgrade\" switches the self-update off\n"
        "  install.inf        in the data folder: another folder the game data lives in\n"
        "\n"
        "Exit status: 0 after a normal end, 1 when the script aborted or no X server answers.\n",
        name);
}

} // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists. With "--help /regserver"
    // argc is 3, the test fails and both arguments go on to the launcher.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        PrintHelp(argv[0]);
        // Returning here keeps the help independent of everything RunLauncher sets up.
        return 0;
    }
    // The result of RunLauncher becomes the exit status of the process unchanged.
    return Tivor::RunLauncher(argc, argv);
}
