// Parsing of the stand-in operator's switches.
#include "Options.h"

#include <cstdlib>

namespace DemoOperator {

namespace {

// Parses a whole decimal number for ParseOptions, with both bounds inclusive. out is written only
// on success, so a refused value leaves the option at what it held before.
bool Number(const std::string& text, int low, int high, int& out) {
    // strtol would report 0 for an empty text and stop at its terminator, which would pass as a
    // valid 0 wherever low is 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // Leading spaces and a sign are accepted. A number too large for long comes back as the
    // largest or smallest long, which the range test refuses for the bounds used here.
    long value = std::strtol(text.c_str(), &end, 10);
    // end marks the first character not taken: "80x" stops at x and "abc" stops at a, so both are
    // refused.
    if (*end != 0 || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

} // namespace

// Returns one string literal, so the caller must not free it. The defaults and limits in the text
// are typed by hand and have to be kept in step with the initialisers in Options and the ranges in
// ParseOptions.
const char* HelpText() {
    return "tivor-demo-operator: a local stand-in for the game operator's web and file servers.\n"
           "Listens on loopback only (127.0.0.1, and ::1 when present), as the embedded launcher.lua\n"
           "expects: http://127.0.0.1:18080/ and http://localhost:18080/.\n"
           "\n"
           "Usage: tivor-demo-operator [switches]\n"
           "  --port N             port to listen on (default 18080; 0 picks a free one)\n"
           "  --port-file FILE     write the port to FILE once listening\n"
           "  --log FILE           request log (one line per request; default: standard output)\n"
           "  --files DIR          folder with tivorsetup.exe, tivor-launcher and tivor3d.lod, served\n"
           "                       under /files/ with their signatures FILE.sig when DIR has them\n"
           "                       (tivor-launcher.md5 is the launcher's digest text)\n"
           "  --sign-template T    what signed server-information requests sign, {serverid} filled in\n"
           "                       (default \"{serverid}tivor-demo\")\n"
           "  --module-size MB     the game page's \"size\" parameter (default 64)\n"
           "  --game-module FILE   the compressed game module served as /files/tivor3d.lod; its digest\n"
           "                       text is read from FILE.md5 (else computed from FILE). Default: the\n"
           "                       tivor3d.lod of --files, else the build's game-module/tivor3d.lod\n"
           "                       beside this program, when present\n"
           "  --cdn N              CDN addresses 127.0.0.2 ... 127.0.0.(N+1) on the same port, named\n"
           "                       to the game by the page parameter \"cdnip=<a>|<b>\" (default 2, max 8)\n"
           "  --cdn-stall K        CDN entry K (1-based) stalls halfway through the module; 0: none\n"
           "                       (default 1)\n"
           "\n"
           "Misbehaviour for tests (PREFIX is a path prefix such as /servers.html; / means every path;\n"
           "each switch may be repeated):\n"
           "  --slow MS            delay every answer by MS milliseconds\n"
           "  --not-found PREFIX   answer 404\n"
           "  --redirect-loop PREFIX  redirect to the same address forever\n"
           "  --stall PREFIX       send the headers and half the body, then nothing more\n"
           "  --cut PREFIX         send the headers and half the body, then close the connection\n"
           "  (these switches act on 127.0.0.1 and ::1 only, never on the CDN addresses)\n"
           "  --help               this text\n"
           "\n"
           "Pages: /entry.html (login), /servers.html, /logout.html, /download.html?ch=, /intro.html,\n"
           "/faq.html, /web/?account=, /bbs/?account=, /charge/?server=, the game page\n"
           "http://localhost:PORT/game.html?serverid=N, /im.html, /frames/set7.html, /frames/cross.html,\n"
           "/lab/*.html (pages that check the launcher's browser), /serverinfo?serverid=N (full answer),\n"
           "/serverinfo/simple?serverid=N&sign=MD5 (signed, simple answer).\n";
}

// Walks the arguments in switch and value pairs, storing each as it goes, so on false the switches
// before the bad one are already in options. A repeated single-value switch keeps its last value,
// while path prefixes add up.
bool ParseOptions(int argc, char** argv, Options& options, bool& help, std::string& error) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Tested before the value check because help takes no value. It ends parsing at once, so
        // later arguments are not examined.
        if (name == "--help" || name == "-h") {
            help = true;
            return true;
        }
        // This comes before the name is looked up, so an unknown switch in last place is reported
        // as missing its value.
        if (i + 1 >= argc) {
            error = "missing value after " + name;
            return false;
        }
        // Advances past the value, whatever it looks like: in "--port --help" the second word is
        // taken as the port and refused.
        std::string value = argv[++i];
        if (name == "--port") {
            if (!Number(value, 0, 65535, options.port)) {
                error = "bad port: " + value;
                return false;
            }
        } else if (name == "--port-file") {
            options.portFile = value;
        } else if (name == "--log") {
            options.logFile = value;
        } else if (name == "--files") {
            options.filesDir = value;
        } else if (name == "--sign-template") {
            options.signTemplate = value;
        } else if (name == "--module-size") {
            if (!Number(value, 0, 1 << 20, options.moduleSizeMb)) {
                error = "bad size: " + value;
                return false;
            }
        } else if (name == "--game-module") {
            options.gameModule = value;
        } else if (name == "--cdn") {
            if (!Number(value, 0, 8, options.cdnCount)) {
                error = "bad CDN count: " + value;
                return false;
            }
        } else if (name == "--cdn-stall") {
            // Not compared with the CDN count, as the switches may come in either order. An entry
            // number above the count matches no server, so nothing stalls.
            if (!Number(value, 0, 8, options.cdnStall)) {
                error = "bad CDN entry: " + value;
                return false;
            }
        } else if (name == "--slow") {
            // The upper limit is 600000 ms, ten minutes.
            if (!Number(value, 0, 600000, options.slowMs)) {
                error = "bad delay: " + value;
                return false;
            }
        } else if (name == "--not-found" || name == "--redirect-loop" || name == "--stall" || name == "--cut") {
            // The leading slash is required, so "servers.html" is refused and "/servers.html"
            // accepted.
            if (value.empty() || value[0] != '/') {
                error = name + " needs a path prefix starting with /: " + value;
                return false;
            }
            (name == "--not-found" ? options.notFound
             : name == "--redirect-loop" ? options.redirectLoop
             : name == "--stall" ? options.stall
                                 : options.cut)
                .push_back(value);
        } else {
            error = "unknown switch: " + name;
            return false;
        }
    }
    return true;
}

} // namespace DemoOperator
