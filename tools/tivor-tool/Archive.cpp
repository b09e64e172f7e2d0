// archive: inspect and change hash archives (the game's ".tod" cache files).
#include "Command.h"
#include "Progress.h"

#include "Common/Compression.h"
#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Storage/HashArchive.h"
#include "Storage/ResourceManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace TivorTool {
namespace {

using Tivor::HashArchive;

// Creates, inspects and changes hash archives, one function per subcommand. RunArchive lets Parse
// split the arguments, then hands the positional ones to the matching function, whose result is
// the exit status. The reading commands open the archive itself without write access, while
// create, add, delete and merge work on a temporary file beside the target. That file must be
// closed first and then either committed over the target or discarded, so the target never holds
// half a change. OpenArchive, OpenCopy, CopyToChange and PackInto print their own failure message,
// so their callers only return the status.
int RunArchive(const std::vector<std::string>& arguments);

// Holds a pointer to RunArchive, which is why that function is declared ahead of it; the
// subcommands in turn pass this object to UsageError. The exit codes and the 64...65536 range in
// the text describe behaviour of the functions below, so a change there needs a change here.
const Command cArchive = {
    "archive", "inspect and change hash archives (cache files)",
    "usage: tivor-tool archive SUBCOMMAND ...\n\n"
    "  create FILE [--items N] [--from FOLDER [--compress]]\n"
    "                              new archive with N item records (64...65536, default 4096, or\n"
    "                              twice the file count with --from); --from packs every file below\n"
    "                              FOLDER as an entry named by its path in FOLDER; an existing FILE\n"
    "                              is left alone, and a failed pack leaves no FILE\n"
    "  list FILE                   one line per entry: length, compressed flag (c or -), stamp, name\n"
    "  add FILE NAME SRC [--compress]\n"
    "                              store the file SRC as entry NAME (replacing it); --compress stores\n"
    "                              it in the engine's compressed format\n"
    "  extract FILE NAME OUT [--raw]\n"
    "                              write entry NAME to OUT, decompressed unless --raw\n"
    "  delete FILE NAME            remove entry NAME\n"
    "  merge SRC DST               copy every entry of SRC into DST (decompressed, replacing entries of\n"
    "                              the same name), as the launcher merges an old cache\n"
    "  info FILE                   version, item count, package flag, record counts, sizes\n"
    "  verify FILE                 check every entry's stored name; exit code 1 when any is invalid\n\n"
    "Exit codes: 0 success, 1 the archive or a file could not be processed, 2 bad arguments.\n"
    "add, delete and merge change a copy that replaces the archive only when complete: a command\n"
    "that fails or is interrupted (Ctrl-C, SIGTERM, SIGHUP) leaves the archive as it found it and\n"
    "no temporary file behind. A write-protected archive or output is left alone, and an output\n"
    "that is also an input is refused. An --items value outside 64...65536 is clamped, with a\n"
    "note. create --from, extract, merge and verify show a progress line when standard error is a\n"
    "terminal.\n",
    RunArchive};

// Runs before main and appends a copy of cArchive to the table from Commands(). The copy shares
// the string literals, which live as long as the program.
CommandRegistration gArchive(cArchive);

// Returns the failure status so that a subcommand can print and leave in one statement, as in
// "return Fail(...)". Helpers that return bool ignore the value and return false instead.
int Fail(const std::string& message) {
    PrintError("archive: " + message);
    return cExitFailure;
}

// Splits arguments into positional ones and the given flags; unknown options are usage errors.
bool Parse(const std::vector<std::string>& arguments, size_t first, std::vector<std::string>& positional,
           const std::vector<std::string>& flags, std::vector<std::string>& found, std::string& items,
           std::string& from, std::string& error) {
    // Set by a lone "--", after which every argument is positional, so a file or entry whose name
    // starts with a dash can still be given.
    bool optionsEnded = false;
    for (size_t i = first; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        // The size test keeps a single "-" out of the options; it ends up as a positional
        // argument.
        if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (a == "--items" || a == "--from") {
                // One test covers two mistakes: the subcommand does not take this option, or the
                // option is the last argument and has no value. Both give the same message, hence
                // its wording "needs a number here".
                if (std::find(flags.begin(), flags.end(), a) == flags.end() || i + 1 >= arguments.size()) {
                    error = a == "--items" ? "'--items' needs a number here" : "'--from' needs a folder here";
                    return false;
                }
                (a == "--items" ? items : from) = arguments[++i];
                continue;
            }
            // What the subcommand did not list in flags is refused, not ignored. "list a.tod
            // --raw" therefore ends as a usage error, because list passes an empty set of flags.
            if (std::find(flags.begin(), flags.end(), a) == flags.end()) {
                error = "unknown option '" + a + "'";
                return false;
            }
            // Only options without a value get here, to be looked up later with Has. A repeated
            // flag is stored twice, which makes no difference to that lookup.
            found.push_back(a);
            continue;
        }
        positional.push_back(a);
    }
    return true;
}

