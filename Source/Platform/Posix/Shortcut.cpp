/*
 * Writes a desktop entry as the counterpart of a Windows shortcut. CreateShortcut maps the file
 * name from .lnk to .desktop, builds the entry as text in memory, saves it and then marks it
 * executable. Plain values go through Escaped, while the program and its arguments go through
 * ExecArgument one by one, because the Exec key has a quoting rule on top of the string rule.
 */
#include "Platform/Shortcut.h"

#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/Process.h"

#include <sys/stat.h>

#include <string>

namespace Tivor {

namespace {

// A string value: backslash and line breaks escaped.
std::string Escaped(StringPtr text) {
    std::string out;
    for (char c : StringToUtf8(text)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// One Exec argument: quoted, with " ` $ \ escaped inside the quotes, then every backslash doubled
// by the string rule, and % doubled for the field-code rule.
std::string ExecArgument(StringPtr text) {
    std::string out = "\"";
    for (char c : StringToAnsi(text)) {
        // The character itself is appended at the end, so $ becomes \\$ and one backslash becomes
        // four, while 50% becomes 50%%.
        if (c == '"' || c == '`' || c == '$')
            out += "\\\\";
        else if (c == '\\')
            out += "\\\\\\";
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (c == '\n' || c == '\r')
            continue;
        out += c;
    }
    return out + "\"";
}

// The file name without folder and extension.
String BaseName(StringPtr path) {
    String text(path);
    int slash = text.SearchReverse(u'/');
    int backslash = text.SearchReverse(u'\\');
    int split = slash > backslash ? slash : backslash;
    String name = split >= 0 ? text.SubString(_dword(split) + 1) : text;
    // A dot in first place is part of the name: .profile stays whole, while a.tar.gz loses only
    // .gz.
    int dot = name.SearchReverse(u'.');
    return dot > 0 ? name.SubString(0, dot) : name;
}

} // namespace

String ShortcutFilePath(StringPtr shortcutFile) {
    String file(shortcutFile);
    _dword length = file.Length();
    // Game.LNK gives Game.desktop; a name with another ending is returned unchanged.
    if (length >= 4 && String(file.Str() + length - 4).Equals(u".lnk", false))
        file = file.SubString(0, int(length - 4)) + u".desktop";
    return file;
}

bool CreateShortcut(StringPtr target, StringPtr workingDirectory, StringPtr shortcutFile, StringPtr description,
                    StringPtr arguments, StringPtr iconPath) {
    if (target.IsEmpty() || shortcutFile.IsEmpty())
        return false;
    String file = ShortcutFilePath(shortcutFile);
    std::string exec = ExecArgument(AnsiToString(NativePath(target).c_str()));
    // SplitCommandLine treats its first word as a program name, which takes no escapes. The x
    // fills that place, so all of arguments is split by the argument rules, and the loop starts at
    // 1 to leave it out.
    Array<String> split = SplitCommandLine(String(u"x ") + String(arguments));
    for (_dword i = 1; i < split.Number(); ++i)
        exec += " " + ExecArgument(split[i]);

    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + Escaped(BaseName(file)) + "\n";
    if (!description.IsEmpty())
        entry += "Comment=" + Escaped(description) + "\n";
    entry += "Exec=" + exec + "\n";
    if (!workingDirectory.IsEmpty())
        entry += "Path=" + Escaped(AnsiToString(NativePath(workingDirectory).c_str())) + "\n";
    if (!iconPath.IsEmpty())
        entry += "Icon=" + Escaped(AnsiToString(NativePath(iconPath).c_str())) + "\n";
    entry += "Terminal=false\n";

    if (!SaveFile(file, entry.data(), _dword(entry.size())))
        return false;
    // Desktops start only entries marked executable.
    chmod(NativePath(file).c_str(), 0755);
    return true;
}

} // namespace Tivor
