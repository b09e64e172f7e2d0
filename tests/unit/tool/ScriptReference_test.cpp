// The script reference: every bound member is described, the checker finds undescribed members
// and wrong argument names, and the committed docs/script-reference.md is the generated text.
#include "Script/ScriptReference.h"
#include "launcher/script/LauncherObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

using namespace Tivor;

namespace {

// Checks the script reference at two levels. A small made-up class with deliberate faults shows
// that the checker reports each one and that the Markdown comes out as expected. The launcher's
// real tables must then give no problems, contain known rows, and produce the same text as the
// committed document and the tool's output.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ends each line with a newline, so an empty list becomes an empty string and a single search
// covers all reported problems.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Only the signatures matter here: the member templates receive these method pointers, and the
// argument counts and types in the expected texts follow from them.
struct Sample : ScriptObject {
    Sample() : ScriptObject(u"_Sample") {}
    void Two(int, StringPtr) {}
    void None() {}
    int Value() const { return 0; }
    void SetValue(int) {}
};

// Only two and fine are free of faults; every other row carries one that the checker must name.
// For example, twoShort names one argument while Two takes two.
const ScriptMember cSampleMembers[] = {
    ScriptMethod<&Sample::Two>(u"two", "(count, name) does two things"),
    ScriptMethod<&Sample::Two>(u"twoShort", "(count) names one argument of two"),
    ScriptMethod<&Sample::Two>(u"twoUnnamed", "names no argument"),
    ScriptMethod<&Sample::None>(u"noneNamed", "(extra) names an argument it does not have"),
    ScriptMethod<&Sample::None>(u"undescribed"),
    ScriptProperty<&Sample::Value, &Sample::SetValue>(u"value", ""),
    ScriptReadOnly<&Sample::Value>(u"fine", "a property | with a bar"),
    ScriptConstant(u"typeid", 7),
};

} // namespace

TEST(ScriptReference, EveryLauncherMemberIsDescribedWithItsArgumentNames) {
    std::vector<std::string> problems = LauncherScriptReferenceProblems();
    EXPECT_TRUE(problems.empty()) << Join(problems);
}

TEST(ScriptReference, TheCheckerFindsEachKindOfFault) {
    std::vector<ScriptReferenceClass> classes = {{"_Sample", "about", cSampleMembers, std::size(cSampleMembers)}};
    std::string problems = Join(ScriptReferenceProblems(classes));
    for (const char* expected : {"_Sample.twoShort: 1 argument names for 2 arguments",
                                 "_Sample.twoUnnamed: the description does not start with the 2 argument names",
                                 "_Sample.noneNamed: 1 argument names for 0 arguments",
                                 "_Sample.undescribed: no description", "_Sample.value: no description",
                                 "_Sample.typeid: no description"})
        EXPECT_NE(problems.find(expected), std::string::npos) << expected << "\n" << problems;
    // The colon matters: without it the search would also hit the reports for twoShort and
    // twoUnnamed.
    EXPECT_EQ(problems.find("_Sample.two:"), std::string::npos) << problems;
    EXPECT_EQ(problems.find("_Sample.fine"), std::string::npos) << problems;

    std::string text = ScriptReferenceMarkdown(classes, "Title", "Preface.");
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // text begins.
    EXPECT_EQ(text.rfind("# Title\n\nPreface.\n\n## `_Sample`\n\nabout\n\n", 0), 0u) << text;
    // Argument names come from the description and types from the signature, so (count, name) with
    // int and StringPtr becomes count: int, name: string. The bracketed names are left out of the
    // description column, and the void method is shown as returning self.
    EXPECT_NE(text.find("| `two(count: int, name: string)` | self | does two things |"), std::string::npos) << text;
    // The bar is escaped because a bare one would end the table cell.
    EXPECT_NE(text.find("| `fine` | int | read-only | a property \\| with a bar |"), std::string::npos) << text;
    EXPECT_NE(text.find("| `typeid` | 7 |"), std::string::npos) << text;
}

TEST(ScriptReference, TheReferenceNamesTypesAndResultsOfTheLauncherMembers) {
    std::string text = LauncherScriptReference();
    // The rows stop before the description column, so rewording a description does not break this
    // test.
    for (const char* row :
         {"| `exeName` | string | read-only |", "| `borderColor` | int | read-write |",
          "| `tick` | number | read-only |",
          "| `sendMsg(message: uint, wParam: int16, lParam: uint)` | self |",
          "| `getIniValue(file: string, section: string, key: string)` | string |",
          "| `addUserButton(x: int, y: int, w: int, h: int, normal: string, hover: string, pressed: string, cursor: "
          "uint, window: uint)` | object |",
          "| `onClick` | int | read-write |", "| `typestr` | \"_LauncherButton\" |", "| `print(...)` | - |"})
        EXPECT_NE(text.find(row), std::string::npos) << row;
}

TEST(ScriptReference, TheCommittedFileAndTheToolPrintTheGeneratedText) {
    // The file and the tool's output both end with one newline more than the generated text.
    std::string expected = LauncherScriptReference() + "\n";
    const char* docs = std::getenv("TIVOR_DOCS");
    ASSERT_NE(docs, nullptr) << "TIVOR_DOCS";
    std::string committed = ReadText(std::filesystem::path(docs) / "script-reference.md");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both complete texts. An
    // unreadable file gives an empty string and fails here too.
    EXPECT_TRUE(committed == expected)
        << "docs/script-reference.md is out of date: run 'tivor-tool script-reference --out docs/script-reference.md'";

    const char* tool = std::getenv("TIVOR_TOOL");
    ASSERT_NE(tool, nullptr) << "TIVOR_TOOL";
    // The quotes protect a tool path that contains spaces. Standard error is not redirected, so it
    // cannot mix into the compared text.
    FILE* pipe = popen((std::string("'") + tool + "' script-reference").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[4096];
    // Appends by length because fread does not terminate the buffer, and reads to the end before
    // pclose waits for the tool.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        printed.append(buffer, got);
    int status = pclose(pipe);
    // The exit status is meaningful only after a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(printed == expected) << "tivor-tool carries another text than the tables give";
}