bool Has(const std::vector<std::string>& found, const char* flag) {
    return std::find(found.begin(), found.end(), flag) != found.end();
}

std::string Narrow(Tivor::StringPtr text) { return Tivor::StringToAnsi(text); }

// Refuses (with the message) to change an archive the user may not write.
bool Protected(const std::string& file) {
    // True means the message is already out, so the caller must stop without printing another one.
    if (!WriteProtected(file))
        return false;
    Fail("'" + file + "' is write-protected (the file or its folder); it was left alone");
    return true;
}

// The engine's reason, when it gave one, in plain words.
std::string Because() { return PlainReason(); }

bool OpenArchive(HashArchive& archive, const std::string& file, bool writable) {
    // Tested before opening so that a mistyped path gets its own message and is not reported as an
    // unreadable archive.
    if (!Tivor::FileExists(ToPath(file))) {
        Fail("'" + file + "' does not exist");
        return false;
    }
    if (writable && Protected(file))
        return false;
    // Drops what earlier operations logged, so that the reason Because adds below can only come
    // from this Open.
    ForgetEngineDetail();
    if (!archive.Open(ToPath(file), writable)) {
        Fail("'" + file + "' is not a readable hash archive" + Because());
        return false;
    }
    if (writable && !archive.IsWritable()) {
        Fail("'" + file + "' cannot be written");
        return false;
    }
    return true;
}

// One file waiting to be packed: where to read it, the entry name it gets, and its size on disk,
// which serves only the progress display.
struct PackFile {
    std::filesystem::path path;
    std::string name;
    uint64_t size;
};

// Every regular file below folder, in name order, named by its path inside it.
bool CollectFiles(const std::string& folder, std::vector<PackFile>& files, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    // The overloads that take an error code are used throughout, so a bad folder comes back as
    // text in error and not as an exception.
    if (!fs::is_directory(folder, code)) {
        error = "'" + folder + "' is not a folder";
        return false;
    }
    fs::recursive_directory_iterator walk(folder, code), end;
    for (; !code && walk != end; walk.increment(code)) {
        // Folders are walked into but give no entry themselves, so an empty folder leaves no trace
        // in the archive. Links to regular files count as regular files here; links to folders are
        // not followed.
        if (!walk->is_regular_file(code))
            continue;
        // The name is relative to the folder and uses forward slashes on each platform: with
        // --from data, the file data/ui/a.png becomes the entry "ui/a.png".
        fs::path relative = walk->path().lexically_relative(folder);
        files.push_back({walk->path(), relative.generic_string(), uint64_t(walk->file_size(code))});
    }
    // The loop also stops when the walk itself fails, so the code has to be looked at afterwards;
    // otherwise a partly read folder would be packed as if it were complete.
    if (code) {
        error = "cannot read the folder '" + folder + "': " + code.message();
        return false;
    }
    // Directory iteration has no defined order. Sorting by name makes the order in which entries
    // are written the same for the same set of files.
    std::sort(files.begin(), files.end(), [](const PackFile& a, const PackFile& b) { return a.name < b.name; });
    return true;
}

