// A writer process is killed (SIGKILL) at random moments, many times; after each kill the archive
// must open, keep every entry whose write had returned, never hand one entry another's bytes, and
// accept new writes.
#include "Storage/HashArchive.h"
#include "unit/storage/StorageTest.h"

#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tivor;
using namespace StorageTest;

namespace {

std::string NameOf(uint32_t i) { return "cache\\obj" + std::to_string(i) + ".bin"; }
// The content is a function of the name, so a read of any name can be checked on its own.
Bytes ContentOf(uint32_t i) { return Pattern(i, 1 + (i * 7919u) % 6000u); }

struct Message {
    char kind; // 'O' opened, 'W' write returned, 'd' delete started, 'D' delete returned
    uint32_t index;
};

// The child: writes new entries and deletes some older ones until it is killed.
[[noreturn]] void Writer(const String& path, uint32_t first, int pipeOut, uint32_t seed) {
    HashArchive archive(nullptr, u"");
    if (!archive.Open(path, true))
        _exit(3);
    Message m{'O', 0};
    if (write(pipeOut, &m, sizeof(m)) != sizeof(m))
        _exit(4);
    std::mt19937 random(seed);
    for (uint32_t i = first;; ++i) {
        Bytes data = ContentOf(i);
        if (!Put(archive, NameOf(i), data))
            _exit(5);
        m = Message{'W', i};
        if (write(pipeOut, &m, sizeof(m)) != sizeof(m))
            _exit(4);
        if (i > first + 3 && random() % 3 == 0) {
            uint32_t victim = first + random() % (i - first);
            m = Message{'d', victim};
            if (write(pipeOut, &m, sizeof(m)) != sizeof(m))
                _exit(4);
            archive.DeleteEntry(W(NameOf(victim)));
            m = Message{'D', victim};
            if (write(pipeOut, &m, sizeof(m)) != sizeof(m))
                _exit(4);
        }
    }
}

} // namespace

TEST(CrashConsistency, KilledWritersNeverLoseOrMixEntries) {
    TempDir dir;
    String path = dir.Wide("crash.tod");
    {
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Create(path, 65536));
    }
    std::mt19937 random(20240611);
    std::set<uint32_t> present, maybe; // entries that must be there / that may or may not be
    uint32_t next = 0;
    const int rounds = 40;
    int opened = 0;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        uint32_t first = next;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            Writer(path, first, fds[1], uint32_t(round));
        }
        close(fds[1]);
        // Most kills land while the writer works; some while it is still opening the file.
        Message m;
        bool waited = round % 8 != 7;
        if (waited && read(fds[0], &m, sizeof(m)) != sizeof(m))
            FAIL() << "the writer could not open the archive";
        usleep(useconds_t(random() % 15000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << WEXITSTATUS(status);
        bool childOpened = waited;
        uint32_t last = first;
        while (read(fds[0], &m, sizeof(m)) == sizeof(m)) {
            if (m.kind == 'O')
                childOpened = true;
            else if (m.kind == 'W') {
                present.insert(m.index);
                last = std::max(last, m.index + 1);
            } else if (m.kind == 'd') {
                present.erase(m.index);
                maybe.insert(m.index);
            } else if (m.kind == 'D') {
                maybe.erase(m.index);
            }
        }
        close(fds[0]);
        // The write in flight at the kill may or may not have landed.
        maybe.insert(last);
        next = last + 1;

        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Open(path, true)) << "round " << round;
        if (childOpened) {
            ++opened;
            EXPECT_TRUE(archive.IsValidateMode()) << "round " << round;
        }
        // Any name that opens reads exactly its own bytes, even without validation.
        for (uint32_t i = 0; i < next; ++i) {
            IDataStream* stream = archive.OpenStream(W(NameOf(i)));
            if (stream == nullptr) {
                EXPECT_EQ(present.count(i), 0u) << "entry " << i << " lost in round " << round;
                continue;
            }
            ByteBuffer bytes;
            ASSERT_TRUE(stream->ReadAll(bytes, false));
            ReleaseStream(stream);
            ASSERT_EQ(Bytes(bytes.Data(), bytes.Data() + bytes.Size()), ContentOf(i)) << "entry " << i << " round " << round;
        }
        for (uint32_t i : present)
            ASSERT_TRUE(archive.HasEntry(W(NameOf(i)))) << "entry " << i << " round " << round;
        auto names = Names(archive);
        for (const std::string& name : names) {
            uint32_t i = uint32_t(std::stoul(name.substr(9)));
            EXPECT_TRUE(present.count(i) || maybe.count(i)) << name << " round " << round;
            EXPECT_EQ(ReadEntry(archive, name), ContentOf(i)) << name;
        }
        // Settle the uncertain ones for the next round, then show that writing still works.
        for (uint32_t i : maybe)
            if (archive.HasEntry(W(NameOf(i))))
                present.insert(i);
        maybe.clear();
        ASSERT_TRUE(Put(archive, "probe" + std::to_string(round), Pattern(1000 + uint32_t(round), 333)));
        EXPECT_EQ(ReadEntry(archive, "probe" + std::to_string(round)), Pattern(1000 + uint32_t(round), 333));
        ASSERT_TRUE(archive.DeleteEntry(W("probe" + std::to_string(round))));
    }
    EXPECT_GT(opened, rounds / 2) << "most kills should land while the writer is busy";
    EXPECT_GT(present.size(), 100u);
}
