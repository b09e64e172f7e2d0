// The stand-in operator as the tests run it: started on a free loopback port with its log in a temp
// folder, stopped with SIGTERM.
#pragma once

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

class OperatorProcess {
public:
    // extra: more switches (misbehaviour).
    explicit OperatorProcess(const std::vector<std::string>& extra = {}) {
        const char* program = std::getenv("TIVOR_DEMO_OPERATOR");
        if (program == nullptr)
            return;
        char pattern[] = "/tmp/tivor-operator-XXXXXX";
        mFolder = mkdtemp(pattern);
        std::string portFile = (mFolder / "port").string();
        mLog = mFolder / "requests.log";
        std::vector<std::string> args = {program, "--port", "0", "--port-file", portFile, "--log", mLog.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        mPid = fork();
        if (mPid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The port file appears (written whole) once the operator listens.
        for (int i = 0; i < 500 && mPort == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> mPort))
                mPort = 0;
            if (mPort == 0)
                usleep(20000);
        }
    }
    ~OperatorProcess() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            waitpid(mPid, &status, 0);
        }
        std::error_code ignored;
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder, ignored);
    }
    OperatorProcess(const OperatorProcess&) = delete;
    OperatorProcess& operator=(const OperatorProcess&) = delete;

    bool Running() const { return mPort > 0; }
    int Port() const { return mPort; }
    std::string Url(const std::string& path, bool localhost = false) const {
        return std::string(localhost ? "http://localhost:" : "http://127.0.0.1:") + std::to_string(mPort) + path;
    }
    // The log once it holds text (the operator writes a line after its answer has gone out).
    std::string LogWith(const std::string& text) const {
        std::string log = Log();
        for (int i = 0; i < 250 && log.find(text) == std::string::npos; ++i) {
            usleep(20000);
            log = Log();
        }
        return log;
    }
    std::string Log() const {
        std::ifstream in(mLog);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path mFolder;
    std::filesystem::path mLog;
    pid_t mPid = -1;
    int mPort = 0;
};

} // namespace TivorTest
