// An HTTP server on a free loopback port, run by the test itself.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace TivorTest {

class LoopbackServer {
public:
    httplib::Server server;

    // Routes are added to `server` before Start.
    bool Start() {
        mPort = server.bind_to_any_port("127.0.0.1");
        if (mPort <= 0)
            return false;
        mThread = std::thread([this] { server.listen_after_bind(); });
        for (int i = 0; i < 500 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return server.is_running();
    }
    void Stop() {
        if (mThread.joinable()) {
            server.stop();
            mThread.join();
        }
    }
    ~LoopbackServer() { Stop(); }

    int Port() const { return mPort; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(mPort) + path;
    }
    std::u16string Url16(const std::string& path) const {
        std::string url = Url(path);
        return std::u16string(url.begin(), url.end());
    }

private:
    int mPort = 0;
    std::thread mThread;
};

// Waits until the condition holds or the time runs out; the result says which.
template <typename Condition> bool WaitFor(Condition condition, int milliseconds = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace TivorTest
