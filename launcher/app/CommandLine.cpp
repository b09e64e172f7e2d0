/*
 * Turns arguments into command-line text and a switch's text back into a path. Both QuoteArgument
 * overloads and JoinCommandLine rest on the one Quote template, so wide and narrow text follow the
 * same rule.
 */
#include "launcher/app/CommandLine.h"

#include "Platform/Process.h"

namespace Tivor {

namespace {

template <typename Char> std::basic_string<Char> Quote(const std::basic_string<Char>& argument) {
    bool plain = !argument.empty();
    for (Char c : argument)
        plain = plain && c != Char(' ') && c != Char('\t') && c != Char('"');
    if (plain)
        return argument;
    std::basic_string<Char> quoted(1, Char('"'));
    // Length of the backslash run just before the current character.
    size_t slashes = 0;
    for (Char c : argument) {
        if (c == Char('\\')) {
            ++slashes;
        } else {
            // The run is already written once, so one backslash before a quote gets two more:
            // three in all, then the quote.
            if (c == Char('"'))
                quoted.append(slashes + 1, Char('\\'));
            slashes = 0;
        }
        quoted.push_back(c);
    }
    // Doubles a trailing run, which would otherwise escape the closing quote.
    quoted.append(slashes, Char('\\'));
    quoted.push_back(Char('"'));
    return quoted;
}

} // namespace

String QuoteArgument(StringPtr argument) {
    std::u16string quoted = Quote(std::u16string(argument.Str()));
    return String(quoted.c_str(), int(quoted.size()));
}

std::string QuoteArgument(const std::string& argument) { return Quote(argument); }

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        // A null entry becomes "" and so keeps its position.
        line += QuoteArgument(std::string(argv[i] != nullptr ? argv[i] : ""));
    }
    return line;
}

String SwitchPath(StringPtr text) {
    String path(text);
    path.Trim(u" ");
    if (path.StartsWith(u'"')) {
        // Split behind a stand-in program name, so the path is read by the arguments' rule.
        Array<String> parts = SplitCommandLine(String(u"x ") + path);
        // With more than one argument the trimmed text is returned as it stands, quotes included.
        if (parts.Number() == 2)
            return parts[1];
    }
    return path;
}

} // namespace Tivor
