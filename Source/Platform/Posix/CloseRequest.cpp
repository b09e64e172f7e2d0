#include "Platform/CloseRequest.h"

#include <csignal>

namespace Tivor {

namespace {

volatile std::sig_atomic_t gCloseRequested = 0;

void OnCloseSignal(int) { gCloseRequested = 1; }

void Handle(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume; the request is picked up by the next poll.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace

void WatchCloseRequests() {
    gCloseRequested = 0;
    Handle(OnCloseSignal);
}

void StopWatchingCloseRequests() { Handle(SIG_DFL); }

bool TakeCloseRequest() {
    if (gCloseRequested == 0)
        return false;
    gCloseRequested = 0;
    return true;
}

bool CloseRequestPending() { return gCloseRequested != 0; }

} // namespace Tivor
