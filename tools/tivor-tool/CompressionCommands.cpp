// compress and decompress: the engine's compressed-data format (20-byte header, zlib or LZMA).
#include "Command.h"

#include "Common/Compression.h"
#include "Platform/File.h"

#include <cstdio>

namespace TivorTool {
namespace {

// Converts single files to and from the engine's compressed format. Both commands share
// ParseArguments, which also refuses an unsuitable output, and both write to a temporary file that
// is committed over OUT only when complete. Compressing loads the whole input into memory, while
// decompressing streams it from file to file through the ReadPiece and WritePiece callbacks. Each
// step that fails prints its message and returns the exit status at once.
int RunCompress(const std::vector<std::string>& arguments);
int RunDecompress(const std::vector<std::string>& arguments);

// The text promises lzma as the default method; the value itself is set at the top of RunCompress,
// so the two must change together.
const Command cCompress = {
    "compress", "write a file in the engine's compressed format",
    "usage: tivor-tool compress [--method zlib|lzma] IN OUT\n\n"
    "Compresses IN into OUT behind the engine's 20-byte header. The method is lzma unless\n"
    "--method zlib is given. IN that is already compressed is copied unchanged. OUT is written\n"
    "under a temporary name and appears only when complete.\n",
    RunCompress};

const Command cDecompress = {
    "decompress", "restore a file from the engine's compressed format",
    "usage: tivor-tool decompress IN OUT\n\n"
    "Decompresses IN (zlib or LZMA, told by its header) into OUT. IN must be in the engine's\n"
    "compressed format. OUT is written under a temporary name and appears only when complete;\n"
    "on any error no OUT is left behind.\n",
    RunDecompress};

// Splits "--method X" / "--method=X" from the two file names.
bool ParseArguments(const Command& command, const std::vector<std::string>& arguments, bool allowMethod,
                    std::string& method, std::vector<std::string>& files, int& status) {
    // The caller puts its default into method beforehand, and it stays unless an option replaces
    // it. Status is set only when the result is false, and the caller then returns it as it is,
    // since the message has been printed.
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && allowMethod && argument == "--method") {
            if (i + 1 >= arguments.size()) {
                status = UsageError(command, "--method needs a value (zlib or lzma)");
                return false;
            }
            // Takes the next argument whatever it looks like; a wrong value is caught by the check
            // after the loop.
            method = arguments[++i];
        } else if (!optionsEnded && allowMethod && argument.rfind("--method=", 0) == 0) {
            // The prefix is 9 characters long, so "--method=zlib" leaves "zlib". With nothing
            // after the equals sign the method is empty and is refused below.
            method = argument.substr(9);
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // For decompress allowMethod is false, so "--method" falls through to here and is
            // reported as unknown.
            status = UsageError(command, "unknown option '" + argument + "'");
            return false;
        } else {
            files.push_back(argument);
        }
    }
    // Checks the caller's default as well, so each caller must start with one of these two names,
    // even one that does not use the method.
    if (method != "zlib" && method != "lzma") {
        status = UsageError(command, "unknown method '" + method + "' (use zlib or lzma)");
        return false;
    }
    if (files.size() != 2) {
        status = UsageError(command, files.size() < 2 ? "IN and OUT are needed" : "too many arguments");
        return false;
    }
    // Done last, when both names are known. This is a failure of the file and not of the command
    // line, so the status is 1 and no usage error is raised.
    std::string refusal = OutputRefusal(files[1], {files[0]});
    if (!refusal.empty()) {
        PrintError(std::string(command.name) + ": " + refusal);
        status = cExitFailure;
        return false;
    }
    return true;
}

