// Records consistency reports instead of ending the test process.
#pragma once

#include "Common/Log.h"

#include <string>
#include <vector>

namespace TivorTest {

inline std::vector<std::u16string>& Reports() {
    static std::vector<std::u16string> reports;
    return reports;
}

inline Tivor::AssertChoice CaptureReport(const char16_t* report) {
    Reports().push_back(report);
    return Tivor::AssertChoice::Ignore;
}

// Installs the capturing handler for one scope.
struct AssertCapture {
    AssertCapture() : mPrevious(Tivor::SetAssertHandler(CaptureReport)) { Reports().clear(); }
    ~AssertCapture() { Tivor::SetAssertHandler(mPrevious); }
    size_t Count() const { return Reports().size(); }
    bool Contains(const std::u16string& text) const {
        for (auto& r : Reports())
            if (r.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    Tivor::AssertHandler mPrevious;
};

} // namespace TivorTest
