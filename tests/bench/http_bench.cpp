// A 256 MiB download over loopback into memory, against the curl command-line tool fetching the
// same file from the same server in the same run.
#include "Platform/Http.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr size_t cBodySize = size_t(256) << 20;

// A minimal HTTP/1.1 file server: every request gets the whole body, then the connection closes.
class FileServer {
public:
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname
    // reads it back for Url(). The socket already listens before the thread starts, so an early
    // client waits in the queue instead of being refused.
    FileServer() : mBody(cBodySize, 'z') {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(mListener, 16);
        socklen_t length = sizeof address;
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag is set first, then shutdown wakes the accept that Serve() is
    // blocked in, which closing alone would not reliably do on Linux. Only then can join return.
    ~FileServer() {
        mStop = true;
        shutdown(mListener, SHUT_RDWR);
        close(mListener);
        mThread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/big.bin"; }

private:
    // Each client gets its own thread, so a long transfer does not hold up the next accept. A
    // failed accept ends the loop, which is also how the destructor stops it.
    void Serve() {
        while (!mStop) {
            int client = accept(mListener, nullptr, nullptr);
            if (client < 0)
                break;
            std::thread([this, client] { Answer(client); }).detach();
        }
    }
    void Answer(int client) {
        std::string request;
        char piece[4096];
        // The request may arrive in several pieces, so the blank line that ends the headers is
        // searched for in the collected text, even when it is split between two reads.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(client, piece, sizeof piece, 0);
            if (n <= 0) {
                close(client);
                return;
            }
            request.append(piece, size_t(n));
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(mBody.size()) + "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole benchmark.
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        size_t sent = 0;
        // send may take only part of the body, so each round continues at the offset reached so
        // far.
        while (sent < mBody.size()) {
            ssize_t n = send(client, mBody.data() + sent, mBody.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        close(client);
    }

    std::string mBody;
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DownloadToMemoryVsCurl(benchmark::State& state) {
    FileServer server;
    std::string url = server.Url();
    // Widening character by character is correct only because the URL is pure ASCII.
    Tivor::String wideUrl(std::u16string(url.begin(), url.end()).c_str());
    std::string command = "curl -s -o /dev/null " + url;
    // curl into a memory-backed file pays for fresh pages as the engine does.
    std::string shm = "/dev/shm/tivor-http-bench-" + std::to_string(getpid());
    std::string memoryCommand = "curl -s -o " + shm + " " + url;
    double ours = 0, theirs = 0, theirsMemory = 0;
    // Stays false after one bad transfer, so a later good iteration cannot hide it.
    bool complete = true;
    for (auto _ : state) {
        Tivor::ByteBuffer target;
        volatile float progress = 0;
        auto start = std::chrono::steady_clock::now();
        Tivor::DownloadToMemory(wideUrl, &target, -1, &progress);
        double own = Seconds(start);
        complete = complete && target.Size() == cBodySize && progress == 1.0f;
        // Frees the 256 MiB before curl is timed, outside both measurements.
        target.Reset();

        // This time includes starting the shell and the curl process.
        start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        double tool = Seconds(start);
        complete = complete && status == 0;

        start = std::chrono::steady_clock::now();
        status = std::system(memoryCommand.c_str());
        theirsMemory += Seconds(start);
        // Removing the file makes the next run allocate its pages afresh; it is not part of the
        // timing.
        unlink(shm.c_str());
        complete = complete && status == 0;
        state.SetIterationTime(own);
        ours += own;
        theirs += tool;
    }
    if (!complete)
        state.SkipWithError("a download did not complete");
    // Four iterations of 256 MiB make 1024 MiB.
    double mib = double(cBodySize) / (1 << 20) * double(state.iterations());
    state.counters["engine_MiB_s"] = mib / ours;
    state.counters["curl_MiB_s"] = mib / theirs;
    // Both sides move the same bytes, so the inverse time ratio is the throughput ratio: 1.0 s for
    // curl against 0.8 s here gives 1.25.
    state.counters["ratio"] = theirs / ours; // throughput relative to curl, goal >= 0.9
    state.counters["ratio_shm"] = theirsMemory / ours;
    std::printf("http: engine %.0f MiB/s, curl to /dev/null %.0f MiB/s (ratio %.3f), curl to /dev/shm %.0f MiB/s "
                "(ratio %.3f)\n",
                mib / ours, mib / theirs, theirs / ours, mib / theirsMemory, theirsMemory / ours);
}
// Manual time reports only the engine's own download as the iteration time, leaving out the curl
// runs.
BENCHMARK(BM_DownloadToMemoryVsCurl)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
