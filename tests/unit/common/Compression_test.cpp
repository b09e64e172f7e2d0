/*
 * Checks the compressed format through its three ways in: a ByteBuffer in memory, a stream with
 * read and write callbacks, and a file replaced in place. Helpers make repeatable plain data and
 * pack it with Compress, or build the 20-byte header and a raw LZMA stream by hand, so that the
 * decoder is also tested on input Compress did not make. The log sinks are shared by the whole
 * process: the fixture swaps them for a recorder and puts them back, and tests read the recorded
 * lines to learn why a decode failed. The file tests add a temporary folder of their own on top of
 * that fixture.
 */
#include "Common/Compression.h"
#include "Common/Log.h"
#include "Platform/File.h"
#include "Platform/FileContent.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<_byte>;

// The first eight bytes of the header. Changing a single bit of them makes IsCompressed answer no.
const Bytes cMagic = {0xF7, 0xF4, 0xE4, 0xC8, 0xCA, 0xD7, 0xD5, 0xC2};

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Such data hardly
// shrinks, which tests the case where packing gains nothing.
Bytes RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = _byte(random());
    return bytes;
}

// Words from a small vocabulary: compressible, not trivially so.
Bytes TextBytes(size_t count) {
    const char* words[] = {"tivor ", "launcher ", "archive ", "stream ", "digest ", "\r\n"};
    std::mt19937 random(5);
    Bytes bytes;
    while (bytes.size() < count) {
        // The 6 is the number of words above and has to change together with the list.
        const char* w = words[random() % 6];
        bytes.insert(bytes.end(), w, w + std::strlen(w));
    }
    // The last word may run past the requested count, so the surplus is cut off.
    bytes.resize(count);
    return bytes;
}

// Returns a copy, which stays valid when the buffer is later changed by Compress or Decompress.
Bytes Contents(const ByteBuffer& buffer) { return Bytes(buffer.Data(), buffer.Data() + buffer.Size()); }

// A failed ASSERT leaves only this helper, not the test that called it. It also needs a function
// returning void, which is why Compressed below attaches its data itself.
void Fill(ByteBuffer& buffer, const Bytes& bytes) { ASSERT_TRUE(buffer.Attach(bytes.data(), _dword(bytes.size()), true)); }

Bytes Compressed(const Bytes& plain, CompressionMethod method) {
    ByteBuffer buffer;
    buffer.Attach(plain.data(), _dword(plain.size()), true);
    EXPECT_TRUE(Compress(buffer, method));
    return Contents(buffer);
}

// Lays out 20 bytes: eight of magic, eight that mark the method, and four of plain size. With size
// 0 and nothing appended it is the shortest input IsCompressed accepts.
Bytes HeaderFor(bool lzma, _dword size) {
    Bytes header = cMagic;
    if (lzma) {
        header.insert(header.end(), {0x5D, 0x00, 0x00, 0x00, 0x01, 0, 0, 0});
    } else {
        header.insert(header.end(), {0xD4, 0xD4, 0xC2, 0xC3, 0xE1, 0xCE, 0xCB, 0xC2});
    }
    // Lowest byte first: 1000 is 0x3E8 and gives E8 03 00 00. Tests that damage the size rely on
    // byte 16 being the lowest and byte 19 the highest.
    for (int i = 0; i < 4; ++i)
        header.push_back(_byte(size >> (8 * i)));
    return header;
}

// A raw LZMA1 stream (lc 3, lp 0, pb 2) with or without the end marker.
Bytes RawLzma(const Bytes& plain, bool endMarker) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // A raw stream does not carry these settings. The decoder has to learn them from the header,
    // so they must agree with the property bytes that HeaderFor writes.
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.dict_size = 1 << 20;
    // The raw LZMA1 encoder ends its output with a marker, while LZMA1EXT with no flags set leaves
    // it out. Without the marker only the size in the header tells where the data ends.
    lzma_filter filters[2] = {{endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    options.ext_flags = 0;
    // Leaves room for data that grows when packed: 150000 plain bytes get 226024 bytes of output
    // space.
    Bytes out(plain.size() + plain.size() / 2 + 1024);
    size_t position = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, plain.data(), plain.size(), out.data(), &position, out.size()),
              LZMA_OK);
    // The encoder counted the bytes it wrote in position; the rest of the oversized block is
    // dropped before the header goes in front.
    out.resize(position);
    Bytes framed = HeaderFor(true, _dword(plain.size()));
    framed.insert(framed.end(), out.begin(), out.end());
    return framed;
}

