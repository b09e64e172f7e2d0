/*
 * Formats log lines and sends them to a trace and an error channel, and reports failed checks. The
 * three variadic log functions meet in WriteChannels, which picks the channels and passes each to
 * WriteLine; that adds the time prefix and calls the channel's sink, or writes to standard error
 * when it has none. The sinks, the enabled flag and the two assert hooks are state shared by the
 * whole process. Assert builds its report in a fixed buffer, logs it, then acts on the choice of
 * the handler or of the environment.
 */
#include "Common/Log.h"

#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Tivor {

namespace {

struct Channel {
    LogSink sink = _null;
    void* context = _null;
};

// The kernel's log record: trace sink and context, error sink and context.
Channel gTrace;
Channel gError;
// Relaxed access is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> gLoggingEnabled{true};
AssertHandler gAssertHandler = _null;
DebugBreakFunction gDebugBreak = _null;

const char16_t cBuildDate[] = TIVOR_WIDEN(__DATE__);
const char16_t cAssertInstructions[] =
    u"\r\n\r\nPress ABORT to exit the program immediately."
    u"\r\nPress RETRY to break if under debugger and abort otherwise."
    u"\r\nPress IGNORE to ignore the assertion and continue program execution.";

// UTF-16 to UTF-8 straight into a stream, in pieces on the stack: this path also reports
// out-of-memory failures.
void WriteUtf8(FILE* stream, const char16_t* text) {
    // 255 units of at most three bytes need 765 bytes, so a piece fits the 1024-byte buffer.
    constexpr _dword cUnitsPerPiece = 255; // at most 3 bytes each, 4 for a pair
    char piece[1024];
    for (_dword at = 0, length = Text::Length(text); at < length;) {
        _dword count = length - at < cUnitsPerPiece ? length - at : cUnitsPerPiece;
        // A surrogate pair stays in one piece.
        if (at + count < length && text[at + count - 1] >= 0xD800 && text[at + count - 1] <= 0xDBFF)
            --count;
        _dword bytes = WideToAnsi(text + at, int(count), piece, sizeof(piece));
        std::fwrite(piece, 1, bytes, stream);
        at += count;
    }
}

// Stands for the debugger's output: prefix, text and line end as three separate writes.
void WriteStandardError(const char16_t* text) {
    WriteUtf8(stderr, text);
    std::fflush(stderr);
}

void WriteLine(const Channel& channel, const char16_t* format, va_list arguments) {
    // Checked before formatting, so a disabled log costs no formatting or clock call.
    if (!gLoggingEnabled.load(std::memory_order_relaxed))
        return;
    char16_t text[cLogLineLength];
    text[0] = 0;
    FormatToBufferV(text, cLogLineLength, format ? format : u"", arguments);
    text[cLogLineLength - 1] = 0;
    char16_t prefix[32];
    LogTimePrefix(prefix);
    if (channel.sink == _null) {
        // A channel without a sink gets its line end here; a sink is told through the third
        // argument instead, 0 for the prefix and 1 for the text that finishes the line.
        WriteStandardError(prefix);
        WriteStandardError(text);
        WriteStandardError(u"\r\n");
        return;
    }
    channel.sink(prefix, channel.context, 0);
    channel.sink(text, channel.context, 1);
}

// The values are bits, so a failure is both channels together and one mask test per channel
// selects them.
enum ChannelChoice { cTraceChannel = 1, cErrorChannel = 2, cFailureChannels = 3 };

// One line on the chosen channels; a failure goes to the error channel only when its sink differs.
void WriteChannels(int channels, const char16_t* format, va_list arguments) {
    // Working on copies keeps the comparison and the writes on the same sinks, even if a sink
    // installs others while it runs.
    Channel trace = gTrace;
    Channel error = gError;
    // The context counts too: one sink function with two contexts, such as two files, is two
    // destinations and gets the failure line twice.
    bool shared = trace.sink == error.sink && trace.context == error.context;
    if (channels == cFailureChannels && shared)
        channels = cTraceChannel;
    for (int choice : {cTraceChannel, cErrorChannel}) {
        if ((channels & choice) == 0)
            continue;
        va_list copy;
        // Formatting uses up an argument list, so each channel needs its own copy; a second pass
        // over the same list would be undefined.
        va_copy(copy, arguments);
        WriteLine(choice == cTraceChannel ? trace : error, format, copy);
        va_end(copy);
    }
}

// A fixed report buffer: building the report must not allocate (it also reports a failed allocation).
struct ReportText {
    char16_t text[4096];
    size_t length = 0;
    ReportText() { text[0] = 0; }
    // Stops one unit short of the buffer to leave room for the terminator, so at most 4095 units
    // are kept and the rest is dropped. A null part adds nothing.
    void Append(const char16_t* part) {
        for (; part && *part && length + 1 < sizeof(text) / sizeof(text[0]); ++part)
            text[length++] = *part;
        text[length] = 0;
    }
    // The digits are ASCII, so each char widens to one unit. The longest int, -2147483648, takes
    // 11 characters and fits the 16.
    void AppendDecimal(int value) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%d", value);
        char16_t wide[16];
        size_t i = 0;
        for (; digits[i]; ++i)
            wide[i] = char16_t(digits[i]);
        wide[i] = 0;
        Append(wide);
    }
};

} // namespace

