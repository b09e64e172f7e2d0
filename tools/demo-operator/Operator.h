// The stand-in operator's answers: pages, log-in sessions, server information and files, plus the
// misbehaviour that tests ask for.
#pragma once

#include "Options.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>

namespace DemoOperator {

struct State {
    explicit State(const Options& o) : options(o) {}
    const Options& options;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::map<std::string, std::string> sessions; // session token -> account
    FILE* log = nullptr;
    std::string address = "127.0.0.1"; // the loopback address this server listens on
    bool stallModule = false;          // a CDN entry that stalls halfway through the module
};

// Routes, misbehaviour and the request log of one listening server.
void Setup(httplib::Server& server, State& state);

} // namespace DemoOperator
