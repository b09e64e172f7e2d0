// A progress line on standard error for long operations, only when standard error is a terminal
// (a pipe or a file gets nothing). The line is redrawn in place and erased when the work ends.
#pragma once

#include <cstdint>
#include <string>

namespace TivorTool {

class Progress {
public:
    // What is done ("digest big.bin") and in what units the counts are (bytes or entries).
    Progress(std::string label, bool bytes);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(uint64_t done, uint64_t total);
    // Shows 100 % and erases the line.
    void Finish();
    // Erases the line before other output; the next update draws it again.
    void Interrupt();
    bool Shown() const { return mEnabled; }

    // Engine callback form: (done, total, Progress*).
    static void Callback(uint64_t done, uint64_t total, void* self);

private:
    void Draw(uint64_t done, uint64_t total);

    std::string mLabel;
    bool mBytes;
    bool mEnabled;
    bool mDrawn = false;
    int mLastPercent = -1;
    uint64_t mLastTotal = 0;
    int64_t mLastDrawMs = 0;
};

} // namespace TivorTool
