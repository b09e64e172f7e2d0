// Finds the first match of a PCRE2 pattern in UTF-16 text. The pattern is compiled on each call,
// and both the code and the match data are freed before returning. The span is half-open and
// counts 16-bit units: b+ in abbc gives start 1 and end 3. Both stay -1 when the pattern does not
// compile or match.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "Platform/Pattern.h"

#include <pcre2.h>

namespace Tivor {

bool FindPattern(StringPtr pattern, StringPtr text, int& start, int& end) {
    start = end = -1;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.Str()), PCRE2_ZERO_TERMINATED, 0, &error,
                                     &errorOffset, nullptr);
    if (code == nullptr)
        return false;
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    bool found = false;
    if (match != nullptr) {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.Str()), text.Length(), 0, 0, match, nullptr);
        if (rc >= 0) {
            PCRE2_SIZE* vector = pcre2_get_ovector_pointer(match);
            // "\K" inside a lookahead can put the start after the end; such a match has no span.
            if (vector[0] <= vector[1]) {
                start = int(vector[0]);
                end = int(vector[1]);
                found = true;
            }
        }
        pcre2_match_data_free(match);
    }
    pcre2_code_free(code);
    return found;
}

} // namespace Tivor