int RunCompress(const std::vector<std::string>& arguments) {
    std::string method = "lzma";
    std::vector<std::string> files;
    int status = 0;
    if (!ParseArguments(cCompress, arguments, true, method, files, status))
        return status;
    Tivor::ByteBuffer data;
    if (!Tivor::LoadFile(ToPath(files[0]), data)) {
        PrintError("compress: cannot read '" + files[0] + "'");
        return cExitFailure;
    }
    // Just a note on standard error: the data still goes through Compress and is written to OUT
    // like any other.
    if (Tivor::IsCompressed(data.Data(), data.Size()))
        std::fprintf(stderr, "tivor-tool: compress: '%s' is already compressed; copied unchanged\n", files[0].c_str());
    if (!Tivor::Compress(data, method == "zlib" ? Tivor::CompressionMethod::Zlib : Tivor::CompressionMethod::Lzma)) {
        PrintError("compress: cannot compress '" + files[0] + "' (too large or out of memory)");
        return cExitFailure;
    }
    // OUT is not touched until the data is compressed and saved. A failed save has to be discarded
    // here, while a failed commit cleans up after itself.
    Tivor::String temporary = TemporaryBeside(files[1]);
    if (!Tivor::SaveFile(temporary, data.Data(), data.Size())) {
        DiscardTemporary(temporary);
        PrintError("compress: cannot write '" + files[1] + "'");
        return cExitFailure;
    }
    if (!CommitFile(temporary, files[1])) {
        PrintError("compress: cannot write '" + files[1] + "'");
        return cExitFailure;
    }
    return 0;
}

// Callback for DecompressStream, with the input file as context. On entry bytes holds the size
// wanted, on return the size read; a short read is not a failure in itself.
bool ReadPiece(void* context, void* buffer, Tivor::_dword* bytes) {
    return static_cast<Tivor::File*>(context)->Read(buffer, *bytes, bytes);
}

bool WritePiece(void* context, void* buffer, Tivor::_dword* bytes) {
    // The size asked for is kept, because Write stores its result through the same pointer.
    // Without the copy a short write could not be noticed: 65536 asked and 4096 written must give
    // false.
    Tivor::_dword count = *bytes;
    return static_cast<Tivor::File*>(context)->Write(buffer, count, bytes) && *bytes == count;
}

int RunDecompress(const std::vector<std::string>& arguments) {
    // Serves only to pass the method check in ParseArguments; the header of the input decides how
    // it is decompressed.
    std::string method = "lzma";
    std::vector<std::string> files;
    int status = 0;
    if (!ParseArguments(cDecompress, arguments, false, method, files, status))
        return status;
    Tivor::File input;
    if (!input.OpenRead(ToPath(files[0]))) {
        PrintError("decompress: cannot read '" + files[0] + "'");
        return cExitFailure;
    }
    Tivor::_byte header[Tivor::cCompressedHeaderSize];
    Tivor::_dword read = 0;
    // A file shorter than the header gives a smaller read count, and IsCompressed is told that
    // count, so it knows how many bytes were filled. The seek goes back to the start because the
    // stream has to deliver the header again.
    if (!input.Read(header, sizeof(header), &read) || !Tivor::IsCompressed(header, read) || !input.Seek(0)) {
        PrintError("decompress: '" + files[0] + "' is not in the engine's compressed format");
        return cExitFailure;
    }
    Tivor::String temporary = TemporaryBeside(files[1]);
    Tivor::File output;
    if (!output.Create(temporary)) {
        PrintError("decompress: cannot write '" + files[1] + "'");
        return cExitFailure;
    }
    ForgetEngineDetail();
    // The flush is part of success, since a write error may show up only when buffered data goes
    // out. The output is closed in either case before the temporary is discarded or committed.
    bool done = Tivor::DecompressStream(ReadPiece, &input, WritePiece, &output) && output.Flush();
    output.Close();
    if (!done) {
        DiscardTemporary(temporary);
        PrintError("decompress: '" + files[0] + "' is damaged or could not be written out" + PlainReason());
        return cExitFailure;
    }
    if (!CommitFile(temporary, files[1])) {
        PrintError("decompress: cannot write '" + files[1] + "'");
        return cExitFailure;
    }
    return 0;
}

// Objects in one source file are initialised in the order they are defined, so compress enters the
// command table before decompress.
CommandRegistration gCompress(cCompress);
CommandRegistration gDecompress(cDecompress);

} // namespace
} // namespace TivorTool
