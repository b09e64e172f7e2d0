// Shared fixture of the script tests: a fresh script manager per test and captured log lines.
#pragma once

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Script/IScriptManager.h"
#include "Script/LuaScriptManager.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace TivorTest {

// A static local of an inline function is one object for the whole program, so every test file
// that includes this header sees the same lines.
inline std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Pieces sent with lineEnd 0 are dropped, so only text that ends a line can be found by HasLine
// and CountLines.
inline void CaptureSink(const char16_t* text, void*, Tivor::_dword lineEnd) {
    if (lineEnd != 0)
        LogLines().push_back(Tivor::StringToUtf8(text));
}

class ScriptTest : public ::testing::Test {
protected:
    // The sinks go in before the manager is created so that its first lines are captured too; a
    // failed ASSERT_NE keeps the test body from running.
    void SetUp() override {
        LogLines().clear();
        Tivor::SetLogSinks(CaptureSink, nullptr, CaptureSink, nullptr);
        mManager = static_cast<Tivor::LuaScriptManager*>(Tivor::CreateScriptManager());
        ASSERT_NE(mManager, nullptr);
    }
    void TearDown() override {
        delete mManager;
        Tivor::SetLogSinks(nullptr, nullptr, nullptr, nullptr);
    }

    // Runs code and converts its result.
    Tivor::Variable Run(const char16_t* code) { return mManager->RunString(code, u"test", Tivor::ResultConvert); }
    double Number(const char16_t* code) { return Run(code).GetDouble(); }
    std::u16string Text(const char16_t* code) { return std::u16string(Run(code).GetWideString().Str()); }
    bool HasLine(const std::string& text) const {
        for (auto& line : LogLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Matches at the start of a line only, unlike HasLine, which accepts the text anywhere.
    size_t CountLines(const std::string& prefix) const {
        size_t n = 0;
        for (auto& line : LogLines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }

    Tivor::LuaScriptManager* mManager = nullptr;
};

} // namespace TivorTest