// Packs the files into the new archive; the caller removes it on failure.
bool PackInto(HashArchive& archive, const std::vector<PackFile>& files, bool compress, const std::string& folder) {
    // Progress is counted in bytes of the source files before compression. Both total and done add
    // up the same recorded sizes, so the count ends exactly at total even when compression shrinks
    // the data.
    uint64_t total = 0, done = 0;
    for (const PackFile& f : files)
        total += f.size;
    Progress progress("pack " + folder, true);
    progress.Update(0, total);
    for (const PackFile& f : files) {
        // A new buffer for each file, so only one file's contents are held in memory at a time.
        // Compress replaces the contents in place, which is why the size is taken from the buffer
        // when storing.
        Tivor::ByteBuffer data;
        if (!Tivor::LoadFile(ToPath(f.path.string()), data)) {
            Fail("cannot read '" + f.path.string() + "'");
            return false;
        }
        if (compress && !Tivor::Compress(data, Tivor::CompressionMethod::Zlib)) {
            Fail("cannot compress '" + f.path.string() + "'");
            return false;
        }
        // Cleared for each entry, so that a reason printed for this file was not left behind by an
        // earlier one.
        ForgetEngineDetail();
        if (!archive.WriteEntry(ToPath(f.name), data.Data(), data.Size(), Tivor::Stamp())) {
            Fail("cannot store '" + f.name + "'" + Because());
            return false;
        }
        done += f.size;
        progress.Update(done, total);
    }
    progress.Finish();
    return true;
}

// Arguments are checked first, then the target, then the source folder, and only after that is
// anything written. A refusal up to that point leaves nothing to clean up.
int Create(const std::vector<std::string>& p, const std::string& items, const std::string& from, bool compress) {
    if (p.size() != 1)
        return UsageError(cArchive, "create needs FILE");
    if (compress && from.empty())
        return UsageError(cArchive, "'--compress' needs '--from FOLDER'");
    unsigned long count = 4096;
    if (!items.empty()) {
        char* end = nullptr;
        count = std::strtoul(items.c_str(), &end, 10);
        // strtoul accepts a minus sign and wraps the value round, so "-5" is refused by its first
        // character. The end pointer catches text without digits and trailing characters such as
        // "100x", and the upper bound keeps the later conversion to _dword from cutting the
        // number.
        if (end == items.c_str() || *end != 0 || items[0] == '-' || count == 0 || count > 0xFFFFFFFFul)
            return UsageError(cArchive, "'--items' needs a positive number, not '" + items + "'");
    }
    // A folder of that name counts as existing too. This must come before the commit at the end,
    // which would otherwise move the new archive over the user's file.
    if (Tivor::FileExists(ToPath(p[0])) || Tivor::DirectoryExists(ToPath(p[0])))
        return Fail("'" + p[0] + "' already exists; remove it first");
    std::vector<PackFile> files;
    std::string error;
    if (!from.empty() && !CollectFiles(from, files, error))
        return Fail(error);
    // Without --items the table gets room for twice the files, but not less than the default: 1000
    // files keep 4096 records, 3000 files get 6000.
    if (!from.empty() && items.empty())
        count = std::max<unsigned long>(count, 2 * files.size());
    // The number asked for can exceed what a table holds, so the limit is the smaller of the two.
    // With 70000 files the line above asks for 140000 records, but the limit is 65536 and the pack
    // is refused before any file is written.
    if (files.size() > std::min<unsigned long>(count, 65536))
        return Fail(std::to_string(files.size()) + " files do not fit into " +
                    std::to_string(std::min<unsigned long>(count, 65536)) + " item records");
    // Built under a temporary name: an interrupted pack leaves no half archive named FILE.
    Tivor::String temporary = TemporaryBeside(p[0]);
    HashArchive archive(nullptr, u"");
    ForgetEngineDetail();
    if (!archive.Create(temporary, Tivor::_dword(count))) {
        DiscardTemporary(temporary);
        return Fail("cannot create '" + p[0] + "'" + Because());
    }
    // A folder without files skips this step and yields an empty archive. On failure the archive
    // is closed before its file is removed.
    if (!files.empty() && !PackInto(archive, files, compress, from)) {
        archive.Close();
        DiscardTemporary(temporary);
        return cExitFailure;
    }
    // The size the table really got, read while the archive is still open. It differs from count
    // when the request was out of range: --items 10 gives 64 records and the note below.
    unsigned stored = unsigned(archive.GetStatistics().mItems);
    archive.Close();
    if (stored != count)
        std::fprintf(stderr, "tivor-tool: archive: %lu item records asked for; the table holds 64 to 65536, so %u\n",
                     count, stored);
    // Comes after Close, so the file that takes the final name is complete. CommitFile removes the
    // temporary itself when it fails, so there is no discard here.
    if (!CommitFile(temporary, p[0]))
        return Fail("cannot write '" + p[0] + "'");
    if (from.empty())
        std::printf("created %s with %u item records\n", p[0].c_str(), stored);
    else
        std::printf("created %s with %u item records and %u entries\n", p[0].c_str(), stored, unsigned(files.size()));
    return 0;
}

