/*
 * Draws one progress line on a terminal, overwriting it in place. Update filters its calls by
 * percentage and time and passes the remaining ones to Draw; Interrupt, Finish and the destructor
 * erase the line. mDrawn says whether a line stands on the screen, and mEnabled, fixed at
 * construction, turns Update and Finish into no-ops when standard error is no terminal.
 */
#include "Progress.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace TivorTool {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock never runs backwards, so the 100 ms spacing survives a change of the system
    // time.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Amount(uint64_t value, bool bytes) {
    char text[48];
    // 1536 bytes give "1.5 KiB" and 1048576 give "1.0 MiB"; entries are plain numbers.
    if (!bytes)
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    else if (value < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(value) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(value) / (1024.0 * 1024.0));
    return text;
}

} // namespace

Progress::Progress(std::string label, bool bytes)
    : mLabel(std::move(label)), mBytes(bytes), mEnabled(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    // An operation that failed half way leaves no stale line behind the error message.
    if (mDrawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void Progress::Callback(uint64_t done, uint64_t total, void* self) { static_cast<Progress*>(self)->Update(done, total); }

void Progress::Update(uint64_t done, uint64_t total) {
    if (!mEnabled)
        return;
    // 512 of 2048 is 25. A total of 0 counts as complete, which also avoids a division by zero.
    int percent = total == 0 ? 100 : int(done >= total ? 100 : done * 100 / total);
    int64_t now = NowMs();
    // A redraw when the percentage moves, at most ten times a second.
    if (mDrawn && (percent == mLastPercent || now - mLastDrawMs < 100) && percent != 100)
        return;
    // 100 % passes the time limit above, so repeated calls at 100 with the same total stop here.
    if (mDrawn && percent == mLastPercent && total == mLastTotal)
        return;
    mLastPercent = percent;
    mLastTotal = total;
    mLastDrawMs = now;
    Draw(done, total);
}

void Progress::Draw(uint64_t done, uint64_t total) {
    int percent = total == 0 ? 100 : int(done >= total ? 100 : done * 100 / total);
    std::fprintf(stderr, "\r\033[K%s: %3d%% (%s of %s)", mLabel.c_str(), percent, Amount(done, mBytes).c_str(),
                 Amount(total, mBytes).c_str());
    std::fflush(stderr);
    mDrawn = true;
}

void Progress::Interrupt() {
    if (!mDrawn)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    mDrawn = false;
}

void Progress::Finish() {
    if (!mEnabled)
        return;
    if (mLastPercent != 100)
        Draw(mLastTotal, mLastTotal);
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    mDrawn = false;
}

} // namespace TivorTool
