// Listing archives with more names than one batch of name reads takes.
#include "Storage/HashArchive.h"
#include "unit/storage/StorageTest.h"

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace Tivor;
using namespace StorageTest;
namespace HF = Tivor::HashFormat;

namespace {

constexpr int kEntries = 6000;

struct Stored {
    std::string name;
    uint32_t nameEnd; // file offset just past the stored name
};

// An archive of kEntries small entries, closed; the stored names with where each ends.
struct LongArchive : ::testing::Test {
    TempDir dir;
    String path = dir.Wide("long.tod");
    std::string native = dir.File("long.tod");
    std::vector<Stored> stored;

    void SetUp() override {
        std::vector<std::string> names;
        {
            HashArchive writer(nullptr, u"");
            ASSERT_TRUE(writer.Create(path, kEntries + 100));
            for (int i = 0; i < kEntries; ++i) {
                names.push_back("maps\\zone" + std::to_string(i % 40) + "\\tile_" + std::to_string(i) + ".dds");
                ASSERT_TRUE(Put(writer, names.back(), Pattern(uint32_t(i), size_t(1 + i % 60))));
            }
        }
        Bytes image = ReadBytes(native);
        for (uint32_t i = 0; i < kEntries + 100; ++i) {
            HF::Record r = HF::DecodeRecord(&image[HF::cHeaderSize + i * HF::cRecordSize], i);
            if (r.mMagic == HF::cMagicUSE)
                stored.push_back({StoredName(image, r), r.mNameOffset + r.mNameLength});
        }
        ASSERT_EQ(stored.size(), size_t(kEntries));
    }

    // The name as the chunk holds it (only ASCII names are written here).
    static std::string StoredName(const Bytes& image, const HF::Record& r) {
        std::string name;
        for (uint32_t k = 0; k < r.mNameLength; k += 2)
            name += char(image[r.mNameOffset + k] ^ uint8_t(r.mNameKey));
        return name;
    }
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(LongArchive, DamagedNamesAnywhereAreHiddenAndTheRestListedOnce) {
    // Damage every 499th chunk's name: near the front, the middle and the end of the file.
    Bytes image = ReadBytes(native);
    std::vector<std::string> expected;
    std::vector<Stored> byOffset = stored;
    std::sort(byOffset.begin(), byOffset.end(), [](const Stored& a, const Stored& b) { return a.nameEnd < b.nameEnd; });
    for (size_t i = 0; i < byOffset.size(); ++i) {
        if (i % 499 == 3)
            image[byOffset[i].nameEnd - 4] ^= 0x01; // 'd' of the extension becomes 'e'
        else
            expected.push_back(byOffset[i].name);
    }
    WriteBytes(native, image);

    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Open(path, false));
    EXPECT_EQ(Sorted(Names(archive)), Sorted(expected));
    EXPECT_EQ(archive.Enumerate(nullptr, nullptr, nullptr), expected.size());
    // Hidden, not deleted: the records stay as they were.
    archive.Close();
    EXPECT_EQ(ReadBytes(native), image);
}

TEST_F(LongArchive, AFileCutShortWhileOpenListsOnlyTheNamesLeft) {
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Open(path, false));
    // Halfway through the chunks, which follow the item table.
    const uint32_t table = HF::cHeaderSize + (kEntries + 100) * HF::cRecordSize;
    const uint32_t cut = table + uint32_t(std::filesystem::file_size(native) - table) / 2;
    std::filesystem::resize_file(native, cut);
    std::vector<std::string> expected;
    for (const Stored& s : stored)
        if (s.nameEnd <= cut)
            expected.push_back(s.name);
    ASSERT_GT(expected.size(), 1000u);
    ASSERT_LT(expected.size(), size_t(kEntries) - 1000);
    EXPECT_EQ(Sorted(Names(archive)), Sorted(expected));
}

TEST_F(LongArchive, TwoListingsAtOnceEachListEveryName) {
    // Only one of them can have the spare worker; the other reads all its names itself.
    std::vector<std::string> expected;
    for (const Stored& s : stored)
        expected.push_back(s.name);
    std::vector<std::string> seen[2];
    std::thread second([&] {
        HashArchive archive(nullptr, u"");
        if (archive.Open(path, false))
            seen[1] = Names(archive);
    });
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Open(path, false));
    seen[0] = Names(archive);
    second.join();
    EXPECT_EQ(Sorted(seen[0]), Sorted(expected));
    EXPECT_EQ(Sorted(seen[1]), Sorted(expected));
}