// Carries the archive through the untyped argument of Enumerate to ListOne.
struct ListContext {
    HashArchive* archive;
};

// Called by Enumerate once per entry. Length and stamp come from the entry's information, but the
// compressed flag is known only to its stream, so one is opened for that and released again. An
// entry whose stream cannot be opened is shown with "-".
void ListOne(Tivor::StringPtr name, void* argument, void*) {
    HashArchive& archive = *static_cast<ListContext*>(argument)->archive;
    Tivor::_dword length = 0;
    Tivor::Stamp stamp;
    archive.GetEntryInfo(name, length, stamp);
    Tivor::IDataStream* stream = archive.OpenStream(name);
    bool compressed = stream != nullptr && stream->IsCompressed();
    Tivor::ReleaseStream(stream);
    std::printf("%10u %c %08x %08x %08x %08x %s\n", unsigned(length), compressed ? 'c' : '-', stamp.mWords[0],
                stamp.mWords[1], stamp.mWords[2], stamp.mWords[3], Narrow(name).c_str());
}

int List(const std::vector<std::string>& p) {
    if (p.size() != 1)
        return UsageError(cArchive, "list needs FILE");
    HashArchive archive(nullptr, u"");
    if (!OpenArchive(archive, p[0], false))
        return cExitFailure;
    ListContext context{&archive};
    archive.Enumerate(ListOne, &context, nullptr);
    std::fflush(stdout);
    return 0;
}

// A copy of the archive beside it, to be changed and then committed over it: a failure or an
// interruption leaves the archive as it was. The copy keeps the archive's permission bits.
bool CopyToChange(const std::string& file, Tivor::String& temporary) {
    // The name is handed back through the parameter. After a true result the caller owns the file
    // and must commit or discard it; after a false one it has already been discarded.
    temporary = TemporaryBeside(file);
    std::error_code error;
    std::filesystem::copy_file(file, Tivor::NativePath(temporary), std::filesystem::copy_options::overwrite_existing,
                               error);
    if (!error)
        return true;
    // A copy that broke off, on a full disk for instance, may have left part of a file under the
    // temporary name.
    DiscardTemporary(temporary);
    Fail("cannot copy '" + file + "' to change it: " + error.message() + "; '" + file + "' is unchanged");
    return false;
}

// Opens a writable copy of the archive; the caller commits or discards it.
bool OpenCopy(HashArchive& archive, const std::string& file, Tivor::String& temporary) {
    {
        // The original is opened for reading first, so a missing or unreadable archive is reported
        // under its own name and before the cost of a copy. The inner scope ends this object
        // before the file is copied.
        HashArchive check(nullptr, u"");
        if (!OpenArchive(check, file, false))
            return false;
    }
    // Write protection is tested on the original. Replacing a file needs only a writable folder on
    // many systems, so without this test a read-only archive could be swapped for its changed
    // copy.
    if (Protected(file) || !CopyToChange(file, temporary))
        return false;
    // After a true result the archive is open on the copy and not on the user's file. The caller
    // must close it before it calls DiscardTemporary, or leave both steps to CommitChange.
    ForgetEngineDetail();
    if (archive.Open(temporary, true) && archive.IsWritable())
        return true;
    DiscardTemporary(temporary);
    Fail("'" + file + "' cannot be written" + Because());
    return false;
}

