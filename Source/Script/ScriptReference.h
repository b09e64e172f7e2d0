// The script reference: Markdown made from the binding tables of script classes, so that the
// operator's documentation of every member comes from the code that registers it.
#pragma once

#include "Script/ScriptClass.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Tivor {

struct ScriptReferenceClass {
    const char* mName;  // script class name; null for global functions
    const char* mAbout; // one paragraph under the heading
    const ScriptMember* mMembers;
    size_t mCount;
};

// One line per fault: a member without a description, or a method whose argument names (the
// parenthesised start of its description) do not match its arguments.
std::vector<std::string> ScriptReferenceProblems(const std::vector<ScriptReferenceClass>& classes);

// The whole reference: title, preface, then one section per class.
std::string ScriptReferenceMarkdown(const std::vector<ScriptReferenceClass>& classes, const char* title,
                                    const char* preface);

} // namespace Tivor