// The list outlives each test because it is a function static, so SetUp has to clear it.
std::vector<std::u16string>& Lines() {
    static std::vector<std::u16string> lines;
    return lines;
}

// Text that arrives without a line end is dropped, so the list holds one entry for each finished
// line.
void RecordingSink(const char16_t* text, void*, _dword lineEnd) {
    if (lineEnd)
        Lines().push_back(text);
}

class CompressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old sinks must be read before they are replaced, or TearDown would have nothing to
        // restore. Trace and error both go to the same recorder, so a count of its lines covers
        // both.
        GetLogSinks(&mTrace, &mTraceContext, &mError, &mErrorContext);
        SetLogSinks(RecordingSink, nullptr, RecordingSink, nullptr);
        Lines().clear();
    }
    void TearDown() override { SetLogSinks(mTrace, mTraceContext, mError, mErrorContext); }
    LogSink mTrace, mError;
    void *mTraceContext, *mErrorContext;
};

// Memory callbacks that hand out at most `piece` bytes per read.
struct Reader {
    // Borrowed, not owned: the data must outlive the decode that reads it.
    const Bytes* bytes;
    size_t position = 0;
    _dword piece = 0xFFFFFFFF;
    bool fail = false;
};
struct Writer {
    Bytes bytes;
    // The largest size_t by default, so that writes are accepted until a test lowers it.
    size_t failAfter = size_t(-1);
    int calls = 0;
};

// On entry count holds the room in the buffer, on return the bytes delivered. At the end of the
// data it reports success with a count of 0; false is kept for a failed read.
bool ReadMemory(void* context, void* buffer, _dword* count) {
    Reader& reader = *static_cast<Reader*>(context);
    if (reader.fail)
        return false;
    size_t left = reader.bytes->size() - reader.position;
    // The three limits have different integer types, so the type for min is named. The result fits
    // a _dword because count and piece are _dwords themselves.
    _dword take = _dword(std::min<size_t>({left, *count, reader.piece}));
    std::memcpy(buffer, reader.bytes->data() + reader.position, take);
    reader.position += take;
    *count = take;
    return true;
}

bool WriteMemory(void* context, void* buffer, _dword* count) {
    Writer& writer = *static_cast<Writer*>(context);
    // Tested before anything is stored, so a refused write adds none of its bytes and the content
    // never grows past failAfter.
    if (writer.bytes.size() + *count > writer.failAfter)
        return false;
    ++writer.calls;
    const _byte* data = static_cast<const _byte*>(buffer);
    writer.bytes.insert(writer.bytes.end(), data, data + *count);
    return true;
}

// A small piece forces the decoder to continue across many short reads. The output is handed over
// even when decoding fails, and then holds what was written up to that point.
bool StreamDecode(const Bytes& input, Bytes& output, _dword piece = 0xFFFFFFFF) {
    Reader reader{&input};
    reader.piece = piece;
    Writer writer;
    bool done = DecompressStream(ReadMemory, &reader, WriteMemory, &writer);
    output = writer.bytes;
    return done;
}

} // namespace

// The magic alone is not enough: 19 bytes are too few for the header. Byte 7 is the last one of
// the magic, so flipping it shows that the comparison runs to its end.
TEST(CompressionFormat, IsCompressedNeedsMagicAndTwentyBytes) {
    Bytes data = HeaderFor(false, 0);
    EXPECT_TRUE(IsCompressed(data.data(), 20));
    EXPECT_FALSE(IsCompressed(data.data(), 19));
    EXPECT_FALSE(IsCompressed(nullptr, 20));
    data[7] ^= 1;
    EXPECT_FALSE(IsCompressed(data.data(), 20));
}

