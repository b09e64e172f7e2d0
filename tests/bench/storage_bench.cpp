// The hash archive against one file per entry in a directory and against an SQLite table of blobs,
// on the same data (20,000 entries of 1 to 16 KiB named like a game cache's): writing all, reading
// all in random order, enumerating (also with the first 1,000 and 5,000 entries), and merging one
// store into another. Each benchmark runs the three side by side and reports the median times and
// the baselines' times as ratios to the hash archive's.
#include "Common/StringEncoding.h"
#include "Storage/HashArchive.h"
#include "Storage/ResourceManager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

// Three sets of functions write, read, list and merge the same generated entries, and each
// benchmark times them in turn within one iteration, so a slow spell of the machine tends to touch
// all three. Shared() builds the data and the scratch folder on first use, and Prepared() fills
// the stores that the read, enumerate and merge runs only read from. Each timed call opens and
// closes its own store, so those costs count too. The seconds gather in a Times, which Report()
// turns into medians and ratios. Must() ends the program on a failed step, so no figures come from
// incomplete work.
constexpr int cEntries = 20000;

// names[i] and blobs[i] belong together. order holds every index exactly once, so a pass over it
// needs a store with all cEntries entries, not one of the smaller ones.
struct Data {
    std::vector<std::string> names; // "data\maps\zone12\tile_00123.dds"
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<int> order;         // a random reading order
    std::string root;
};

// Removes the scratch folder at exit. It keeps its own copy of the path: it is made after the
// data, so it goes first, while the data is still there.
struct Cleanup {
    std::string root;
    ~Cleanup() {
        std::error_code error;
        fs::remove_all(root, error);
    }
};

Data& Shared() {
    // Built once, on the first call, so each benchmark works on the same entries. The fixed seed
    // makes names, sizes and bytes repeat from run to run.
    static Data data = [] {
        Data d;
        std::mt19937 random(42);
        const char* kinds[] = {"maps", "models", "textures", "sounds", "ui"};
        const char* extensions[] = {"dds", "mdl", "bin", "ogg", "png"};
        for (int i = 0; i < cEntries; ++i) {
            // As 5 divides 40, a zone number occurs under one kind only: 40 folders in all, 500
            // entries in each. Entry 7 has k = 2 and becomes data\textures\zone7\item_7.bin.
            int k = i % 5;
            d.names.push_back(std::string("data\\") + kinds[k] + "\\zone" + std::to_string(i % 40) + "\\item_" +
                              std::to_string(i) + "." + extensions[k]);
            // The remainder runs from 0 to 15360, so a blob has 1024 to 16384 bytes, both ends
            // included.
            std::vector<uint8_t> blob(1024 + random() % (15 * 1024 + 1));
            for (auto& b : blob)
                b = uint8_t(random());
            d.blobs.push_back(std::move(blob));
            d.order.push_back(i);
        }
        std::shuffle(d.order.begin(), d.order.end(), random);
        char pattern[] = "/tmp/tivor-storage-bench-XXXXXX";
        // mkdtemp puts the unique name into pattern itself, so pattern holds the folder's real
        // path once the call succeeds.
        d.root = mkdtemp(pattern) ? pattern : "/tmp/tivor-storage-bench";
        return d;
    }();
    static Cleanup cleanup{data.root};
    return data;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string FilePath(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Callers put the work itself into the argument, so this can't become an assert that a release
// build drops. std::exit runs the destructors of statics, so the scratch folder is removed after a
// failure as well.
void Must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "storage_bench: %s failed\n", what);
        std::exit(1);
    }
}

// ---- the three stores ----

void WriteHash(const std::string& path, int count = cEntries) {
    // The archive is a local, so whatever its destructor does on return falls within the caller's
    // timing.
    Data& d = Shared();
    HashArchive archive(nullptr, u"");
    Must(archive.Create(Utf8ToString(path.c_str()), 32768), "hash create");
    for (int i = 0; i < count; ++i)
        Must(archive.WriteEntry(Utf8ToString(d.names[i].c_str()), d.blobs[i].data(), _dword(d.blobs[i].size()), Stamp()),
             "hash write");
}

