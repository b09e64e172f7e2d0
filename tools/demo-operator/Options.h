// The stand-in operator's command line.
#pragma once

#include <string>
#include <vector>

namespace DemoOperator {

struct Options {
    int port = 18080;           // 0: any free port
    std::string portFile;       // receives the port once listening
    std::string logFile;        // one line per request; standard output when empty
    std::string filesDir;       // tivorsetup.exe, tivor-launcher, tivor3d.lod served under /files/
    std::string signTemplate = "{serverid}tivor-demo";
    int moduleSizeMb = 64;
    std::string gameModule;     // the compressed game module served as /files/tivor3d.lod
    int cdnCount = 2;           // CDN addresses 127.0.0.2 ... on the same port
    int cdnStall = 1;           // the CDN entry (1-based) whose module download stalls; 0 none
    // Misbehaviour for tests.
    int slowMs = 0;                           // every answer waits this long
    std::vector<std::string> notFound;        // path prefixes answered 404
    std::vector<std::string> redirectLoop;    // path prefixes that redirect to themselves forever
    std::vector<std::string> stall;           // half the body, then nothing more
    std::vector<std::string> cut;             // half the body, then the connection closes
};

// False with a message on bad arguments; help set for --help.
bool ParseOptions(int argc, char** argv, Options& options, bool& help, std::string& error);
const char* HelpText();

} // namespace DemoOperator
