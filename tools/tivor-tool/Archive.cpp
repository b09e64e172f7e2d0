// archive: inspect and change hash archives (the game's ".tod" cache files).
#include "Command.h"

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

namespace TivorTool {
namespace {

using Tivor::HashArchive;

int RunArchive(const std::vector<std::string>& arguments);

const Command cArchive = {
    "archive", "inspect and change hash archives (cache files)",
    "usage: tivor-tool archive SUBCOMMAND ...\n\n"
    "  create FILE [--items N]     new empty archive with N item records (64...65536, default 4096);\n"
    "                              an existing FILE is left alone\n"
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
    "A command that fails leaves the archive as it found it.\n",
    RunArchive};

CommandRegistration gArchive(cArchive);

int Fail(const std::string& message) {
    PrintError("archive: " + message);
    return cExitFailure;
}

// Splits arguments into positional ones and the given flags; unknown options are usage errors.
bool Parse(const std::vector<std::string>& arguments, size_t first, std::vector<std::string>& positional,
           const std::vector<std::string>& flags, std::vector<std::string>& found, std::string& items,
           std::string& error) {
    bool optionsEnded = false;
    for (size_t i = first; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (a == "--items") {
                if (std::find(flags.begin(), flags.end(), a) == flags.end() || i + 1 >= arguments.size()) {
                    error = "'--items' needs a number here";
                    return false;
                }
                items = arguments[++i];
                continue;
            }
            if (std::find(flags.begin(), flags.end(), a) == flags.end()) {
                error = "unknown option '" + a + "'";
                return false;
            }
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

bool OpenArchive(HashArchive& archive, const std::string& file, bool writable) {
    if (!Tivor::FileExists(ToPath(file))) {
        Fail("'" + file + "' does not exist");
        return false;
    }
    if (!archive.Open(ToPath(file), writable)) {
        Fail("'" + file + "' is not a readable hash archive");
        return false;
    }
    if (writable && !archive.IsWritable()) {
        Fail("'" + file + "' cannot be written");
        return false;
    }
    return true;
}

int Create(const std::vector<std::string>& p, const std::string& items) {
    if (p.size() != 1)
        return UsageError(cArchive, "create needs FILE");
    unsigned long count = 4096;
    if (!items.empty()) {
        char* end = nullptr;
        count = std::strtoul(items.c_str(), &end, 10);
        if (end == items.c_str() || *end != 0 || items[0] == '-' || count == 0 || count > 0xFFFFFFFFul)
            return UsageError(cArchive, "'--items' needs a positive number, not '" + items + "'");
    }
    if (Tivor::FileExists(ToPath(p[0])) || Tivor::DirectoryExists(ToPath(p[0])))
        return Fail("'" + p[0] + "' already exists; remove it first");
    HashArchive archive(nullptr, u"");
    if (!archive.Create(ToPath(p[0]), Tivor::_dword(count))) {
        Tivor::DeleteFile(ToPath(p[0]));
        return Fail("cannot create '" + p[0] + "'");
    }
    unsigned stored = unsigned(archive.GetStatistics().mItems);
    archive.Close();
    std::printf("created %s with %u item records\n", p[0].c_str(), stored);
    return 0;
}

struct ListContext {
    HashArchive* archive;
};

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

int Add(const std::vector<std::string>& p, bool compress) {
    if (p.size() != 3)
        return UsageError(cArchive, "add needs FILE NAME SRC");
    Tivor::ByteBuffer data;
    if (!Tivor::LoadFile(ToPath(p[2]), data))
        return Fail("cannot read '" + p[2] + "'");
    if (compress && !Tivor::Compress(data, Tivor::CompressionMethod::Zlib))
        return Fail("cannot compress '" + p[2] + "'");
    HashArchive archive(nullptr, u"");
    if (!OpenArchive(archive, p[0], true))
        return cExitFailure;
    if (Tivor::NormaliseEntryName(ToPath(p[1])).IsEmpty())
        return UsageError(cArchive, "the entry name is empty");
    if (!archive.WriteEntry(ToPath(p[1]), data.Data(), data.Size(), Tivor::Stamp()))
        return Fail("cannot store '" + p[1] + "' (the item table may be full)");
    return 0;
}

int Extract(const std::vector<std::string>& p, bool raw) {
    if (p.size() != 3)
        return UsageError(cArchive, "extract needs FILE NAME OUT");
    HashArchive archive(nullptr, u"");
    if (!OpenArchive(archive, p[0], false))
        return cExitFailure;
    Tivor::IDataStream* stream = archive.OpenStream(ToPath(p[1]));
    if (stream == nullptr)
        return Fail("no entry '" + p[1] + "' in '" + p[0] + "'");
    Tivor::ByteBuffer data;
    bool read = stream->ReadAll(data, !raw);
    Tivor::ReleaseStream(stream);
    if (!read)
        return Fail("cannot read entry '" + p[1] + "'");
    Tivor::String temporary = TemporaryBeside(p[2]);
    Tivor::File out;
    if (!out.Create(temporary) || !out.Write(data.Data(), data.Size())) {
        out.Close();
        Tivor::DeleteFile(temporary);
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
    if (!OpenArchive(archive, p[0], true))
        return cExitFailure;
    if (!archive.HasEntry(ToPath(p[1])))
        return Fail("no entry '" + p[1] + "' in '" + p[0] + "'");
    if (!archive.DeleteEntry(ToPath(p[1])))
        return Fail("cannot delete '" + p[1] + "'");
    return 0;
}

int Merge(const std::vector<std::string>& p) {
    if (p.size() != 2)
        return UsageError(cArchive, "merge needs SRC DST");
    {
        HashArchive check(nullptr, u"");
        if (!OpenArchive(check, p[0], false))
            return cExitFailure;
    }
    {
        HashArchive check(nullptr, u"");
        if (!OpenArchive(check, p[1], false))
            return cExitFailure;
    }
    // Merge into a copy and replace the target only when every entry made it.
    Tivor::String temporary = TemporaryBeside(p[1]);
    std::error_code error;
    std::filesystem::copy_file(Tivor::NativePath(ToPath(p[1])), Tivor::NativePath(temporary),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return Fail("cannot copy '" + p[1] + "': " + error.message());
    std::string folder = std::filesystem::path(p[1]).parent_path().string();
    Tivor::_dword merged = 0, failed = 0;
    bool ok = Tivor::MergeHashArchive(ToPath(p[0]), temporary, ToPath(folder), &merged, &failed);
    if (!ok || failed != 0) {
        Tivor::DeleteFile(temporary);
        return Fail(ok ? std::to_string(failed) + " entries could not be merged (the item table may be full); '" +
                             p[1] + "' is unchanged"
                       : "merge failed; '" + p[1] + "' is unchanged");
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

void ReportBad(Tivor::_dword index, Tivor::_dword offset, Tivor::StringPtr reason, void*) {
    std::printf("invalid record %u (table offset 0x%x): %s\n", unsigned(index), unsigned(offset), Narrow(reason).c_str());
}

int Verify(const std::vector<std::string>& p) {
    if (p.size() != 1)
        return UsageError(cArchive, "verify needs FILE");
    HashArchive archive(nullptr, u"");
    if (!OpenArchive(archive, p[0], false))
        return cExitFailure;
    Tivor::_dword bad = archive.Verify(ReportBad, nullptr);
    HashArchive::Statistics s = archive.GetStatistics();
    std::printf("%u live records checked, %u invalid\n", unsigned(s.mLive), unsigned(bad));
    return bad == 0 ? 0 : cExitFailure;
}

int RunArchive(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return UsageError(cArchive, "no subcommand given");
    const std::string& sub = arguments[0];
    std::vector<std::string> positional, found;
    std::string items, error;
    std::vector<std::string> flags;
    if (sub == "create")
        flags = {"--items"};
    else if (sub == "add")
        flags = {"--compress"};
    else if (sub == "extract")
        flags = {"--raw"};
    if (!Parse(arguments, 1, positional, flags, found, items, error))
        return UsageError(cArchive, error);
    if (sub == "create")
        return Create(positional, items);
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