TEST_F(CompressionTest, HeaderCarriesMarkAndSize) {
    Bytes plain = TextBytes(1000);
    Bytes lzma = Compressed(plain, CompressionMethod::Lzma);
    Bytes zlib = Compressed(plain, CompressionMethod::Zlib);
    Bytes lzmaHead = HeaderFor(true, 1000), zlibHead = HeaderFor(false, 1000);
    EXPECT_EQ(Bytes(lzma.begin(), lzma.begin() + 20), lzmaHead);
    EXPECT_EQ(Bytes(zlib.begin(), zlib.begin() + 20), zlibHead);
    EXPECT_EQ(zlib[20], 0x78); // a zlib stream follows
    EXPECT_LT(lzma.size(), plain.size());
    // The default method is LZMA.
    ByteBuffer buffer;
    Fill(buffer, plain);
    ASSERT_TRUE(Compress(buffer));
    // Byte 15 ends the method mark. It is 0 for LZMA and 0xC2 for zlib, which tells the two apart
    // here.
    EXPECT_EQ(buffer.Data()[15], 0);
}

// Each packed result is decoded twice, once in the buffer and once as a stream in reads of at most
// 1000 bytes, and both must give the original data. The empty case also gets a header, so it is
// still recognised as compressed.
TEST_F(CompressionTest, RoundTripsForBothMethods) {
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"text", TextBytes(300000)},
        {"random", RandomBytes(200000, 2)},
        {"zeros", Bytes(3 << 20, 0)},
    };
    for (CompressionMethod method : {CompressionMethod::Zlib, CompressionMethod::Lzma}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (method == CompressionMethod::Lzma ? " lzma" : " zlib"));
            ByteBuffer buffer;
            Fill(buffer, c.data);
            ASSERT_TRUE(Compress(buffer, method));
            Bytes packed = Contents(buffer);
            ASSERT_TRUE(IsCompressed(packed.data(), _dword(packed.size())));
            // The upper bound on growth is a third of the plain size plus 148 bytes: 148 for empty
            // data, and 266814 for the 200000 random bytes.
            EXPECT_LE(packed.size(), c.data.size() + c.data.size() / 3 + 148);
            ASSERT_TRUE(Decompress(buffer));
            EXPECT_TRUE(Contents(buffer) == c.data);
            Bytes streamed;
            ASSERT_TRUE(StreamDecode(packed, streamed, 1000));
            EXPECT_TRUE(streamed == c.data);
        }
    }
    // Success must be silent; even one trace line would show up here.
    EXPECT_TRUE(Lines().empty());
}

// Both calls report success when there is nothing to do. The data pointer is compared as well as
// the content, to show that the block was not replaced by an equal copy. The three bytes after the
// header are no real zlib stream, so the header alone makes Compress leave the buffer as it is.
TEST_F(CompressionTest, AlreadyCompressedOrPlainBuffersAreLeftAlone) {
    Bytes data = HeaderFor(false, 5);
    data.insert(data.end(), {1, 2, 3});
    ByteBuffer buffer;
    Fill(buffer, data);
    const _byte* block = buffer.Data();
    EXPECT_TRUE(Compress(buffer, CompressionMethod::Lzma));
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_TRUE(Contents(buffer) == data);

    Bytes plain = TextBytes(100);
    Fill(buffer, plain);
    block = buffer.Data();
    EXPECT_TRUE(Decompress(buffer));
    EXPECT_EQ(buffer.Data(), block);
}

TEST_F(CompressionTest, HeaderSizeZeroGivesEmptyData) {
    for (bool lzma : {false, true}) {
        Bytes data = HeaderFor(lzma, 0);
        data.insert(data.end(), {9, 9, 9, 9}); // whatever follows is not looked at
        ByteBuffer buffer;
        Fill(buffer, data);
        EXPECT_TRUE(Decompress(buffer));
        EXPECT_EQ(buffer.Size(), 0u);
        // Starts with one byte in it, so the empty result has to come from the decode.
        Bytes streamed = {1};
        EXPECT_TRUE(StreamDecode(data, streamed));
        EXPECT_TRUE(streamed.empty());
    }
}

