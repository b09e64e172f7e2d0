// The stall rule of every download: a progress that stands at one value (no progress at all
// included) for longer than cStallMilliseconds is a stall. What a stall does is the caller's: the
// self-update stops waiting, the game loader moves to its next address.
#pragma once

#include "Common/Base.h"

namespace Tivor {

inline constexpr _dword cStallMilliseconds = 5000;

class StallClock {
public:
    // True once the progress has stood at this value for longer than the limit; a new value starts
    // the clock again.
    bool StoodStill(float progress, _dword now) {
        if (!mRunning || progress != mAt) {
            mRunning = true;
            mSince = now;
            mAt = progress;
            return false;
        }
        return _dword(now - mSince) > cStallMilliseconds;
    }
    void Reset() { mRunning = false; }

private:
    bool mRunning = false;
    _dword mSince = 0;
    float mAt = 0;
};

} // namespace Tivor