// Closes the changed copy and puts it in the archive's place.
int CommitChange(HashArchive& archive, const Tivor::String& temporary, const std::string& file) {
    // Closing first finishes the copy; moving it while still open could put an incomplete archive
    // in place. On failure CommitFile has already removed the copy.
    archive.Close();
    if (!CommitFile(temporary, file))
        return Fail("cannot replace '" + file + "'; it is unchanged");
    return 0;
}

int Add(const std::vector<std::string>& p, bool compress) {
    if (p.size() != 3)
        return UsageError(cArchive, "add needs FILE NAME SRC");
    // Compares the files and not the spelling, so a link to the archive or another path to it is
    // caught as well.
    if (SameFile(p[0], p[2]))
        return Fail("'" + p[2] + "' is the archive itself; choose another file to add");
    // The source is read and compressed before the archive is touched, so a bad source costs no
    // copy of what may be a large cache.
    Tivor::ByteBuffer data;
    if (!Tivor::LoadFile(ToPath(p[2]), data))
        return Fail("cannot read '" + p[2] + "'");
    if (compress && !Tivor::Compress(data, Tivor::CompressionMethod::Zlib))
        return Fail("cannot compress '" + p[2] + "'");
    // The name is tested in the engine's normalised form, since a name that is not empty as typed
    // may have nothing left after that. It counts as a bad argument, not as a failure of the
    // archive.
    if (Tivor::NormaliseEntryName(ToPath(p[1])).IsEmpty())
        return UsageError(cArchive, "the entry name is empty");
    HashArchive archive(nullptr, u"");
    Tivor::String temporary;
    if (!OpenCopy(archive, p[0], temporary))
        return cExitFailure;
    if (!archive.WriteEntry(ToPath(p[1]), data.Data(), data.Size(), Tivor::Stamp())) {
        archive.Close();
        DiscardTemporary(temporary);
        return Fail("cannot store '" + p[1] + "' (the item table may be full); '" + p[0] + "' is unchanged");
    }
    return CommitChange(archive, temporary, p[0]);
}

int Extract(const std::vector<std::string>& p, bool raw) {
    if (p.size() != 3)
        return UsageError(cArchive, "extract needs FILE NAME OUT");
    // Refuses an OUT that is the archive itself, which would be overwritten by its own entry, or
    // one that is write-protected.
    std::string refusal = OutputRefusal(p[2], {p[0]});
    if (!refusal.empty())
        return Fail(refusal);
    HashArchive archive(nullptr, u"");
    if (!OpenArchive(archive, p[0], false))
        return cExitFailure;
    Tivor::IDataStream* stream = archive.OpenStream(ToPath(p[1]));
    if (stream == nullptr)
        return Fail("no entry '" + p[1] + "' in '" + p[0] + "'");
    // Read in pieces so that a large entry shows its progress.
    Tivor::ByteBuffer data;
    Tivor::_dword length = stream->GetLength();
    // An entry of length zero is valid: nothing is allocated, the loop does not run, and read
    // stays true.
    bool read = length == 0 || data.Allocate(length);
    Progress progress("extract " + p[1], true);
    progress.Update(0, length);
    constexpr Tivor::_dword cPiece = 1 << 20;
    // The step is the smaller of a piece and what remains, so at ends exactly on length and cannot
    // run past it. An entry of 2500000 bytes is read as 1048576, 1048576 and 402848. A failed read
    // clears the flag and ends the loop.
    for (Tivor::_dword at = 0; read && at < length; at += std::min(cPiece, length - at)) {
        read = stream->Read(data.Data() + at, std::min(cPiece, length - at), at);
        progress.Update(at + std::min(cPiece, length - at), length);
    }
    Tivor::ReleaseStream(stream);
    // The stream delivered the bytes as stored, so --raw just leaves this step out.
    if (read && !raw)
        read = Tivor::Decompress(data);
    progress.Finish();
    if (!read)
        return Fail("cannot read entry '" + p[1] + "'" + Because());
    // Reached only with the whole entry in memory, so a damaged entry leaves an OUT from earlier
    // as it was.
    Tivor::String temporary = TemporaryBeside(p[2]);
    Tivor::File out;
    if (!out.Create(temporary) || !out.Write(data.Data(), data.Size())) {
        out.Close();
        DiscardTemporary(temporary);
        return Fail("cannot write '" + p[2] + "'");
    }
    out.Close();
    if (!CommitFile(temporary, p[2]))
        return Fail("cannot write '" + p[2] + "'");
    return 0;
}

