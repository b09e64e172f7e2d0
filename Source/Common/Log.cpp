#include "Common/Log.h"

#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace Tivor {

namespace {

struct Channel {
    LogSink sink = _null;
    void* context = _null;
};

// The kernel's log record: trace sink and context, error sink and context.
Channel gTrace;
Channel gError;
std::atomic<bool> gLoggingEnabled{true};
AssertHandler gAssertHandler = _null;

// The log files live until the process ends, so a late line never meets a destroyed object.
File* gTraceFile = _null;
File* gErrorFile = _null;

const char16_t cBuildDate[] = TIVOR_WIDEN(__DATE__);
const char16_t cAssertInstructions[] =
    u"\r\n\r\nPress ABORT to exit the program immediately."
    u"\r\nPress RETRY to break if under debugger and abort otherwise."
    u"\r\nPress IGNORE to ignore the assertion and continue program execution.";

// UTF-16 to UTF-8 straight into a stream, without allocating: this path also reports
// out-of-memory failures.
void WriteUtf8(FILE* stream, const char16_t* text) {
    char piece[1024];
    size_t used = 0;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (used + 4 > sizeof(piece)) {
            std::fwrite(piece, 1, used, stream);
            used = 0;
        }
        if (c < 0x80) {
            piece[used++] = char(c);
        } else if (c < 0x800) {
            piece[used++] = char(0xC0 | (c >> 6));
            piece[used++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            piece[used++] = char(0xE0 | (c >> 12));
            piece[used++] = char(0x80 | ((c >> 6) & 0x3F));
            piece[used++] = char(0x80 | (c & 0x3F));
        } else {
            piece[used++] = char(0xF0 | (c >> 18));
            piece[used++] = char(0x80 | ((c >> 12) & 0x3F));
            piece[used++] = char(0x80 | ((c >> 6) & 0x3F));
            piece[used++] = char(0x80 | (c & 0x3F));
        }
    }
    if (used)
        std::fwrite(piece, 1, used, stream);
}

// Stands for the debugger's output: prefix, text and line end as three separate writes.
void WriteStandardError(const char16_t* text) {
    WriteUtf8(stderr, text);
    std::fflush(stderr);
}

void WriteLine(const Channel& channel, const char16_t* format, va_list arguments) {
    if (!gLoggingEnabled.load(std::memory_order_relaxed))
        return;
    char16_t text[cLogLineLength];
    text[0] = 0;
    FormatToBufferV(text, cLogLineLength, format ? format : u"", arguments);
    text[cLogLineLength - 1] = 0;
    char16_t prefix[32];
    LogTimePrefix(prefix);
    if (channel.sink == _null) {
        WriteStandardError(prefix);
        WriteStandardError(text);
        WriteStandardError(u"\r\n");
        return;
    }
    channel.sink(prefix, channel.context, 0);
    channel.sink(text, channel.context, 1);
}

// Creates one log file (missing folders too, read-only flag cleared, emptied) and writes the BOM.
bool CreateLogFile(File& file, StringPtr path) {
    std::error_code error;
    std::filesystem::path native(NativePath(path));
    if (std::filesystem::exists(native, error))
        std::filesystem::permissions(native, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, error);
    if (!file.Create(path))
        return false;
    static const _byte cByteOrderMark[2] = {0xFF, 0xFE};
    file.Write(cByteOrderMark, 2);
    return true;
}

// A fixed report buffer: building the report must not allocate (it also reports a failed allocation).
struct ReportText {
    char16_t text[4096];
    size_t length = 0;
    ReportText() { text[0] = 0; }
    void Append(const char16_t* part) {
        for (; part && *part && length + 1 < sizeof(text) / sizeof(text[0]); ++part)
            text[length++] = *part;
        text[length] = 0;
    }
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

void LogTimePrefix(char16_t (&prefix)[32]) {
    std::time_t now = std::time(_null);
    std::tm local{};
    localtime_r(&now, &local);
    char narrow[32];
    int count = std::snprintf(narrow, sizeof(narrow), "%.4d/%.2d/%.2d-%.2d:%.2d:%.2d ", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (count < 0)
        count = 0;
    if (count > 31)
        count = 31;
    for (int i = 0; i < count; ++i)
        prefix[i] = char16_t(narrow[i]);
    prefix[count] = 0;
}

void LogTrace(const char16_t* format, ...) {
    Channel channel = gTrace;
    va_list arguments;
    va_start(arguments, format);
    WriteLine(channel, format, arguments);
    va_end(arguments);
}

void LogError(const char16_t* format, ...) {
    Channel channel = gError;
    va_list arguments;
    va_start(arguments, format);
    WriteLine(channel, format, arguments);
    va_end(arguments);
}

void LogFailure(const char16_t* format, ...) {
    Channel trace = gTrace;
    va_list arguments;
    va_start(arguments, format);
    WriteLine(trace, format, arguments);
    va_end(arguments);
    if (!SinksShared()) {
        Channel error = gError;
        va_start(arguments, format);
        WriteLine(error, format, arguments);
        va_end(arguments);
    }
}

bool SinksShared() { return gTrace.sink == gError.sink && gTrace.context == gError.context; }

void UseStandardOutput() { SetLogSinks(StandardOutputSink, _null, StandardOutputSink, _null); }

void SetLogSinks(LogSink trace, void* traceContext, LogSink error, void* errorContext) {
    gTrace.sink = trace;
    gTrace.context = traceContext;
    gError.sink = error;
    gError.context = errorContext;
}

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
    std::fflush(_null);
}

void FileSink(const char16_t* text, void* context, _dword lineEnd) {
    File* file = static_cast<File*>(context);
    if (file == _null || !file->IsOpen())
        return;
    // Failed writes are ignored: a full disk must not stop the program.
    if (text) {
        _dword length = Text::Length(text);
        if (length)
            file->Write(text, length * 2);
    }
    if (lineEnd)
        file->Write(u"\r\n", 4);
}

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

String LogFilePath(StringPtr folder, StringPtr baseName, StringPtr suffix, bool error) {
    const char16_t* separator = suffix.IsEmpty() ? u"" : u"-";
    // With no known folder the name stays relative instead of landing at the root.
    if (folder.IsEmpty())
        return Format(error ? u"%ls-%ls%ls[Error].log" : u"%ls-%ls%ls[Trace].log", baseName.Str(), suffix.Str(),
                      separator);
    return Format(error ? u"%ls/%ls-%ls%ls[Error].log" : u"%ls/%ls-%ls%ls[Trace].log", folder.Str(),
                  baseName.Str(), suffix.Str(), separator);
}

bool OpenLogFiles(StringPtr suffix) {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    if (error)
        folder.clear();
    std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        program.clear();
    String baseName = LogBaseName(AnsiToString(program.c_str()));
    String folderText = AnsiToString(folder.c_str());

    if (gTraceFile == _null)
        gTraceFile = new File;
    if (gErrorFile == _null)
        gErrorFile = new File;

    bool opened = true;
    struct {
        Channel& channel;
        File* file;
        bool error;
    } channels[2] = {{gTrace, gTraceFile, false}, {gError, gErrorFile, true}};
    for (auto& entry : channels) {
        // The channel's previous file is closed first; a failed creation leaves the sink as it was.
        if (entry.channel.sink == FileSink && entry.channel.context != _null)
            static_cast<File*>(entry.channel.context)->Close();
        entry.file->Close();
        if (CreateLogFile(*entry.file, LogFilePath(folderText, baseName, suffix, entry.error))) {
            entry.channel.sink = FileSink;
            entry.channel.context = entry.file;
        } else {
            opened = false;
        }
    }
    return opened;
}

AssertHandler SetAssertHandler(AssertHandler handler) {
    AssertHandler old = gAssertHandler;
    gAssertHandler = handler;
    return old;
}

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
            LogError(u"%ls", report.text);
            // Without a sink the error channel already is standard error.
            toStandardError = gError.sink != _null;
        }
        if (toStandardError) {
            WriteStandardError(report.text);
            WriteStandardError(u"\r\n");
        }
    }

    report.Append(cAssertInstructions);
    AssertHandler handler = gAssertHandler;
    AssertChoice choice = handler ? handler(report.text) : DefaultAssertChoice();
    --reporting;

    if (choice == AssertChoice::Abort)
        std::exit(1);
    if (choice == AssertChoice::Retry)
        std::raise(SIGTRAP);
}

} // namespace Tivor
