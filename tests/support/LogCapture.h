// Collects the lines of both log channels (from any thread) for one scope.
#pragma once

#include "Common/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace TivorTest {

// Puts itself in as the sink of both log channels while it lives and gives the channels back to
// their previous sinks at the end. The static sinks find the object through the context pointer
// and append under the mutex. Readers copy the lines under the same mutex and search the copy.
// Captures have to nest like scopes, since each one restores what it found.
class LogCapture {
public:
    LogCapture() {
        // The old sinks are read before the new ones go in; the other order would save this object
        // as its own predecessor.
        Tivor::GetLogSinks(&mTrace, &mTraceContext, &mError, &mErrorContext);
        Tivor::SetLogSinks(TraceSink, this, ErrorSink, this);
    }
    ~LogCapture() { Tivor::SetLogSinks(mTrace, mTraceContext, mError, mErrorContext); }

    std::vector<std::u16string> Trace() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mTraceLines;
    }
    std::vector<std::u16string> Errors() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mErrorLines;
    }
    // Number of trace lines that contain the text.
    size_t Count(const std::u16string& text) {
        // Searches the trace channel alone. Trace takes the lock itself, and the mutex is not
        // recursive, so it must not be held here.
        size_t n = 0;
        for (auto& line : Trace())
            if (line.find(text) != std::u16string::npos)
                ++n;
        return n;
    }
    bool Contains(const std::u16string& text) { return Count(text) > 0; }
    bool AnyContains(const std::u16string& text) {
        if (Contains(text))
            return true;
        for (auto& line : Errors())
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mMutex);
        mTraceLines.clear();
        mErrorLines.clear();
    }

private:
    static void TraceSink(const char16_t* text, void* context, Tivor::_dword) {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> guard(self->mMutex);
        self->mTraceLines.emplace_back(text);
    }
    static void ErrorSink(const char16_t* text, void* context, Tivor::_dword) {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> guard(self->mMutex);
        self->mErrorLines.emplace_back(text);
    }

    std::mutex mMutex;
    std::vector<std::u16string> mTraceLines;
    std::vector<std::u16string> mErrorLines;
    Tivor::LogSink mTrace = nullptr;
    void* mTraceContext = nullptr;
    Tivor::LogSink mError = nullptr;
    void* mErrorContext = nullptr;
};

} // namespace TivorTest
