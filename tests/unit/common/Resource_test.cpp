/*
 * Compares resources embedded in the program with the files they were made from, which DiskBytes
 * reads from the folder named by TIVOR_TEST_DATA. LoadResourceData fills a ByteBuffer with a copy,
 * while FindResourceData gives a pointer to the embedded bytes. Lookup goes over registered tables
 * shared by the whole program, and the last test adds one that it does not take away again.
 */
#include "Platform/File.h"
#include "Platform/Resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Tivor;

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The bytes of a file of the test resource folder, read straight from disk.
std::string DiskBytes(const char* name) {
    // EXPECT_NE does not stop the function, so a missing variable is replaced by empty text below;
    // building a std::string from a null pointer is undefined.
    const char* data = std::getenv("TIVOR_TEST_DATA");
    EXPECT_NE(data, nullptr);
    ByteBuffer buffer;
    std::u16string path = Wide(std::string(data ? data : "") + "/resources/" + name);
    EXPECT_TRUE(LoadFile(path.c_str(), buffer)) << name;
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

} // namespace

struct ResourceCase {
    const char16_t* name;
    const char* file;
};

// Without this, gtest would print the raw bytes of the two pointers. It finds the function through
// the type's namespace, so both must stay in the same one.
static void PrintTo(const ResourceCase& c, std::ostream* out) { *out << c.file; }

class ResourceLookup : public testing::TestWithParam<ResourceCase> {};

TEST_P(ResourceLookup, GivesACopyOfTheEmbeddedFileWhateverTheLetterCase) {
    ByteBuffer buffer;
    ASSERT_TRUE(LoadResourceData(GetParam().name, buffer));
    EXPECT_TRUE(buffer.Owned());
    std::string expected = DiskBytes(GetParam().file);
    ASSERT_EQ(buffer.Size(), expected.size());
    EXPECT_EQ(std::memcmp(buffer.Data(), expected.data(), expected.size()), 0);

    // The buffer holds its own copy: changing it leaves the resource as it was.
    buffer.Data()[0] ^= 0xFF;
    // The first byte was inverted, so it surely differs from the original. If the buffer shared
    // memory with the resource, this second load would show the change.
    ByteBuffer again;
    ASSERT_TRUE(LoadResourceData(GetParam().name, again));
    EXPECT_EQ(again.Data()[0], _byte(expected[0]));
}

// The lookup name varies in letter case, but the file name keeps the exact spelling that a
// case-sensitive disk needs.
INSTANTIATE_TEST_SUITE_P(Names, ResourceLookup,
                         testing::Values(ResourceCase{u"Sample.lua", "Sample.lua"},
                                         ResourceCase{u"sample.LUA", "Sample.lua"},
                                         ResourceCase{u"SKIN.PNG", "skin.png"},
                                         ResourceCase{u"skin.png", "skin.png"}));

TEST(Resource, MissingOrEmptyNamesFailAndLeaveNoBytes) {
    // These are near misses: a missing extension, an added one and a cut first letter. Only a
    // match of the whole name counts.
    for (const char16_t* name : {u"", u"skin", u"skin.png.bak", u"other.png", u"kin.png"}) {
        ByteBuffer buffer;
        EXPECT_FALSE(LoadResourceData(name, buffer)) << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_EQ(buffer.Size(), 0u);
    }
    ByteBuffer buffer;
    EXPECT_FALSE(LoadResourceData(nullptr, buffer));
}

TEST(Resource, FindGivesTheEmbeddedBytesWithoutCopying) {
    const _byte* first = nullptr;
    const _byte* second = nullptr;
    _dword size = 0;
    ASSERT_TRUE(FindResourceData(u"skin.png", &first, &size));
    // Equal pointers prove that both spellings reach the same bytes. The size may be left out by
    // passing null.
    ASSERT_TRUE(FindResourceData(u"Skin.Png", &second, nullptr));
    EXPECT_EQ(first, second);
    EXPECT_EQ(size, DiskBytes("skin.png").size());
}

TEST(Resource, TablesRegisteredLaterAreSearchedAndSeparatorsMatchEachOther) {
    // The data, entries and table are static because the table stays registered after this test
    // returns. C++ has no empty arrays, so the empty resource is one byte with a stated size of 0.
    static const _byte script[] = {'x', '=', '1'};
    static const _byte nothing[] = {0};
    static const ResourceEntry entries[] = {
        {u"scripts/Extra.lua", script, sizeof script},
        {u"empty.bin", nothing, 0},
    };
    // The count must match the number of rows in entries.
    static ResourceTable table = {entries, 2, nullptr};
    RegisterResourceTable(&table);

    ByteBuffer buffer;
    ASSERT_TRUE(LoadResourceData(u"SCRIPTS\\extra.lua", buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Data()), buffer.Size()), "x=1");
    // An empty resource counts as missing.
    EXPECT_FALSE(LoadResourceData(u"empty.bin", buffer));
    // The tables embedded at build time are still found.
    EXPECT_TRUE(LoadResourceData(u"sample.lua", buffer));
}
