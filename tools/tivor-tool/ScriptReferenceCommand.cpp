// script-reference: the reference of the launcher's script object, made at build time from the
// binding tables (tivor-script-reference) and carried here as text.
#include "Command.h"

#include "Platform/File.h"

#include <cstdio>
#include <cstring>

#ifdef TIVOR_HAVE_SCRIPT_REFERENCE
// Prints a Markdown text linked into the tool, or writes it to a file given with --out.
// RunScriptReference reads the arguments first, then checks that this build has the text, and only
// then writes, so a usage error is reported even in a build without it. File output goes to a
// temporary that is committed once it is complete.
extern const char cScriptReferenceText[];
#endif

namespace TivorTool {
namespace {

int RunScriptReference(const std::vector<std::string>& arguments);

const Command cScriptReference = {
    "script-reference", "print the reference of launcher.lua's script object (Markdown)",
    "usage: tivor-tool script-reference [--out FILE]\n\n"
    "Prints every property, method and constant of _launcher, _LauncherButton and the global\n"
    "functions, with their types and what they do, as Markdown; --out writes it to FILE instead.\n"
    "The text is made from the launcher's own binding tables when tivor-tool is built.\n",
    RunScriptReference};

CommandRegistration gScriptReference(cScriptReference);

int RunScriptReference(const std::vector<std::string>& arguments) {
    std::string out;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A second --out, or one with nothing after it, falls through to the usage error.
        if (arguments[i] == "--out" && i + 1 < arguments.size() && out.empty())
            out = arguments[++i];
        else if (arguments[i].rfind("--out=", 0) == 0 && out.empty())
            out = arguments[i].substr(6);
        else
            return UsageError(cScriptReference, "unexpected argument '" + arguments[i] + "'");
    }
#ifdef TIVOR_HAVE_SCRIPT_REFERENCE
    const char* text = cScriptReferenceText;
#else
    const char* text = nullptr;
#endif
    if (text == nullptr) {
        PrintError("script-reference: this tivor-tool was built without the launcher");
        return cExitFailure;
    }
    if (out.empty()) {
        std::fputs(text, stdout);
        // Output is buffered, so a write error such as a full disk may show only at the flush.
        return std::fflush(stdout) == 0 ? 0 : cExitFailure;
    }
    Tivor::String temporary = TemporaryBeside(out);
    if (!Tivor::SaveFile(temporary, text, Tivor::_dword(std::strlen(text))) || !CommitFile(temporary, out)) {
        // A failed CommitFile has already deleted the temporary; this call is for the case where
        // SaveFile failed and CommitFile never ran.
        DiscardTemporary(temporary);
        PrintError("script-reference: cannot write '" + out + "'");
        return cExitFailure;
    }
    return 0;
}

} // namespace
} // namespace TivorTool
