// Placeholder channels until the logging module lands: enough for the containers' checks.
#include "Common/Log.h"

#include <cstdio>
#include <cstdlib>

namespace Tivor {

static AssertHandler gAssertHandler = nullptr;

AssertHandler SetAssertHandler(AssertHandler handler) {
    AssertHandler old = gAssertHandler;
    gAssertHandler = handler;
    return old;
}

void Assert(const char16_t* expression, const char16_t* file, int line) {
    String report(u"Assertion Failed : ");
    report += expression;
    report += u"\r\n";
    report += file;
    AssertChoice choice = gAssertHandler ? gAssertHandler(report) : AssertChoice::Abort;
    if (choice == AssertChoice::Abort)
        std::exit(1);
    if (choice == AssertChoice::Retry)
        __builtin_trap();
}

} // namespace Tivor
