// digest and md5: one line per file, "<digest text>  <name>".
#include "Command.h"
#include "Progress.h"

#include "Common/Digest.h"
#include "Common/StringEncoding.h"
#include "Platform/File.h"

#include <cstdio>

namespace TivorTool {
namespace {

// Turns each named file into one line of digest text on standard output, for two commands that
// differ in the algorithm. RunDigests takes the file names from FileArguments, which reports the
// first unknown option through badOption, and then hashes file by file. DigestOfFile gives the
// digest routine ReadCounted as its reader, with a Reading as context, so each successful read
// also updates the progress line. The bool standard is passed all the way down and picks the
// algorithm, the label and the text form.
std::vector<std::string> FileArguments(const std::vector<std::string>& arguments, std::string& badOption) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is a file name, and after "--" so is "-x".
        if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            badOption = argument;
            return {};
        }
        files.push_back(argument);
    }
    return files;
}

struct Reading {
    Tivor::File* file;
    Progress* progress;
    uint64_t done, total;
};

// bytes goes in as the wanted count and comes back as the count read, so done grows by what really
// arrived.
bool ReadCounted(void* context, void* buffer, Tivor::_dword* bytes) {
    Reading& r = *static_cast<Reading*>(context);
    if (!r.file->Read(buffer, *bytes, bytes))
        return false;
    r.done += *bytes;
    r.progress->Update(r.done, r.total);
    return true;
}

// The digest of a whole file, read in pieces with a progress line.
bool DigestOfFile(const std::string& name, bool standard, Tivor::Digest& digest) {
    Tivor::File file;
    if (!file.OpenRead(ToPath(name)))
        return false;
    Progress progress((standard ? "md5 " : "digest ") + name, true);
    // reading points at two locals, so it is good only inside this call. The size is taken once
    // and serves both as the length to hash and as the 100 % mark.
    Reading reading{&file, &progress, 0, file.Size()};
    progress.Update(0, reading.total);
    bool done = standard ? Tivor::Md5DigestOfStream(ReadCounted, &reading, reading.total, &digest)
                         : Tivor::BlockDigestOfStream(ReadCounted, &reading, reading.total, &digest);
    progress.Finish();
    return done;
}

int RunDigests(const Command& command, const std::vector<std::string>& arguments, bool standard) {
    std::string badOption;
    std::vector<std::string> files = FileArguments(arguments, badOption);
    // The list is also empty after a bad option, so badOption has to be tested first.
    if (!badOption.empty())
        return UsageError(command, "unknown option '" + badOption + "'");
    if (files.empty())
        return UsageError(command, "no file given");
    int status = 0;
    for (const std::string& name : files) {
        Tivor::Digest digest;
        if (!DigestOfFile(name, standard, digest)) {
            PrintError(std::string(command.name) + ": cannot read '" + name + "'");
            // One unreadable file sets the exit code, but the remaining files are still hashed.
            status = cExitFailure;
            continue;
        }
        // Each text form belongs to its own algorithm, so this choice must follow the one in
        // DigestOfFile.
        std::string text = Tivor::StringToAnsi(standard ? Tivor::Md5Text(digest) : Tivor::DigestText(digest));
        std::printf("%s  %s\n", text.c_str(), name.c_str());
    }
    std::fflush(stdout);
    return status;
}

// Declared ahead because the constants below need the functions and the functions need the
// constants.
int RunDigest(const std::vector<std::string>& arguments);
int RunMd5(const std::vector<std::string>& arguments);

const Command cDigest = {
    "digest", "print the engine's block digest of each file",
    "usage: tivor-tool digest FILE...\n\n"
    "Prints one line per file: the engine's digest text (32 hexadecimal digits, the form the\n"
    "operator publishes for downloads and the self-update), two blanks and the file name.\n"
    "A file that cannot be read is reported on standard error and gives exit code 1.\n"
    "A progress line shows on standard error when it is a terminal.\n",
    RunDigest};

const Command cMd5 = {
    "md5", "print the standard MD5 of each file (as md5sum does)",
    "usage: tivor-tool md5 FILE...\n\n"
    "Prints one line per file: the standard MD5 (RFC 1321) in the usual byte order, two blanks\n"
    "and the file name. A file that cannot be read is reported and gives exit code 1.\n"
    "A progress line shows on standard error when it is a terminal.\n",
    RunMd5};

int RunDigest(const std::vector<std::string>& arguments) { return RunDigests(cDigest, arguments, false); }
int RunMd5(const std::vector<std::string>& arguments) { return RunDigests(cMd5, arguments, true); }

CommandRegistration gDigest(cDigest);
CommandRegistration gMd5(cMd5);

} // namespace
} // namespace TivorTool
