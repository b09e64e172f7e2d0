// tivor-demo-operator: plays the game operator on loopback for the launcher's tests and demo run.
#include "Operator.h"

#include <csignal>
#include <functional>
#include <pthread.h>
#include <cstdio>
#include <thread>

using namespace DemoOperator;

namespace {

// SIGINT and SIGTERM are taken by one thread that stops the servers (not in a signal handler).
void StopOnSignal(State& state, httplib::Server& v4, httplib::Server* v6, const sigset_t& signals) {
    int signal = 0;
    sigwait(&signals, &signal);
    state.stopping = true;
    v4.stop();
    if (v6 != nullptr)
        v6->stop();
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
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every thread started below inherits it
    std::signal(SIGPIPE, SIG_IGN);
    State state(options);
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
    std::thread stopper(StopOnSignal, std::ref(state), std::ref(v4), withV6 ? &v6 : nullptr, std::cref(signals));
    stopper.detach();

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