TEST_F(CompressionTest, LzmaStreamsWithAndWithoutEndMarkerDecode) {
    Bytes plain = TextBytes(150000);
    for (bool marker : {true, false}) {
        SCOPED_TRACE(marker ? "with end marker" : "without end marker");
        Bytes packed = RawLzma(plain, marker);
        ByteBuffer buffer;
        Fill(buffer, packed);
        ASSERT_TRUE(Decompress(buffer));
        EXPECT_TRUE(Contents(buffer) == plain);
        // With one byte per read even the 20-byte header arrives in pieces and must be gathered
        // before decoding can begin.
        for (_dword piece : {1u, 7u, 65536u}) {
            Bytes streamed;
            ASSERT_TRUE(StreamDecode(packed, streamed, piece)) << piece << " " << (Lines().empty() ? "" : std::string(Lines()[0].begin(), Lines()[0].end()));
            EXPECT_TRUE(streamed == plain);
        }
    }
}

// Damaged data fails with the library's code in the log, and the buffer keeps its content.
TEST_F(CompressionTest, DamagedDataFailsAndKeepsTheBuffer) {
    Bytes plain = TextBytes(50000);
    struct Case {
        const char* name;
        CompressionMethod method;
        // The damage is done at fixed places: bytes 16 to 19 hold the size, byte 8 starts the
        // method mark and byte 20 the payload. 50000 is 0xC350, so adding or taking 1 at byte 16
        // gives 50001 or 49999 with no carry. Setting byte 19 to 0x7F claims 0x7F00C350 bytes.
        void (*damage)(Bytes&);
        // The code after the colon is the library's own: for zlib -3 is a data error and -5 a
        // buffer error; for liblzma 8 is an options error, 9 a data error and 10 a buffer error.
        // Null means that the row asks for a failure but does not fix the code.
        const char16_t* line;
    } cases[] = {
        {"zlib garbage", CompressionMethod::Zlib, [](Bytes& b) { std::memset(b.data() + 20, 0x55, 8); },
         u"[FG] Decompress(Zip) Error Code : -3"},
        {"zlib truncated", CompressionMethod::Zlib, [](Bytes& b) { b.resize(b.size() / 2); },
         u"[FG] Decompress(Zip) Error Code : -3"},
        {"zlib size too large", CompressionMethod::Zlib, [](Bytes& b) { b[16] += 1; },
         u"[FG] Decompress(Zip) Error Code : -3"},
        {"zlib size too small", CompressionMethod::Zlib, [](Bytes& b) { b[16] -= 1; },
         u"[FG] Decompress(Zip) Error Code : -5"},
        {"lzma truncated", CompressionMethod::Lzma, [](Bytes& b) { b.resize(b.size() / 2); },
         u"[FG] Decompress(7z) Error Code : 10"},
        {"lzma bad properties", CompressionMethod::Lzma, [](Bytes& b) { b[8] = 0xFF; },
         u"[FG] Decompress(7z) Error Code : 8"},
        {"lzma size too large", CompressionMethod::Lzma, [](Bytes& b) { b[16] += 1; },
         u"[FG] Decompress(7z) Error Code : 9"},
        {"lzma huge size", CompressionMethod::Lzma, [](Bytes& b) { b[19] = 0x7F; }, nullptr},
        {"zlib huge size", CompressionMethod::Zlib, [](Bytes& b) { b[19] = 0xFF; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be emptied for each row, because the count of 2 below covers this row's decodes
        // only.
        Lines().clear();
        Bytes packed = Compressed(plain, c.method);
        c.damage(packed);
        ByteBuffer buffer;
        Fill(buffer, packed);
        EXPECT_FALSE(Decompress(buffer));
        EXPECT_TRUE(Contents(buffer) == packed);
        Bytes streamed;
        EXPECT_FALSE(StreamDecode(packed, streamed));
        // One line comes from Decompress and one from the stream decode. They must be equal, so
        // both ways report the same cause for the same damage.
        ASSERT_EQ(Lines().size(), 2u);
        if (c.line) {
            EXPECT_EQ(Lines()[0], c.line);
        }
        EXPECT_EQ(Lines()[0], Lines()[1]);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves a vast range of addresses, which does not go together with the
// RLIMIT_AS limit below. GCC announces it with this macro, Clang through __has_feature.
#define TIVOR_NO_RLIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIVOR_NO_RLIMIT 1
#endif
#endif

#ifndef TIVOR_NO_RLIMIT
// A header that claims gigabytes costs only what the payload really decodes to.
TEST_F(CompressionTest, LyingHeaderDoesNotReserveItsClaim) {
    // In this style the child starts the test program afresh and runs this test up to the
    // statement, so the memory limit applies to the child alone. The fixed seeds give it the same
    // packed data as the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Bytes plain = TextBytes(100000);
    for (CompressionMethod method : {CompressionMethod::Zlib, CompressionMethod::Lzma}) {
        Bytes packed = Compressed(plain, method);
        packed[16] = packed[17] = packed[18] = 0xFF;
        packed[19] = 0xFE; // 4 GiB - 1
        // The child may map 512 MiB, far less than the header claims, so reserving the claimed
        // size up front could not succeed. It exits with 0 only when decoding fails with a data
        // error, meaning the payload was read and found shorter than the claim; otherwise it exits
        // with 3.
        EXPECT_EXIT(
            {
                struct rlimit limit;
                limit.rlim_cur = limit.rlim_max = rlim_t(512) << 20;
                setrlimit(RLIMIT_AS, &limit);
                ByteBuffer buffer;
                buffer.Attach(packed.data(), _dword(packed.size()), true);
                bool failed = !Decompress(buffer);
                // A memory failure would log the library's out-of-memory code instead.
                bool dataError = !Lines().empty() && (Lines()[0] == u"[FG] Decompress(Zip) Error Code : -3" ||
                                                      Lines()[0] == u"[FG] Decompress(7z) Error Code : 9");
                std::exit(failed && dataError ? 0 : 3);
            },
            testing::ExitedWithCode(0), "");
    }
}
#endif

TEST_F(CompressionTest, StreamCallbacksAreCheckedAndTheirFailuresEndTheRun) {
    Bytes packed = Compressed(TextBytes(200000), CompressionMethod::Zlib);
    {
        TivorTest::AssertCapture capture;
        Reader reader{&packed};
        Writer writer;
        // Each of the four calls leaves out one argument, in the order of the parameters, and each
        // must fail and leave its own assertion text in the capture.
        EXPECT_FALSE(DecompressStream(nullptr, &reader, WriteMemory, &writer));
        EXPECT_FALSE(DecompressStream(ReadMemory, nullptr, WriteMemory, &writer));
        EXPECT_FALSE(DecompressStream(ReadMemory, &reader, nullptr, &writer));
        EXPECT_FALSE(DecompressStream(ReadMemory, &reader, WriteMemory, nullptr));
        for (const char16_t* text : {u"readfunc != _null", u"readdata != _null", u"writefunc != _null",
                                     u"writedata != _null"})
            EXPECT_TRUE(capture.Contains(std::u16string(u"Assertion Failed : ") + text + u"\r\nSource/Common/Compression.cpp:"));
    }
    Reader failing{&packed};
    // Refuses the very first read, so the run ends before there is a header to look at.
    failing.fail = true;
    Writer writer;
    EXPECT_FALSE(DecompressStream(ReadMemory, &failing, WriteMemory, &writer));
    Reader reader{&packed};
    Writer full;
    // Half of the 200000 plain bytes: the writer accepts some pieces and then refuses, so this
    // failure comes in the middle of the run.
    full.failAfter = 100000;
    EXPECT_FALSE(DecompressStream(ReadMemory, &reader, WriteMemory, &full));
    // Pieces are at most 64 KiB.
    Reader again{&packed};
    Writer pieces;
    ASSERT_TRUE(DecompressStream(ReadMemory, &again, WriteMemory, &pieces));
    // 200000 bytes in pieces of 65536 need three full ones and a rest, hence at least 4 writes.
    EXPECT_GE(pieces.calls, 4);
    // A plain stream is not in the format.
    Bytes plain = TextBytes(100);
    Bytes out;
    // This differs from Decompress, which accepts a plain buffer and leaves it as it is.
    EXPECT_FALSE(StreamDecode(plain, out));
}

class CompressionFileTest : public CompressionTest {
protected:
    void SetUp() override {
        // The base comes first here and last in TearDown, so the recorder is in place for as long
        // as the folder exists.
        CompressionTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "tivor-compress-XXXXXX").string();
        // mkdtemp writes the final name over the X's in the string itself, so the path is taken
        // from pattern only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        fs::remove_all(mFolder);
        CompressionTest::TearDown();
    }
    fs::path Write(const std::string& name, const Bytes& bytes) {
        fs::path path = mFolder / name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    static Bytes Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator, so the file is read to its end.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static String Path(const fs::path& path) {
        std::u16string wide;
        // Widens byte by byte without decoding. The cast to _byte keeps a value above 0x7F from
        // being sign-extended: 0xE9 stays 0x00E9 and does not become 0xFFE9.
        for (char c : path.string())
            wide.push_back(char16_t(_byte(c)));
        return String(wide.c_str());
    }
    // Counts what lies directly in the folder, which reveals a leftover temporary file whatever
    // its name.
    size_t Entries() const { return size_t(std::distance(fs::directory_iterator(mFolder), {})); }
    fs::path mFolder;
};

TEST_F(CompressionFileTest, CompressedFileIsReplacedByItsContent) {
    Bytes plain = TextBytes(400000);
    for (CompressionMethod method : {CompressionMethod::Zlib, CompressionMethod::Lzma}) {
        // Both rounds use the same name; opening the file for writing cuts off the content of the
        // round before.
        fs::path path = Write("loader.lod", Compressed(plain, method));
        ASSERT_TRUE(DecompressFile(Path(path)));
        EXPECT_TRUE(Read(path) == plain);
        EXPECT_EQ(Entries(), 1u); // no temporary file left
        // A second call finds a plain file and leaves it.
        EXPECT_TRUE(DecompressFile(Path(path)));
        EXPECT_TRUE(Read(path) == plain);
    }
    fs::path empty = Write("empty", HeaderFor(true, 0));
    EXPECT_TRUE(DecompressFile(Path(empty)));
    // A header with size 0 still replaces the file, leaving it in place with no content.
    EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST_F(CompressionFileTest, PlainShortAndMissingFiles) {
    Bytes shortMagic(cMagic.begin(), cMagic.end());
    // One byte short of a full header, so the file counts as plain although it starts with the
    // magic. That is a success, whereas a missing file is a failure.
    shortMagic.resize(19, 0);
    fs::path path = Write("short", shortMagic);
    EXPECT_TRUE(DecompressFile(Path(path)));
    EXPECT_TRUE(Read(path) == shortMagic);
    EXPECT_FALSE(DecompressFile(Path(mFolder / "missing")));
}

TEST_F(CompressionFileTest, FailedDecompressionLeavesTheFileUnchanged) {
    Bytes packed = Compressed(TextBytes(300000), CompressionMethod::Lzma);
    // Dropping the last 100 bytes lets decoding start well and fail late, when output may already
    // have been written. The original must survive that, so it may be replaced only after the
    // whole content has been decoded.
    packed.resize(packed.size() - 100);
    fs::path path = Write("broken.lod", packed);
    EXPECT_FALSE(DecompressFile(Path(path)));
    EXPECT_TRUE(Read(path) == packed);
    EXPECT_EQ(Entries(), 1u);
    EXPECT_FALSE(fs::exists(mFolder / "broken.lod.tmp"));
}
