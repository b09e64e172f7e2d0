/*
 * Tests reading many pieces of one file in a single call, and opening a second handle on a file
 * that is already open. The fixture writes a file with computable content and keeps the same bytes
 * in memory. ReadCases turns a list of offsets and lengths into requests, runs the batch and
 * compares every finished buffer with that copy. A request counts as done when all its bytes lie
 * inside the file.
 */
#include "Platform/File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tivor;

namespace {

// Widens char by char, which is right for ASCII paths.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A file of 100,000 bytes, byte i being (i * 7) mod 251, in a fresh folder.
class FileBatchTest : public testing::Test {
protected:
    void SetUp() override {
        // An unset or empty TMPDIR falls back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tivor-batch-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
        mRoot = buffer.data();
        // The pattern repeats after 251 bytes, so data read from a wrong offset shows up unless
        // the error is a multiple of 251.
        for (size_t i = 0; i < cSize; ++i)
            mBytes.push_back(char((i * 7) % 251));
        ASSERT_TRUE(SaveFile(Wide(mRoot + "/data.bin").c_str(), mBytes.data(), _dword(mBytes.size())));
    }
    void TearDown() override { std::system(("rm -rf '" + mRoot + "'").c_str()); }

    static constexpr size_t cSize = 100000;
    std::string mRoot;
    std::string mBytes;
};

struct Case {
    _qword offset;
    _dword count;
    bool done;
};

// Requests over the whole file, some past its end, answered in any number.
void ReadCases(File& file, const std::string& bytes, const std::vector<Case>& cases) {
    // Both vectors get their full size first. The requests keep raw pointers into the strings, and
    // growing the vector later could move them.
    std::vector<std::string> buffers(cases.size());
    std::vector<FileReadRequest> requests(cases.size());
    _dword expectedDone = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        buffers[i].assign(cases[i].count, '\xEE');
        requests[i].mOffset = cases[i].offset;
        requests[i].mBuffer = buffers[i].data();
        requests[i].mCount = cases[i].count;
        requests[i].mDone = !cases[i].done; // the batch must set it either way
        expectedDone += cases[i].done ? 1 : 0;
    }
    EXPECT_EQ(file.ReadBatch(requests.data(), _dword(requests.size())), expectedDone);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(requests[i].mDone, cases[i].done) << "request " << i << " at " << cases[i].offset;
        // Buffers of unfinished requests are not compared, as their content is not promised.
        if (cases[i].done)
            EXPECT_EQ(buffers[i], bytes.substr(size_t(cases[i].offset), cases[i].count)) << "request " << i;
    }
}

} // namespace

TEST_F(FileBatchTest, ManyReadsArriveEachInItsOwnBuffer) {
    File file;
    ASSERT_TRUE(file.OpenRead(Wide(mRoot + "/data.bin").c_str()));
    // Enough for several rounds of the ring, out of file order, with reads past the end.
    std::vector<Case> cases;
    // Offsets jump through the file: 0, 7919, 15838, and at i = 13 back to 3947. The furthest
    // possible end is 98999 + 700, still inside the 100,000 bytes.
    for (int i = 0; i < 700; ++i)
        cases.push_back({_qword((i * 7919) % 99000), _dword(1 + i % 900), true});
    // Ends exactly at the end of the file, so it must still succeed.
    cases.push_back({cSize - 10, 10, true});
    cases.push_back({cSize - 10, 11, false}); // one byte past the end
    cases.push_back({cSize + 50, 4, false});
    ReadCases(file, mBytes, cases);
}

TEST_F(FileBatchTest, AFewReadsAndAClosedFile) {
    File file;
    ASSERT_TRUE(file.OpenRead(Wide(mRoot + "/data.bin").c_str()));
    // The last request finds 5 of its 20 bytes, and such a partial read is not done.
    ReadCases(file, mBytes, {{0, 16, true}, {99990, 10, true}, {99995, 20, false}});
    File closed;
    char byte = 0;
    // The flag starts as true, so a batch on a file that was never opened has to clear it.
    FileReadRequest request{0, &byte, 1, true};
    EXPECT_EQ(closed.ReadBatch(&request, 1), 0u);
    EXPECT_FALSE(request.mDone);
}

TEST_F(FileBatchTest, ABatchTakesFewFileCallsWhereTheSystemAllows) {
    if (!CanBatchFileReads())
        GTEST_SKIP() << "no batched reads here: each request is read on its own";
    File file;
    ASSERT_TRUE(file.OpenRead(Wide(mRoot + "/data.bin").c_str()));
    std::vector<Case> cases;
    for (int i = 0; i < 1000; ++i)
        cases.push_back({_qword(i * 97), 40, true});
    // The counter keeps running across reads, so the difference is what counts. Ten calls for 1000
    // requests means at least 100 requests per call on average.
    _qword before = FileCallCount(cFileCounterRead);
    ReadCases(file, mBytes, cases);
    EXPECT_LE(FileCallCount(cFileCounterRead) - before, 10u);
}

// A second reader's handle: the very file the first has open, even after its path names another,
// and with a position of its own.
TEST_F(FileBatchTest, ASecondHandleReadsTheFileTheFirstHasOpen) {
    File first, second;
    EXPECT_FALSE(second.OpenReadLike(first)) << "nothing open to follow";
    ASSERT_TRUE(first.OpenRead(Wide(mRoot + "/data.bin").c_str()));
    ASSERT_TRUE(SaveFile(Wide(mRoot + "/other.bin").c_str(), "other", 5));
    // The rename gives the path to the 5-byte file, while the first handle keeps the old one open.
    // A second handle opened by path would report a size of 5 instead of 100,000.
    ASSERT_EQ(::rename((mRoot + "/other.bin").c_str(), (mRoot + "/data.bin").c_str()), 0);
    ASSERT_TRUE(second.OpenReadLike(first));
    EXPECT_EQ(second.Size(), _qword(cSize));
    char a[4] = {}, b[4] = {};
    // Moving the second handle to 700 before the first reads shows that the position is not
    // shared: the first must still start at byte 0.
    ASSERT_TRUE(second.Seek(700));
    ASSERT_TRUE(second.Read(b, 4));
    ASSERT_TRUE(first.Read(a, 4));
    EXPECT_EQ(std::string(a, 4), mBytes.substr(0, 4));
    EXPECT_EQ(std::string(b, 4), mBytes.substr(700, 4));
    EXPECT_FALSE(second.Write("x", 1)) << "read-only";
}
