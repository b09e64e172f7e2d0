// tivor-demo-operator: plays the game operator on loopback for the launcher's tests and demo run.
#include "Operator.h"

#include <csignal>
#include <cstdio>
#include <thread>

using namespace DemoOperator;

namespace {

httplib::Server* gServers[2] = {nullptr, nullptr};
State* gState = nullptr;

void Stop(int) {
    if (gState != nullptr)
        gState->stopping = true;
    for (httplib::Server* s : gServers)
        if (s != nullptr)
            s->stop();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    std::string error;
    if (!ParseOptions(argc, argv, options, help, error)) {
        std::fprintf(stderr, "tivor-demo-operator: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (help) {
        std::fputs(HelpText(), stdout);
        return 0;
    }
    State state(options);
    gState = &state;
    state.log = stdout;
    if (!options.logFile.empty() && (state.log = std::fopen(options.logFile.c_str(), "a")) == nullptr) {
        std::fprintf(stderr, "tivor-demo-operator: cannot open %s\n", options.logFile.c_str());
        return 1;
    }

    httplib::Server v4, v6;
    Setup(v4, state);
    Setup(v6, state);
    if (options.port == 0) {
        state.port = v4.bind_to_any_port("127.0.0.1");
    } else {
        state.port = options.port;
        if (!v4.bind_to_port("127.0.0.1", options.port))
            state.port = -1;
    }
    if (state.port <= 0) {
        std::fprintf(stderr, "tivor-demo-operator: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    // localhost may resolve to ::1 first; its loopback is served too when the system has it.
    bool withV6 = v6.bind_to_port("::1", state.port);
    gServers[0] = &v4;
    gServers[1] = withV6 ? &v6 : nullptr;
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    std::signal(SIGPIPE, SIG_IGN);

    if (!options.portFile.empty()) {
        std::string temp = options.portFile + ".part";
        FILE* f = std::fopen(temp.c_str(), "w");
        if (f == nullptr || std::fprintf(f, "%d\n", state.port) < 0 || std::fclose(f) != 0 ||
            std::rename(temp.c_str(), options.portFile.c_str()) != 0) {
            std::fprintf(stderr, "tivor-demo-operator: cannot write %s\n", options.portFile.c_str());
            return 1;
        }
    }
    std::fprintf(state.log, "listening on http://127.0.0.1:%d/ and http://localhost:%d/%s\n", state.port, state.port,
                 withV6 ? " (IPv4 and IPv6 loopback)" : "");
    std::fflush(state.log);
    std::thread six;
    if (withV6)
        six = std::thread([&v6] { v6.listen_after_bind(); });
    v4.listen_after_bind();
    if (six.joinable()) {
        v6.stop();
        six.join();
    }
    return 0;
}
