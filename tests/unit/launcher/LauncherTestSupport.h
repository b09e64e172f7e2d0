// Shared pieces of the launcher tests: a private home (HOME and the XDG folders in a temp folder),
// a start folder with a launcher.lua of the test's own, the in-process start-up with captured log
// lines, and a runner for the real program.
#pragma once

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/Window/Window.h"
#include "Script/IScriptManager.h"
#include "launcher/core/Launcher.h"
#include "launcher/Startup.h"
#include "support/AssertCapture.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace TivorTest {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Processes whose command line mentions the text.
inline std::vector<pid_t> ProcessesWith(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        std::string cmdline = ReadText(fs::path("/proc") / entry->d_name / "cmdline");
        if (cmdline.find(text) != std::string::npos)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// The bytes of an ASCII text in UTF-16LE without a mark, as the launcher writes its records.
inline std::string Utf16(const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

inline void WriteText(const fs::path& path, const std::string& text) {
    if (!path.parent_path().empty())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A temp root with home/ (HOME, XDG folders, Desktop) and run/ (the start folder).
class Sandbox {
public:
    Sandbox() {
        char pattern[] = "/tmp/tivor-launcher-test-XXXXXX";
        root = mkdtemp(pattern);
        home = root / "home";
        run = root / "run";
        fs::create_directories(home / "Desktop");
        fs::create_directories(home / ".config");
        fs::create_directories(home / ".local/share");
        fs::create_directories(run);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The variables a launcher run gets, so nothing reaches the real home.
    std::vector<std::string> Environment() const {
        return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                "XDG_DESKTOP_DIR=" + (home / "Desktop").string()};
    }
    // Points this process at the sandbox (the in-process tests).
    void Enter() const {
        for (const std::string& v : Environment()) {
            size_t eq = v.find('=');
            setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
        }
        fs::current_path(run);
    }
    fs::path root, home, run;
};

// Every log line of the in-process runs.
inline std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void CaptureSink(const char16_t* text, void*, Tivor::_dword lineEnd) {
    if (lineEnd != 0)
        LogLines().push_back(Tivor::StringToUtf8(text));
}
inline bool HasLine(const std::string& text) {
    for (const std::string& line : LogLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Start-up in this process on the headless backend with the script written into the start folder.
class InProcessLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        mOldDirectory = fs::current_path();
        mBox.Enter();
        setenv("TIVOR_PLATFORM", "headless", 1);
        ASSERT_TRUE(Tivor::InitializeWindowing(Tivor::WindowBackend::Headless));
        LogLines().clear();
        Tivor::SetLogSinks(CaptureSink, nullptr, CaptureSink, nullptr);
        Tivor::ResetLauncher();
    }
    void TearDown() override {
        if (mStarted)
            Tivor::ShutdownLauncher();
        Tivor::ResetLauncher();
        Tivor::ShutdownWindowing();
        Tivor::SetLogSinks(nullptr, nullptr, nullptr, nullptr);
        fs::current_path(mOldDirectory);
    }
    // Writes launcher.lua (UTF-8 with a byte-order mark) and runs start-up with the command line.
    Tivor::StartupResult Start(const std::string& script, const std::string& commandLine = "") {
        WriteText(mBox.run / "launcher.lua", "\xEF\xBB\xBF" + script);
        Tivor::StartupResult result = Tivor::StartLauncher(commandLine.c_str());
        mStarted = result != Tivor::StartupResult::Aborted;
        return result;
    }
    // Runs a chunk in the launcher's script manager and converts its result.
    Tivor::Variable Eval(const std::string& code) {
        Tivor::IScriptManager* m = Tivor::GetScriptManager();
        if (m == nullptr)
            return Tivor::Variable();
        return m->RunString(Tivor::Utf8ToString(code.c_str()), u"test", Tivor::ResultConvert);
    }
    double Number(const std::string& code) { return Eval(code).GetDouble(); }
    std::string Text(const std::string& code) { return Tivor::StringToUtf8(Eval(code).GetWideString()); }
    // Drops what is queued up to a quit message; paints are carried out, else they would come back
    // for ever.
    bool QuitPosted() {
        Tivor::Message m;
        while (Tivor::PeekMessage(m, nullptr, Tivor::PM_REMOVE)) {
            if (m.message == Tivor::WM_QUIT)
                return true;
            if (m.message == Tivor::WM_PAINT)
                Tivor::DispatchMessage(m);
            else
                Tivor::ReleaseMessage(m);
        }
        return false;
    }

    Sandbox mBox;
    fs::path mOldDirectory;
    bool mStarted = false;
};

// The real program in a child process: its output, exit code, and a way to stop it.
struct Child {
    pid_t pid = -1;
    fs::path output; // standard output
    fs::path errors; // standard error

    // Waits up to seconds for the exit; -1 when it did not end.
    int Wait(int seconds) {
        for (int i = 0; i < seconds * 50; ++i) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            usleep(20000);
        }
        return -1;
    }
    // Waits for a text in the output.
    bool WaitFor(const std::string& text, int seconds) {
        for (int i = 0; i < seconds * 50; ++i) {
            if (ReadText(output).find(text) != std::string::npos || ReadText(errors).find(text) != std::string::npos)
                return true;
            usleep(20000);
        }
        return false;
    }
    int Stop(int seconds = 10) {
        kill(pid, SIGTERM);
        int code = Wait(seconds);
        if (code < 0) {
            kill(pid, SIGKILL);
            Wait(5);
        }
        return code;
    }
};

inline Child Launch(const fs::path& program, const std::vector<std::string>& arguments, const Sandbox& box,
                    const fs::path& directory, const std::vector<std::string>& extraEnvironment = {}) {
    Child child;
    static int runs = 0;
    ++runs;
    child.output = box.root / ("stdout-" + std::to_string(runs) + ".txt");
    child.errors = box.root / ("stderr-" + std::to_string(runs) + ".txt");
    // The first of two equal names wins, so the test's own variables go first.
    std::vector<std::string> env = extraEnvironment;
    for (const std::string& e : box.Environment())
        env.push_back(e);
    env.push_back("TIVOR_PLATFORM=headless");
    env.push_back("PATH=/usr/bin:/bin");
    child.pid = fork();
    if (child.pid == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        FILE* out = std::fopen(child.output.c_str(), "w");
        FILE* err = std::fopen(child.errors.c_str(), "w");
        if (out != nullptr)
            dup2(fileno(out), 1);
        if (err != nullptr)
            dup2(fileno(err), 2);
        std::vector<char*> argv;
        std::string name = program.string();
        argv.push_back(name.data());
        std::vector<std::string> copies = arguments;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(name.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

inline fs::path DevProgram() {
    const char* path = std::getenv("TIVOR_LAUNCHER_DEV");
    return path != nullptr ? fs::path(path) : fs::path();
}

inline fs::path PackagedProgram() {
    const char* path = std::getenv("TIVOR_LAUNCHER");
    return path != nullptr ? fs::path(path) : fs::path();
}

} // namespace TivorTest
