// Any file opened as a hash archive: open, enumerate, read every entry, then the same writable with
// a few writes and deletes. Nothing may crash, hang or read out of bounds.
#include "Common/Log.h"
#include "Storage/HashArchive.h"

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace Tivor;

namespace {

void Quiet(const char16_t*, void*, _dword) {}

AssertChoice Ignore(const char16_t*) {
    __builtin_trap(); // an engine assertion on file input is a bug
}

String PathFor(const char* suffix) {
    // Built once per process; the process id keeps fuzzers running side by side off each other's
    // file. The cleanup at the end of the run spells the same path again, so the two must change
    // together.
    static std::string base = "/tmp/hasharchive_fuzz_" + std::to_string(getpid());
    std::string path = base + suffix;
    String wide;
    for (char c : path)
        wide.Append(char16_t(c));
    return wide;
}

void Store(const String& path, const uint8_t* data, size_t size) {
    // Undoes the widening in PathFor one unit at a time, which loses nothing because the path is
    // plain ASCII.
    std::string narrow;
    for (_dword i = 0; i < path.Length(); ++i)
        narrow += char(path[i]);
    FILE* f = std::fopen(narrow.c_str(), "wb");
    if (f == nullptr)
        return;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Enumerate passes the archive back as the argument, so entries are opened while the enumeration
// is still under way. A listed name that yields no stream is accepted, since the input may be
// damaged.
void ReadAllEntries(StringPtr name, void* argument, void*) {
    HashArchive* archive = static_cast<HashArchive*>(argument);
    IDataStream* stream = archive->OpenStream(name);
    if (stream == nullptr)
        return;
    ByteBuffer buffer;
    stream->ReadAll(buffer, false);
    stream->IsCompressed();
    ReleaseStream(stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        SetLogSinks(Quiet, nullptr, Quiet, nullptr);
        SetAssertHandler(Ignore);
        return true;
    }();
    (void)once;
    String path = PathFor(".tod");
    Store(path, data, size);
    {
        // The block ends this archive's life before the same file is opened again for writing.
        HashArchive archive(nullptr, u"");
        if (archive.Open(path, false)) {
            archive.Enumerate(ReadAllEntries, &archive, nullptr);
            archive.HasEntry(u"a");
            archive.GetStatistics();
            archive.Verify(nullptr, nullptr);
        }
    }
    {
        HashArchive archive(nullptr, u"");
        if (archive.Open(path, true)) {
            static const uint8_t bytes[300] = {1, 2, 3};
            archive.WriteEntry(u"fuzz\\one", bytes, 40, Stamp());
            archive.WriteEntry(u"fuzz\\two", bytes, 300, Stamp());
            archive.Enumerate(ReadAllEntries, &archive, nullptr);
            archive.DeleteEntry(u"fuzz\\one");
            archive.HasEntry(u"b");
            // Writes a deleted name again with 12 bytes instead of 40, so a name is reused at a
            // smaller size.
            archive.WriteEntry(u"fuzz\\one", bytes, 12, Stamp());
            archive.DeleteEntry(u"fuzz\\two");
            archive.DeleteEntry(u"fuzz\\one");
        }
    }
    std::remove(("/tmp/hasharchive_fuzz_" + std::to_string(getpid()) + ".tod").c_str());
    return 0;
}
