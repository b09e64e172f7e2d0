// What the start-up benchmarks share: resident memory of a process and of its descendants, and
// running under an X server of their own when none is given.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace TivorBench {

// A number field of /proc/<pid>/status in kB ("VmRSS:").
inline long StatusKb(int pid, const char* key = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

inline int ParentOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

// pid and every process below it.
inline std::vector<int> ProcessTree(int pid) {
    std::vector<int> tree = {pid};
    for (bool grew = true; grew;) {
        grew = false;
        DIR* proc = opendir("/proc");
        while (dirent* e = proc ? readdir(proc) : nullptr) {
            int p = std::atoi(e->d_name);
            if (p > 0 && std::find(tree.begin(), tree.end(), p) == tree.end() &&
                std::find(tree.begin(), tree.end(), ParentOf(p)) != tree.end()) {
                tree.push_back(p);
                grew = true;
            }
        }
        if (proc)
            closedir(proc);
    }
    return tree;
}

// The resident memory of pid and all its descendants.
inline long TreeRssKb(int pid) {
    long total = 0;
    for (int p : ProcessTree(pid))
        total += StatusKb(p);
    return total;
}

// True while pid runs (a zombie has ended).
inline bool Running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Ends pid and every process below it, and waits until they are gone: a browser's helper
// processes left running would take the processor from the next measured start.
inline void StopTree(int pid) {
    std::vector<int> tree = ProcessTree(pid);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(10000);
    for (int p : tree)
        kill(p, SIGKILL);
    waitpid(pid, &status, 0);
    for (int p : tree)
        for (int i = 0; i < 500 && Running(p); ++i)
            usleep(10000);
}

// Starts command as a player whose home is home (the XDG folders below it, the gtk backend), its
// output thrown away.
inline pid_t StartInHome(const std::vector<std::string>& command, const std::filesystem::path& home) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (home / "Desktop").c_str(), 1);
        setenv("TIVOR_PLATFORM", "gtk", 1);
        if (chdir(home.c_str()) != 0)
            _exit(127);
        std::vector<std::string> copies = command;
        std::vector<char*> argv;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Without DISPLAY: starts this program again under xvfb-run (1920 x 1080) and returns only if that
// cannot be done.
inline void RestartUnderXvfb(const std::string& self, int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if ((display != nullptr && *display != 0) || std::getenv("TIVOR_BENCH_XVFB") != nullptr)
        return;
    setenv("TIVOR_BENCH_XVFB", "1", 1);
    std::string copy = self;
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1920x1080x24"), copy.data()};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
}

} // namespace TivorBench