void WriteDir(const std::string& dir, int count = cEntries) {
    Data& d = Shared();
    for (int i = 0; i < count; ++i) {
        std::string path = FilePath(dir, d.names[i]);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The first open fails when the entry's folder doesn't exist yet. Creating it only then
        // spares the other files a folder check: in a new directory just the first 40 entries take
        // this path.
        if (fd < 0) {
            fs::create_directories(fs::path(path).parent_path());
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // A short write counts as a failure. The && keeps write from being called when the second
        // open failed too.
        Must(fd >= 0 && ::write(fd, d.blobs[i].data(), d.blobs[i].size()) == ssize_t(d.blobs[i].size()), "file write");
        ::close(fd);
    }
}

sqlite3* OpenDb(const std::string& path) {
    sqlite3* db = nullptr;
    Must(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
    // IF NOT EXISTS lets the same function open a new file and a filled one. The primary key gives
    // the index that ReadDb's lookup by name relies on.
    Must(sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS blobs (name TEXT PRIMARY KEY, data BLOB)", nullptr, nullptr,
                      nullptr) == SQLITE_OK,
         "sqlite create");
    return db;
}

void WriteDb(const std::string& path, int count = cEntries) {
    Data& d = Shared();
    sqlite3* db = OpenDb(path);
    sqlite3_stmt* insert = nullptr;
    // One transaction holds all the inserts. Without it each insert would commit by itself, and
    // the figures would mostly show the cost of commits.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO blobs VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        // SQLITE_STATIC means SQLite makes no copy, so the text and the blob must stay unchanged
        // while bound. They do, as they live in the shared data.
        sqlite3_bind_text(insert, 1, d.names[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, d.blobs[i].data(), int(d.blobs[i].size()), SQLITE_STATIC);
        Must(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        // A statement must be reset before it can be bound and run again.
        sqlite3_reset(insert);
    }
    // Statements are finalized before the connection closes, because sqlite3_close refuses while
    // one is still open.
    sqlite3_finalize(insert);
    Must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
    sqlite3_close(db);
}

size_t ReadHash(const std::string& path) {
    Data& d = Shared();
    HashArchive archive(nullptr, u"");
    Must(archive.Open(Utf8ToString(path.c_str()), false), "hash open");
    size_t total = 0;
    ByteBuffer buffer;
    // The byte total is returned so that BM_ReadRandom can check that the three stores gave back
    // equally much.
    for (int i : d.order) {
        IDataStream* stream = archive.OpenStream(Utf8ToString(d.names[i].c_str()));
        Must(stream != nullptr && stream->ReadAll(buffer, false), "hash read");
        total += buffer.Size();
        ReleaseStream(stream);
    }
    return total;
}

size_t ReadDir(const std::string& dir) {
    Data& d = Shared();
    size_t total = 0;
    std::vector<uint8_t> buffer;
    for (int i : d.order) {
        std::string path = FilePath(dir, d.names[i]);
        int fd = ::open(path.c_str(), O_RDONLY);
        struct stat info;
        Must(fd >= 0 && fstat(fd, &info) == 0, "file open");
        // The buffer takes the file's exact size, so a read that returns fewer bytes fails the
        // check below.
        buffer.resize(size_t(info.st_size));
        Must(::read(fd, buffer.data(), buffer.size()) == ssize_t(buffer.size()), "file read");
        ::close(fd);
        total += buffer.size();
    }
    return total;
}

size_t ReadDb(const std::string& path) {
    Data& d = Shared();
    sqlite3* db = OpenDb(path);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM blobs WHERE name = ?", -1, &select, nullptr);
    size_t total = 0;
    std::vector<uint8_t> buffer;
    for (int i : d.order) {
        sqlite3_bind_text(select, 1, d.names[i].c_str(), -1, SQLITE_STATIC);
        Must(sqlite3_step(select) == SQLITE_ROW, "sqlite select");
        const uint8_t* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
        // SQLite's pointer is good only until the statement is reset, so the bytes are copied
        // first. The copy also leaves the data in the caller's buffer, as in ReadDir.
        buffer.assign(blob, blob + sqlite3_column_bytes(select, 0));
        total += buffer.size();
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return total;
}

// Each lister opens its store, hands every name out, and closes it.
size_t EnumerateHash(const std::string& path) {
    HashArchive archive(nullptr, u"");
    Must(archive.Open(Utf8ToString(path.c_str()), false), "hash open");
    size_t count = 0;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the counter
    // travels through the argument pointer instead.
    archive.Enumerate([](StringPtr, void* argument, void*) { ++*static_cast<size_t*>(argument); }, &count, nullptr);
    return count;
}

size_t EnumerateDir(const std::string& dir) {
    size_t count = 0;
    for (auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            ++count;
    return count;
}

size_t EnumerateDb(const std::string& path) {
    sqlite3* db = OpenDb(path);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM blobs", -1, &select, nullptr);
    size_t count = 0;
    while (sqlite3_step(select) == SQLITE_ROW)
        count += sqlite3_column_bytes(select, 0) > 0;
    sqlite3_finalize(select);
    sqlite3_close(db);
    return count;
}

void MergeHash(const std::string& source, const std::string& target) {
    {
        // The inner block destroys the archive object before the merge is given the same path.
        HashArchive archive(nullptr, u"");
        Must(archive.Create(Utf8ToString(target.c_str()), 32768), "hash create");
    }
    _dword merged = 0, failed = 0;
    // The counts are compared after the call has filled them, which the order of && guarantees.
    // Expecting cEntries ties this function to a full source store.
    Must(MergeHashArchive(Utf8ToString(source.c_str()), Utf8ToString(target.c_str()), u"", &merged, &failed) &&
             merged == cEntries && failed == 0,
         "hash merge");
}

void MergeDir(const std::string& source, const std::string& target) {
    // This overload reports errors by throwing, so no Must() is needed around it.
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void MergeDb(const std::string& source, const std::string& target) {
    sqlite3* db = OpenDb(target);
    std::string attach = "ATTACH DATABASE '" + source + "' AS source";
    // The source is attached before BEGIN, since SQLite doesn't attach a database inside a
    // transaction. The prefixes main and source then tell the two blobs tables apart.
    Must(sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite attach");
    Must(sqlite3_exec(db, "BEGIN; INSERT OR REPLACE INTO main.blobs SELECT name, data FROM source.blobs; COMMIT",
                      nullptr, nullptr, nullptr) == SQLITE_OK,
         "sqlite merge");
    sqlite3_close(db);
}

// ---- the fixtures written once and reused by the read, enumerate and merge runs ----

// Writes the fixtures' dirty pages out before anything is timed: the system writing them back
// meanwhile would take a processor from whichever store happens to run then.
void Settle() { ::sync(); }

// Paths only; no store stays open between runs.
struct Stores {
    std::string hash, dir, db;
};

Stores& Prepared() {
    static Stores stores = [] {
        Stores s{Shared().root + "/prepared.tod", Shared().root + "/prepared-dir", Shared().root + "/prepared.db"};
        WriteHash(s.hash);
        WriteDir(s.dir);
        WriteDb(s.db);
        Settle();
        return s;
    }();
    return stores;
}

// The first count entries only, written once per count (all of them: the stores above).
Stores& Prepared(int count) {
    // The call without an argument is the other overload, not a recursion. It also keeps a full
    // set from being written twice.
    if (count >= cEntries)
        return Prepared();
    static std::map<int, Stores> smaller;
    auto found = smaller.find(count);
    if (found != smaller.end())
        return found->second;
    std::string prefix = Shared().root + "/prepared-" + std::to_string(count);
    Stores s{prefix + ".tod", prefix + "-dir", prefix + ".db"};
    WriteHash(s.hash, count);
    WriteDir(s.dir, count);
    WriteDb(s.db, count);
    Settle();
    // A std::map doesn't move its elements on later inserts, so references handed out for one
    // count stay good when another is added. Count 1000 gives prepared-1000.tod, prepared-1000-dir
    // and prepared-1000.db.
    return smaller.emplace(count, s).first->second;
}

// A path that doesn't exist is no error here, so the first iteration can call this before anything
// was written.
void Remove(const std::string& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

// Per-run seconds of the three stores.
struct Times {
    std::vector<double> hash, dir, db;
};

// Takes a copy, so sorting leaves the caller's run order alone. An even count averages the middle
// two: 4, 1, 3, 2 gives 2.5. No values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void Report(benchmark::State& state, const Times& times, const char* what) {
    double hash = Median(times.hash);
    double dir = Median(times.dir);
    double db = Median(times.db);
    state.counters["hash_ms"] = hash * 1000;
    state.counters["dir_ms"] = dir * 1000;
    state.counters["sqlite_ms"] = db * 1000;
    // Above 1 means the hash archive was faster: 100 ms against 250 ms for the directory gives
    // 2.5.
    state.counters["dir/hash"] = dir / hash;
    state.counters["sqlite/hash"] = db / hash;
    std::printf("%s (median of %zu): hash archive %.1f ms, directory %.1f ms (%.2fx), sqlite %.1f ms (%.2fx)\n", what,
                times.hash.size(), hash * 1000, dir * 1000, dir / hash, db * 1000, db / hash);
}

void BM_WriteAll(benchmark::State& state) {
    const std::string& root = Shared().root;
    Times times;
    for (auto _ : state) {
        // Old output goes before the first clock starts, so each store is written from nothing and
        // the removal isn't in its figure. The benchmark library's own time column does include
        // it, along with all three stores together; the counters hold the separate times.
        Remove(root + "/w.tod");
        Remove(root + "/w-dir");
        Remove(root + "/w.db");
        auto t = std::chrono::steady_clock::now();
        WriteHash(root + "/w.tod");
        times.hash.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        fs::create_directories(root + "/w-dir");
        WriteDir(root + "/w-dir");
        times.dir.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        WriteDb(root + "/w.db");
        times.db.push_back(Seconds(t));
    }
    Remove(root + "/w.tod");
    Remove(root + "/w-dir");
    Remove(root + "/w.db");
    Report(state, times, "write all");
}

void BM_ReadRandom(benchmark::State& state) {
    // Fetched before the loop, so writing the fixtures on first use isn't timed.
    Stores& s = Prepared();
    Times times;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        size_t a = ReadHash(s.hash);
        times.hash.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        size_t b = ReadDir(s.dir);
        times.dir.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        size_t c = ReadDb(s.db);
        times.db.push_back(Seconds(t));
        // Checked after the last clock has stopped. It compares total sizes, not contents.
        Must(a == b && b == c, "same bytes read");
    }
    Report(state, times, "read all, random order");
}

void BM_Enumerate(benchmark::State& state) {
    const int count = int(state.range(0));
    Stores& s = Prepared(count);
    Times times;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        size_t a = EnumerateHash(s.hash);
        times.hash.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        size_t b = EnumerateDir(s.dir);
        times.dir.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        size_t c = EnumerateDb(s.db);
        times.db.push_back(Seconds(t));
        // A store that skipped entries would look faster than it is, so each count must match
        // exactly.
        Must(a == size_t(count) && b == size_t(count) && c == size_t(count), "enumerate counts");
    }
    std::string what = "enumerate " + std::to_string(count);
    Report(state, times, what.c_str());
}

void BM_Merge(benchmark::State& state) {
    Stores& s = Prepared();
    const std::string& root = Shared().root;
    Times times;
    for (auto _ : state) {
        // All three targets start out missing; a leftover one would turn the next iteration into
        // overwriting existing entries.
        Remove(root + "/m.tod");
        Remove(root + "/m-dir");
        Remove(root + "/m.db");
        auto t = std::chrono::steady_clock::now();
        MergeHash(s.hash, root + "/m.tod");
        times.hash.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        MergeDir(s.dir, root + "/m-dir");
        times.dir.push_back(Seconds(t));
        t = std::chrono::steady_clock::now();
        MergeDb(s.db, root + "/m.db");
        times.db.push_back(Seconds(t));
    }
    Remove(root + "/m.tod");
    Remove(root + "/m-dir");
    Remove(root + "/m.db");
    Report(state, times, "merge into an empty store");
}

} // namespace

// With a fixed iteration count the library doesn't make trial calls to find one, so each benchmark
// prints its summary line once per run. The counts are odd, so the median is a time that was
// really measured.
BENCHMARK(BM_WriteAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRandom)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Enumerate)->Unit(benchmark::kMillisecond)->Iterations(15)->Arg(1000)->Arg(5000)->Arg(cEntries);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
