// tivor-demo-operator: plays the game operator on loopback for the launcher's tests and demo run.
#include "Operator.h"

#include <csignal>
#include <climits>
#include <memory>
#include <unistd.h>
#include <vector>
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

// The build's compressed module beside this program, when there is one.
std::string DefaultGameModule() {
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return std::string();
    std::string self(path, size_t(length));
    std::string module = self.substr(0, self.find_last_of('/')) + "/game-module/tivor3d.lod";
    return access(module.c_str(), R_OK) == 0 ? module : std::string();
}

// One server per CDN address (127.0.0.2, ...) on the operator's port, serving the same files.
// The misbehaviour switches are the main server's; a CDN entry only stalls when asked to.
struct Cdn {
    explicit Cdn(const Options& main) : options(main), state(options) {
        options.slowMs = 0;
        options.notFound.clear();
        options.redirectLoop.clear();
        options.stall.clear();
        options.cut.clear();
    }
    Options options;
    State state;
    httplib::Server server;
    std::thread thread;
};

void StartCdns(const Options& options, const State& main, std::vector<std::unique_ptr<Cdn>>& cdns) {
    for (int i = 0; i < options.cdnCount; ++i) {
        auto cdn = std::make_unique<Cdn>(options);
        cdn->state.port = main.port;
        cdn->state.log = main.log;
        cdn->state.address = "127.0.0.2";
        cdn->state.address.back() = char('2' + i);
        cdn->state.stallModule = options.cdnStall == i + 1;
        Setup(cdn->server, cdn->state);
        if (!cdn->server.bind_to_port(cdn->state.address.c_str(), main.port)) {
            std::fprintf(stderr, "tivor-demo-operator: cannot listen on %s:%d (CDN entry left out)\n",
                         cdn->state.address.c_str(), main.port);
            continue;
        }
        httplib::Server* server = &cdn->server;
        cdn->thread = std::thread([server] { server->listen_after_bind(); });
        cdns.push_back(std::move(cdn));
    }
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
    // A folder given with --files that holds its own tivor3d.lod keeps it.
    if (options.gameModule.empty() &&
        (options.filesDir.empty() || access((options.filesDir + "/tivor3d.lod").c_str(), R_OK) != 0))
        options.gameModule = DefaultGameModule();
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
    std::vector<std::unique_ptr<Cdn>> cdns;
    StartCdns(options, state, cdns);
    if (!options.gameModule.empty())
        std::fprintf(state.log, "game module: %s\n", options.gameModule.c_str());
    std::thread six;
    if (withV6)
        six = std::thread([&v6] { v6.listen_after_bind(); });
    v4.listen_after_bind();
    for (auto& cdn : cdns) {
        cdn->state.stopping = true;
        cdn->server.stop();
        cdn->thread.join();
    }
    if (six.joinable()) {
        v6.stop();
        six.join();
    }
    return 0;
}