int Delete(const std::vector<std::string>& p) {
    if (p.size() != 2)
        return UsageError(cArchive, "delete needs FILE NAME");
    HashArchive archive(nullptr, u"");
    Tivor::String temporary;
    if (!OpenCopy(archive, p[0], temporary))
        return cExitFailure;
    // Looked up separately so that the message can tell a name that is not there from a deletion
    // that failed. Either way the copy is dropped and the archive stays as it was.
    bool had = archive.HasEntry(ToPath(p[1]));
    if (!had || !archive.DeleteEntry(ToPath(p[1]))) {
        archive.Close();
        DiscardTemporary(temporary);
        return Fail(had ? "cannot delete '" + p[1] + "'" : "no entry '" + p[1] + "' in '" + p[0] + "'");
    }
    return CommitChange(archive, temporary, p[0]);
}

int Merge(const std::vector<std::string>& p) {
    if (p.size() != 2)
        return UsageError(cArchive, "merge needs SRC DST");
    if (SameFile(p[0], p[1]))
        return Fail("'" + p[0] + "' and '" + p[1] + "' are the same archive; nothing to merge");
    {
        // Both archives are opened once for reading, just to report a bad one by name. Each check
        // ends with its scope, because MergeHashArchive is given paths and not open archives.
        HashArchive check(nullptr, u"");
        if (!OpenArchive(check, p[0], false))
            return cExitFailure;
    }
    {
        HashArchive check(nullptr, u"");
        if (!OpenArchive(check, p[1], false) || Protected(p[1]))
            return cExitFailure;
    }
    // Merge into a copy and replace the target only when every entry made it.
    Tivor::String temporary;
    if (!CopyToChange(p[1], temporary))
        return cExitFailure;
    // The folder part of DST: "cache" for cache/new.tod, and empty for a bare file name.
    std::string folder = std::filesystem::path(p[1]).parent_path().string();
    Tivor::_dword merged = 0, failed = 0;
    Progress progress("merge " + p[0], false);
    ForgetEngineDetail();
    bool ok = Tivor::MergeHashArchive(ToPath(p[0]), temporary, ToPath(folder), &merged, &failed, Progress::Callback,
                                      &progress);
    progress.Finish();
    // One entry that fails is enough to drop the whole copy. A run with 500 merged and 1 failed
    // leaves DST unchanged and exits with 1.
    if (!ok || failed != 0) {
        DiscardTemporary(temporary);
        return Fail(ok ? std::to_string(failed) + " entries could not be merged (the item table may be full); '" +
                             p[1] + "' is unchanged"
                       : "merge failed" + Because() + "; '" + p[1] + "' is unchanged");
    }
    if (!CommitFile(temporary, p[1]))
        return Fail("cannot replace '" + p[1] + "'");
    std::printf("merged %u entries into %s\n", unsigned(merged), p[1].c_str());
    return 0;
}

