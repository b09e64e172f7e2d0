/*
 * Turns the member tables of script classes into a Markdown reference and checks that the
 * descriptions match the signatures. Both jobs walk the classes in the given order and split each
 * description into argument names and text, while the types come from the member's own table. The
 * check only returns messages; the writer does not consult it.
 */
#include "Script/ScriptReference.h"

#include "Common/StringEncoding.h"

namespace Tivor {

namespace {

std::string Utf8(const char16_t* text) { return text != nullptr ? StringToUtf8(StringPtr(text)) : std::string(); }

// Strips spaces only, so tabs and newlines stay. A text of nothing but spaces becomes empty, which
// lets Split drop blank names.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A description split into its leading "(a, b, c)" argument names and the text after them.
struct Described {
    bool named = false;
    std::vector<std::string> names;
    std::string text;
};

// "(on) shows it" closes at index 3, so the names are {on} and the text is "shows it". Without a
// leading parenthesis or a closing one, the whole text is kept untrimmed and named stays false.
Described Split(const char* description) {
    Described d;
    std::string all = description != nullptr ? description : "";
    size_t close = all.find(')');
    if (all.empty() || all[0] != '(' || close == std::string::npos) {
        d.text = all;
        return d;
    }
    d.named = true;
    std::string list = all.substr(1, close - 1);
    // The last name has no comma after it, so the end of the list stands in for one and the next
    // step ends the loop: for "a, b", at goes 0, 2, 5. An empty "()" gives no names but still
    // counts as named.
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        std::string name = Trimmed(list.substr(at, comma - at));
        if (!name.empty())
            d.names.push_back(name);
        at = comma + 1;
    }
    d.text = Trimmed(all.substr(close + 1));
    return d;
}

// Slot 0 holds the result type and a null ends the list, so {"int", "bool", null} counts 1. mTypes
// itself must not be null; the caller checks that first.
size_t ArgumentCount(const ScriptMember& member) {
    size_t count = 0;
    while (member.mTypes[count + 1] != nullptr)
        ++count;
    return count;
}

bool IsCallable(const ScriptMember& member) {
    return member.mKind == ScriptMemberKind::Method || member.mKind == ScriptMemberKind::Static;
}

// Text inside a Markdown table cell.
std::string Cell(const std::string& text) {
    // A bare pipe would end the cell and a newline the row, so one is escaped and the other
    // becomes a space.
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

// Pairs names with types by position, shifted past the result: name 0 takes mTypes[1], as in
// Show(on: bool). Without names in the description the parentheses stay empty.
std::string Signature(const ScriptMember& member, const Described& d) {
    std::string text = Utf8(member.mName) + "(";
    for (size_t i = 0; i < d.names.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += d.names[i];
        if (member.mTypes != nullptr && member.mTypes[i + 1] != nullptr)
            text += std::string(": ") + member.mTypes[i + 1];
    }
    return text + ")";
}

std::string ResultOf(const ScriptMember& member) {
    if (member.mTypes == nullptr)
        return "-";
    // A call without a result gives the script back the object, so calls chain.
    if (std::string(member.mTypes[0]) == "none")
        return "self";
    return member.mTypes[0];
}

std::string ConstantValue(const ScriptMember& member) {
    return member.mText != nullptr ? "\"" + Utf8(member.mText) + "\"" : std::to_string(member.mNumber);
}

void AppendClass(std::string& out, const ScriptReferenceClass& c) {
    out += c.mName != nullptr ? "## `" + std::string(c.mName) + "`\n\n" : "## Global functions\n\n";
    if (c.mAbout != nullptr && *c.mAbout != 0)
        out += std::string(c.mAbout) + "\n\n";
    // Rows are gathered by kind first, so a table may mix its members freely and a kind without
    // rows gets no heading.
    std::string properties, methods, constants;
    for (size_t i = 0; i < c.mCount; ++i) {
        const ScriptMember& m = c.mMembers[i];
        Described d = Split(m.mDescription);
        std::string name = m.mName != nullptr && *m.mName != 0 ? Utf8(m.mName) : "(any other name)";
        switch (m.mKind) {
        case ScriptMemberKind::Property:
        case ScriptMemberKind::ReadOnly:
            properties += "| `" + name + "` | " + (m.mTypes != nullptr ? m.mTypes[0] : "value") + " | " +
                          (m.mKind == ScriptMemberKind::ReadOnly ? "read-only" : "read-write") + " | " +
                          Cell(d.text) + " |\n";
            break;
        case ScriptMemberKind::Method:
        case ScriptMemberKind::Static:
            methods += "| `" + Signature(m, d) + "` | " + ResultOf(m) + " | " + Cell(d.text) + " |\n";
            break;
        case ScriptMemberKind::Constant:
            constants += "| `" + name + "` | " + Cell(ConstantValue(m)) + " | " + Cell(d.text) + " |\n";
            break;
        }
    }
    if (!properties.empty())
        out += "### Properties\n\n| property | type | access | what it is |\n|---|---|---|---|\n" + properties + "\n";
    if (!methods.empty())
        out += std::string(c.mName != nullptr ? "### Methods\n\n" : "") +
               "| call | result | what it does |\n|---|---|---|\n" + methods + "\n";
    if (!constants.empty())
        out += "### Constants\n\n| constant | value | what it is |\n|---|---|---|\n" + constants + "\n";
}

} // namespace

std::vector<std::string> ScriptReferenceProblems(const std::vector<ScriptReferenceClass>& classes) {
    std::vector<std::string> problems;
    for (const ScriptReferenceClass& c : classes) {
        std::string owner = c.mName != nullptr ? c.mName : "global";
        for (size_t i = 0; i < c.mCount; ++i) {
            const ScriptMember& m = c.mMembers[i];
            std::string where = owner + "." + Utf8(m.mName);
            Described d = Split(m.mDescription);
            // "(on)" with no text after it also counts as undescribed, and its names are then not
            // checked.
            if (d.text.empty()) {
                problems.push_back(where + ": no description");
                continue;
            }
            if (!IsCallable(m) || m.mTypes == nullptr)
                continue;
            size_t count = ArgumentCount(m);
            // A call without arguments needs no parentheses, since 0 names match 0 arguments. "(x)
            // moves it" on a call with two arguments is reported as 1 name for 2.
            if (count > 0 && !d.named)
                problems.push_back(where + ": the description does not start with the " + std::to_string(count) +
                                   " argument names in parentheses");
            else if (d.names.size() != count)
                problems.push_back(where + ": " + std::to_string(d.names.size()) + " argument names for " +
                                   std::to_string(count) + " arguments");
        }
    }
    return problems;
}

std::string ScriptReferenceMarkdown(const std::vector<ScriptReferenceClass>& classes, const char* title,
                                    const char* preface) {
    std::string out = "# " + std::string(title) + "\n\n";
    if (preface != nullptr && *preface != 0)
        out += std::string(preface) + "\n\n";
    for (const ScriptReferenceClass& c : classes)
        AppendClass(out, c);
    // Sections end with a blank line; this leaves one newline at the end of the document.
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n')
        out.pop_back();
    return out;
}

} // namespace Tivor