// A time such as "2024/03/09-07:05:02 " takes 20 units, ending in the space that separates it from
// the text.
void LogTimePrefix(char16_t (&prefix)[32]) {
    std::time_t now = std::time(_null);
    std::tm local{};
    localtime_r(&now, &local);
    char narrow[32];
    int count = std::snprintf(narrow, sizeof(narrow), "%.4d/%.2d/%.2d-%.2d:%.2d:%.2d ", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // snprintf returns a negative value on failure and the full length even when it had to cut, so
    // the count is brought into 0 to 31 before it is used as an index.
    if (count < 0)
        count = 0;
    if (count > 31)
        count = 31;
    for (int i = 0; i < count; ++i)
        prefix[i] = char16_t(narrow[i]);
    prefix[count] = 0;
}

void LogTrace(const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteChannels(cTraceChannel, format, arguments);
    va_end(arguments);
}

void LogError(const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteChannels(cErrorChannel, format, arguments);
    va_end(arguments);
}

void LogFailure(const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteChannels(cFailureChannels, format, arguments);
    va_end(arguments);
}

bool SinksShared() { return gTrace.sink == gError.sink && gTrace.context == gError.context; }

// Both channels get the same sink and context, so they count as shared and LogFailure writes its
// line once.
void UseStandardOutput() { SetLogSinks(StandardOutputSink, _null, StandardOutputSink, _null); }

void SetLogSinks(LogSink trace, void* traceContext, LogSink error, void* errorContext) {
    gTrace.sink = trace;
    gTrace.context = traceContext;
    gError.sink = error;
    gError.context = errorContext;
}

// Each result is optional; pass null for the ones not wanted. Together with SetLogSinks this lets
// a caller save the sinks and put them back.
void GetLogSinks(LogSink* trace, void** traceContext, LogSink* error, void** errorContext) {
    if (trace)
        *trace = gTrace.sink;
    if (traceContext)
        *traceContext = gTrace.context;
    if (error)
        *error = gError.sink;
    if (errorContext)
        *errorContext = gError.context;
}

void SetLoggingEnabled(bool enabled) { gLoggingEnabled.store(enabled, std::memory_order_relaxed); }

bool IsLoggingEnabled() { return gLoggingEnabled.load(std::memory_order_relaxed); }

void StandardOutputSink(const char16_t* text, void* context, _dword lineEnd) {
    if (text)
        WriteUtf8(stdout, text);
    if (lineEnd)
        std::fputs("\n", stdout);
    // A null stream makes fflush flush every open output stream, not just standard output.
    std::fflush(_null);
}

// The separators are tried in order, and a later one only when the earlier is absent. With none,
// folderEnd is -1 and the name starts at 0. "C:\bin\tool.exe" has its last backslash at 6, so the
// name is "tool.exe", its dot is at 4 and the result is "tool".
String LogBaseName(StringPtr programPath) {
    int folderEnd = programPath.SearchReverse(u'\\');
    if (folderEnd < 0)
        folderEnd = programPath.SearchReverse(u'/');
    if (folderEnd < 0)
        folderEnd = programPath.SearchReverse(u':');
    StringPtr name = programPath + _dword(folderEnd + 1);
    int dot = name.SearchReverse(u'.');
    return String(name, dot);
}

// The first dash is always written: base "tool" gives "tool-[Trace].log" without a suffix and
// "tool-2-[Trace].log" with suffix "2".
String LogFilePath(StringPtr folder, StringPtr baseName, StringPtr suffix, bool error) {
    const char16_t* separator = suffix.IsEmpty() ? u"" : u"-";
    // With no known folder the name stays relative instead of landing at the root.
    if (folder.IsEmpty())
        return Format(error ? u"%ls-%ls%ls[Error].log" : u"%ls-%ls%ls[Trace].log", baseName.Str(), suffix.Str(),
                      separator);
    return Format(error ? u"%ls/%ls-%ls%ls[Error].log" : u"%ls/%ls-%ls%ls[Trace].log", folder.Str(),
                  baseName.Str(), suffix.Str(), separator);
}

AssertHandler SetAssertHandler(AssertHandler handler) {
    AssertHandler old = gAssertHandler;
    gAssertHandler = handler;
    return old;
}

DebugBreakFunction SetDebugBreak(DebugBreakFunction function) {
    DebugBreakFunction old = gDebugBreak;
    gDebugBreak = function;
    return old;
}

// An unset or unknown value of the variable falls through to Abort; the comparison is
// case-sensitive.
static AssertChoice DefaultAssertChoice() {
    const char* choice = std::getenv("TIVOR_ASSERT");
    if (choice && std::strcmp(choice, "ignore") == 0)
        return AssertChoice::Ignore;
    if (choice && std::strcmp(choice, "retry") == 0)
        return AssertChoice::Retry;
    return AssertChoice::Abort;
}

void Assert(const char16_t* expression, const char16_t* file, int line) {
    // A check that fails while a report is being written must not recurse into the log again.
    static thread_local int reporting = 0;
    ++reporting;

    // "Build Date : %ls\r\nAssertion Failed : %ls\r\n%ls:%d", built by hand: the formatter is
    // itself checked code.
    ReportText report;
    report.Append(u"Build Date : ");
    report.Append(cBuildDate);
    report.Append(u"\r\nAssertion Failed : ");
    report.Append(expression);
    report.Append(u"\r\n");
    report.Append(file);
    report.Append(u":");
    report.AppendDecimal(line);

    if (reporting == 1) {
        bool toStandardError = true;
        if (IsLoggingEnabled()) {
            // The report is passed as an argument and not as the format, so percent signs in the
            // expression are printed as they are.
            LogError(u"%ls", report.text);
            // Without a sink the error channel already is standard error.
            toStandardError = gError.sink != _null;
        }
        if (toStandardError) {
            WriteStandardError(report.text);
            WriteStandardError(u"\r\n");
        }
    }

    // Added after logging, so the key instructions reach only the handler and not the log.
    report.Append(cAssertInstructions);
    AssertHandler handler = gAssertHandler;
    AssertChoice choice = handler ? handler(report.text) : DefaultAssertChoice();
    // Lowered before acting on the choice, because Ignore, or a Retry whose break returns, goes
    // back to the caller, and the next failed check must be logged again.
    --reporting;

    if (choice == AssertChoice::Abort)
        std::exit(1);
    if (choice == AssertChoice::Retry) {
        DebugBreakFunction debugBreak = gDebugBreak;
        if (debugBreak == _null)
            std::abort();
        debugBreak();
    }
}

} // namespace Tivor
