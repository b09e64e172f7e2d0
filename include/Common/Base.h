// Basic engine types, constants and the consistency check macro.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tivor {

using _byte = uint8_t;
using _word = uint16_t;
using _dword = uint32_t;
using _qword = uint64_t;
using _int = int32_t;
using _char = char16_t;

inline constexpr std::nullptr_t _null = nullptr;
inline constexpr bool _true = true;
inline constexpr bool _false = false;

// Reports a failed consistency check (expression text, source path, line).
// Returns when the user (or the installed handler) chose to ignore it.
void Assert(const char16_t* expression, const char16_t* file, int line);

} // namespace Tivor

#define TIVOR_WIDEN_(text) u##text
#define TIVOR_WIDEN(text) TIVOR_WIDEN_(text)

// __FILE__ is relative to the source tree (the build maps the prefix away).
#define TIVOR_ASSERT(expression)                                                          \
    ((expression) ? (void)0                                                               \
                  : ::Tivor::Assert(TIVOR_WIDEN(#expression), TIVOR_WIDEN(__FILE__), __LINE__))

// The same, as a condition that callers use to bail out after an ignored report.
#define TIVOR_CHECK(expression)                                                                \
    ((expression) ? true                                                                       \
                  : (::Tivor::Assert(TIVOR_WIDEN(#expression), TIVOR_WIDEN(__FILE__), __LINE__), \
                     false))