int Info(const std::vector<std::string>& p) {
    if (p.size() != 1)
        return UsageError(cArchive, "info needs FILE");
    HashArchive archive(nullptr, u"");
    if (!OpenArchive(archive, p[0], false))
        return cExitFailure;
    // A single snapshot supplies all the figures below. The casts fit each value to its printf
    // format, whatever integer type the engine uses for it.
    HashArchive::Statistics s = archive.GetStatistics();
    std::printf("file:          %s\n", p[0].c_str());
    std::printf("format:        1\n");
    std::printf("version:       %u (0x%08x)\n", unsigned(s.mVersion), unsigned(s.mVersion));
    std::printf("item records:  %u\n", unsigned(s.mItems));
    std::printf("package flag:  %s\n", s.mPackage ? "set (closed cleanly)" : "clear (not closed cleanly; opened in validate mode)");
    std::printf("live:          %u\n", unsigned(s.mLive));
    std::printf("free:          %u (%" PRIu64 " bytes)\n", unsigned(s.mFree), uint64_t(s.mFreeBytes));
    std::printf("vacant:        %u\n", unsigned(s.mVacant));
    std::printf("tombstones:    %u\n", unsigned(s.mTombstones));
    std::printf("invalid:       %u\n", unsigned(s.mInvalid));
    std::printf("file size:     %" PRIu64 "\n", uint64_t(s.mFileSize));
    std::printf("wasted bytes:  %" PRIu64 "\n", uint64_t(s.mWastedBytes));
    return 0;
}

void ReportBad(Tivor::_dword index, Tivor::_dword offset, Tivor::StringPtr reason, void* progress) {
    // Done before printing, so that the report does not run into a progress line on the same
    // terminal.
    static_cast<Progress*>(progress)->Interrupt();
    std::printf("invalid record %u (table offset 0x%x): %s\n", unsigned(index), unsigned(offset), Narrow(reason).c_str());
}

int Verify(const std::vector<std::string>& p) {
    if (p.size() != 1)
        return UsageError(cArchive, "verify needs FILE");
    HashArchive archive(nullptr, u"");
    if (!OpenArchive(archive, p[0], false))
        return cExitFailure;
    Progress progress("verify " + p[0], false);
    // Progress is passed as the untyped argument that ReportBad casts back, so the two must agree
    // on the type. The returned count alone decides the exit status; the statistics are just for
    // the summary.
    Tivor::_dword bad = archive.Verify(ReportBad, &progress, Progress::Callback);
    progress.Finish();
    HashArchive::Statistics s = archive.GetStatistics();
    std::printf("%u live records checked, %u invalid\n", unsigned(s.mLive), unsigned(bad));
    return bad == 0 ? 0 : cExitFailure;
}

int RunArchive(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return UsageError(cArchive, "no subcommand given");
    const std::string& sub = arguments[0];
    std::vector<std::string> positional, found;
    std::string items, from, error;
    // The options this subcommand takes; those not named here take none. Parse runs before the
    // name is looked up, so an unknown subcommand followed by an option is reported as an unknown
    // option.
    std::vector<std::string> flags;
    if (sub == "create")
        flags = {"--items", "--from", "--compress"};
    else if (sub == "add")
        flags = {"--compress"};
    else if (sub == "extract")
        flags = {"--raw"};
    // Starts at 1 to skip the subcommand, so p[0] in each function is the first argument after it.
    if (!Parse(arguments, 1, positional, flags, found, items, from, error))
        return UsageError(cArchive, error);
    if (sub == "create")
        return Create(positional, items, from, Has(found, "--compress"));
    if (sub == "list")
        return List(positional);
    if (sub == "add")
        return Add(positional, Has(found, "--compress"));
    if (sub == "extract")
        return Extract(positional, Has(found, "--raw"));
    if (sub == "delete")
        return Delete(positional);
    if (sub == "merge")
        return Merge(positional);
    if (sub == "info")
        return Info(positional);
    if (sub == "verify")
        return Verify(positional);
    return UsageError(cArchive, "unknown subcommand '" + sub + "'");
}

} // namespace
} // namespace TivorTool
