// Shared pieces of the game-loader tests: a sandboxed in-process launcher with a game window on the
// headless backend, the demo module's files, its call record, and a clock the test moves.
#pragma once

#include "Common/Digest.h"
#include "Common/StringEncoding.h"
#include "Platform/FileContent.h"
#include "launcher/app/CacheFolder.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/GameModule.h"
#include "launcher/app/LoaderDownload.h"
#include "launcher/app/LoaderParameters.h"
#include "launcher/app/LoaderState.h"
#include "launcher/app/LoadingScreen.h"
#include "Platform/Window/BrowserHost.h"
#include "unit/launcher/LauncherTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace TivorTest {

inline Tivor::_dword& TestClockValue() {
    static Tivor::_dword now = 1000;
    return now;
}
inline Tivor::_dword TestClock() { return TestClockValue(); }
inline std::vector<Tivor::_dword>& TestSleeps() {
    static std::vector<Tivor::_dword> sleeps;
    return sleeps;
}
inline void TestSleep(Tivor::_dword ms) { TestSleeps().push_back(ms); }

// The build's game-module folder (plain/, variants/, the compressed copy and its digest).
inline fs::path GameModuleDir() {
    const char* dir = std::getenv("TIVOR_GAME_MODULE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

inline Tivor::String Wide(const std::string& text) { return Tivor::Utf8ToString(text.c_str()); }

// The game loader's state, which the tests set up and look at.
inline Tivor::LoaderState& loader = Tivor::gameLoaderState();
inline std::string Narrow(Tivor::StringPtr text) { return Tivor::StringToUtf8(text); }

// A start page whose "param" elements and location the test sets.
class FakePage : public Tivor::IBrowserHost {
public:
    int Navigate(Tivor::StringPtr) override { return 0; }
    void Refresh() override { ++refreshes; }
    void Resize(int, int) override {}
    bool IsDocumentComplete() override { return true; }
    Tivor::String LocationUrl() override { return location; }
    Tivor::Array<Tivor::NameValue> CollectNameValues(Tivor::StringPtr tag) override {
        ++collects;
        Tivor::Array<Tivor::NameValue> copy;
        if (Tivor::String(tag) == Tivor::String(u"param"))
            for (const Tivor::NameValue& p : pairs)
                copy.Append(p);
        return copy;
    }
    void SetOption(char16_t, bool) override {}
    Tivor::BrowserOptions Options() const override { return Tivor::BrowserOptions(); }
    bool TranslateKey(const Tivor::Message&) override { return false; }
    Tivor::HWND Window() const override { return nullptr; }
    Tivor::HWND View() const override { return nullptr; }

    void Add(const char16_t* name, const char16_t* value) { pairs.Append(Tivor::NameValue{name, value}); }

    Tivor::Array<Tivor::NameValue> pairs;
    Tivor::String location = u"http://127.0.0.1:1/game.html";
    int refreshes = 0;
    int collects = 0;
};

class LoaderFixture : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        unsetenv("[TIVOR-3D]");
        unsetenv("TIVOR_DEMO_GAME_FAIL");
        mRecord = mBox.root / "game-calls.txt";
        setenv("TIVOR_DEMO_GAME_RECORD", mRecord.c_str(), 1);
        Tivor::SetLoaderClock(TestClock);
        Tivor::SetLoaderSleep(TestSleep);
        TestSleeps().clear();
        TestClockValue() = 1000;
        Tivor::ResetLoaderState();
        Tivor::WindowClass wc;
        wc.name = u"Loader Test Game";
        wc.procedure = Tivor::DefWindowProc;
        Tivor::RegisterWindowClass(wc);
        mWindow = Tivor::CreateWindowEx(0, u"Loader Test Game", u"", Tivor::WS_VISIBLE, 0, 0, 400, 300, nullptr);
        ASSERT_NE(mWindow, nullptr);
    }
    void TearDown() override {
        Tivor::unloadLoader();
        Tivor::SetLoaderClock(nullptr);
        Tivor::SetLoaderSleep(nullptr);
        unsetenv("TIVOR_DEMO_GAME_RECORD");
        unsetenv("TIVOR_DEMO_GAME_FAIL");
        unsetenv("[TIVOR-3D]");
        InProcessLauncher::TearDown();
    }
    // A quit message is queued (other messages are dispatched; bounded, as painting repeats).
    bool QuitQueued() {
        Tivor::Message m;
        for (int i = 0; i < 200 && Tivor::PeekMessage(m, nullptr, Tivor::PM_REMOVE); ++i) {
            if (m.message == Tivor::WM_QUIT)
                return true;
            Tivor::DispatchMessage(m);
        }
        return false;
    }
    // The calls the demo module recorded, one per line.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::stringstream in(ReadText(mRecord));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Called(const std::string& prefix) const {
        for (const std::string& line : Calls())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // A local loader file ready for the loader start, with the digest it was written with.
    void UseLocalModule(const fs::path& file) {
        Tivor::String path = Wide(file.string());
        loader.source = Tivor::LoaderSource::LocalFile(path, Tivor::DigestText(Tivor::FileDigest(path)));
        loader.loaderFile = Wide((mBox.run / "tivor3d.lod").string());
    }
    std::string LoaderVariable() const {
        const char* v = std::getenv("[TIVOR-3D]");
        return v != nullptr ? v : "";
    }

    fs::path mRecord;
    Tivor::HWND mWindow = nullptr;
};

} // namespace TivorTest
