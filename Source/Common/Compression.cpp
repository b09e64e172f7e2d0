#include "Common/Compression.h"

#include "Common/Log.h"

#include <lzma.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace Tivor {

namespace {

const _byte cMagic[8] = {0xF7, 0xF4, 0xE4, 0xC8, 0xCA, 0xD7, 0xD5, 0xC2};
const _byte cZlibMark[8] = {0xD4, 0xD4, 0xC2, 0xC3, 0xE1, 0xCE, 0xCB, 0xC2};
// lc 3, lp 0, pb 2, dictionary 16 MiB.
const _byte cLzmaProperties[5] = {0x5D, 0x00, 0x00, 0x00, 0x01};
constexpr _dword cLzmaDictionary = 0x1000000;
constexpr _dword cPiece = 64 * 1024;
constexpr _dword cMaxBlock = 0x7FFFFFFE;
// Bounds the decoder's window whatever a header claims; the engine itself writes 16 MiB.
constexpr _dword cMaxLzmaDictionary = 256u << 20;
// A callback failed: not a library result, so nothing is logged.
constexpr int cCallbackFailed = INT_MIN;

struct Header {
    bool lzma = false;
    _byte properties[5] = {};
    _dword size = 0;
};

Header ReadHeader(const _byte* bytes) {
    Header header;
    header.lzma = bytes[15] == 0;
    std::memcpy(header.properties, bytes + 8, 5);
    header.size = _dword(bytes[16]) | (_dword(bytes[17]) << 8) | (_dword(bytes[18]) << 16) | (_dword(bytes[19]) << 24);
    return header;
}

void WriteHeader(_byte* bytes, CompressionMethod method, _dword size) {
    std::memcpy(bytes, cMagic, 8);
    if (method == CompressionMethod::Zlib) {
        std::memcpy(bytes + 8, cZlibMark, 8);
    } else {
        std::memcpy(bytes + 8, cLzmaProperties, 5);
        std::memset(bytes + 13, 0, 3);
    }
    for (int i = 0; i < 4; ++i)
        bytes[16 + i] = _byte(size >> (8 * i));
}

void ReportError(bool decompress, bool lzma, int code) {
    if (code == cCallbackFailed)
        return;
    if (decompress)
        LogFailure(lzma ? u"[FG] Decompress(7z) Error Code : %d" : u"[FG] Decompress(Zip) Error Code : %d", code);
    else
        LogFailure(lzma ? u"[FG] Compress(7z) Error Code : %d" : u"[FG] Compress(Zip) Error Code : %d", code);
}

// One decoder over either method. Step consumes input and fills output; it returns 0 or the
// library's error code, and sets finished when the stream says it has ended.
class Decoder {
public:
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (mZlibReady)
            inflateEnd(&mZlib);
        if (mLzmaReady)
            lzma_end(&mLzma);
    }

    int Start(const Header& header) {
        mIsLzma = header.lzma;
        if (!mIsLzma) {
            std::memset(&mZlib, 0, sizeof(mZlib));
            int result = inflateInit(&mZlib);
            mZlibReady = result == Z_OK;
            return result;
        }
        _dword packed = header.properties[0];
        if (packed >= 9 * 5 * 5)
            return LZMA_OPTIONS_ERROR;
        lzma_options_lzma options;
        std::memset(&options, 0, sizeof(options));
        options.lc = packed % 9;
        options.lp = (packed / 9) % 5;
        options.pb = packed / 45;
        _dword dictionary = _dword(header.properties[1]) | (_dword(header.properties[2]) << 8) |
                            (_dword(header.properties[3]) << 16) | (_dword(header.properties[4]) << 24);
        // No match reaches further back than the data is long, so a smaller window decodes the
        // same stream; a lying header cannot make us reserve gigabytes up front.
        if (dictionary > header.size)
            dictionary = header.size;
        if (dictionary > cMaxLzmaDictionary)
            dictionary = cMaxLzmaDictionary;
        if (dictionary < LZMA_DICT_SIZE_MIN)
            dictionary = LZMA_DICT_SIZE_MIN;
        options.dict_size = dictionary;
        lzma_filter filters[2];
#ifdef LZMA_FILTER_LZMA1EXT
        // The decoder learns the size, so it never runs past it; an end marker may follow or not.
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(options, header.size);
#else
        filters[0].id = LZMA_FILTER_LZMA1;
#endif
        filters[0].options = &options;
        filters[1].id = LZMA_VLI_UNKNOWN;
        filters[1].options = _null;
        mLzma = LZMA_STREAM_INIT;
        lzma_ret result = lzma_raw_decoder(&mLzma, filters);
        mLzmaReady = result == LZMA_OK;
        return result == LZMA_OK ? 0 : int(result);
    }

    int Step(const _byte*& in, size_t& inLeft, _byte*& out, size_t& outLeft, bool inputEnded, bool& finished) {
        finished = false;
        if (!mIsLzma) {
            mZlib.next_in = const_cast<Bytef*>(in);
            mZlib.avail_in = uInt(inLeft > UINT_MAX ? UINT_MAX : inLeft);
            mZlib.next_out = out;
            mZlib.avail_out = uInt(outLeft > UINT_MAX ? UINT_MAX : outLeft);
            uInt inGiven = mZlib.avail_in, outGiven = mZlib.avail_out;
            int result = inflate(&mZlib, Z_NO_FLUSH);
            in += inGiven - mZlib.avail_in;
            inLeft -= inGiven - mZlib.avail_in;
            out += outGiven - mZlib.avail_out;
            outLeft -= outGiven - mZlib.avail_out;
            if (result == Z_STREAM_END)
                finished = true;
            if (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR)
                return 0;
            return result == Z_NEED_DICT ? Z_DATA_ERROR : result;
        }
        mLzma.next_in = in;
        mLzma.avail_in = inLeft;
        mLzma.next_out = out;
        mLzma.avail_out = outLeft;
        lzma_ret result = lzma_code(&mLzma, inputEnded ? LZMA_FINISH : LZMA_RUN);
        in = mLzma.next_in;
        inLeft = mLzma.avail_in;
        out = mLzma.next_out;
        outLeft = mLzma.avail_out;
        if (result == LZMA_STREAM_END)
            finished = true;
        if (result == LZMA_STREAM_END || result == LZMA_OK || result == LZMA_BUF_ERROR)
            return 0;
        return int(result);
    }

    bool IsLzma() const { return mIsLzma; }
    // LZMA data is complete once the header's size is decoded.
    bool EndsAtSize() const { return mIsLzma; }
    int TruncatedCode() const { return mIsLzma ? LZMA_BUF_ERROR : Z_DATA_ERROR; }
    int TooShortCode() const { return mIsLzma ? LZMA_DATA_ERROR : Z_DATA_ERROR; }
    int TooLongCode() const { return mIsLzma ? LZMA_DATA_ERROR : Z_BUF_ERROR; }

private:
    bool mIsLzma = false;
    bool mZlibReady = false;
    bool mLzmaReady = false;
    z_stream mZlib;
    lzma_stream mLzma = LZMA_STREAM_INIT;
};

// Where compressed bytes come from: Next hands out the next chunk, a chunk of 0 bytes ends input.
class Source {
public:
    virtual ~Source() = default;
    virtual bool Next(const _byte*& data, size_t& count) = 0;
};

// Where decoded bytes go: Space offers room, Commit takes what was written into it.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Space(_byte*& data, size_t& room) = 0;
    virtual bool Commit(size_t count) = 0;
};

class MemorySource : public Source {
public:
    MemorySource(const _byte* data, size_t count) : mData(data), mCount(count) {}
    bool Next(const _byte*& data, size_t& count) override {
        data = mData;
        count = mCount;
        mCount = 0;
        return true;
    }

private:
    const _byte* mData;
    size_t mCount;
};

class CallbackSource : public Source {
public:
    CallbackSource(StreamFunction function, void* context) : mFunction(function), mContext(context) {}
    bool Valid() const { return mPiece != _null; }
    bool Next(const _byte*& data, size_t& count) override {
        _dword bytes = cPiece;
        if (!mFunction(mContext, mPiece.get(), &bytes))
            return false;
        if (bytes > cPiece)
            return false;
        data = mPiece.get();
        count = bytes;
        return true;
    }

private:
    StreamFunction mFunction;
    void* mContext;
    std::unique_ptr<_byte[]> mPiece{new (std::nothrow) _byte[cPiece]};
};

// Grows with the data actually decoded, so a header that claims more than the payload holds
// costs no more memory than the payload really yields.
class MemorySink : public Sink {
public:
    // maxRatio: the most one payload byte can expand to; 0 when the method has no useful bound.
    MemorySink(_dword size, size_t payload, _qword maxRatio) : mSize(size) {
        _qword guess = maxRatio ? _qword(payload) * maxRatio + 1024 : _qword(payload) * 4;
        if (guess < 1024 * 1024)
            guess = 1024 * 1024;
        mFirst = _dword(guess < size ? guess : size);
    }
    bool Space(_byte*& data, size_t& room) override {
        if (mUsed == mBuffer.Size()) {
            _qword grown = mBuffer.Size() ? _qword(mBuffer.Size()) * 2 : mFirst;
            if (grown > mSize)
                grown = mSize;
            if (grown <= mUsed || !mBuffer.Resize(_dword(grown)))
                return false;
        }
        data = mBuffer.Data() + mUsed;
        room = mBuffer.Size() - mUsed;
        return true;
    }
    bool Commit(size_t count) override {
        mUsed += _dword(count);
        return true;
    }
    ByteBuffer& Buffer() { return mBuffer; }

private:
    _dword mSize;
    _dword mFirst = 0;
    _dword mUsed = 0;
    ByteBuffer mBuffer;
};

class CallbackSink : public Sink {
public:
    CallbackSink(StreamFunction function, void* context) : mFunction(function), mContext(context) {}
    bool Valid() const { return mPiece != _null; }
    bool Space(_byte*& data, size_t& room) override {
        data = mPiece.get();
        room = cPiece;
        return true;
    }
    bool Commit(size_t count) override {
        _dword bytes = _dword(count);
        return mFunction(mContext, mPiece.get(), &bytes);
    }

private:
    StreamFunction mFunction;
    void* mContext;
    std::unique_ptr<_byte[]> mPiece{new (std::nothrow) _byte[cPiece]};
};

// Decodes exactly size bytes from the source into the sink; 0 or an error code.
int Decode(Decoder& decoder, Source& source, Sink& sink, _dword size) {
    const _byte* in = _null;
    size_t inLeft = 0;
    bool inputEnded = false;
    _qword total = 0;
    int idle = 0;
    for (;;) {
        if (inLeft == 0 && !inputEnded) {
            if (!source.Next(in, inLeft))
                return cCallbackFailed;
            inputEnded = inLeft == 0;
        }
        _byte probe = 0;
        _byte* out;
        size_t room;
        if (total < size) {
            if (!sink.Space(out, room))
                return decoder.IsLzma() ? int(LZMA_MEM_ERROR) : Z_MEM_ERROR;
            if (room > size - total)
                room = size_t(size - total);
        } else {
            // The size is reached: one spare byte shows whether the stream holds more.
            out = &probe;
            room = 1;
        }
        const size_t inBefore = inLeft, roomBefore = room;
        bool finished = false;
        int result = decoder.Step(in, inLeft, out, room, inputEnded, finished);
        size_t produced = roomBefore - room;
        if (produced) {
            if (total >= size)
                return decoder.TooLongCode();
            total += produced;
            if (!sink.Commit(produced))
                return cCallbackFailed;
        }
        // LZMA data ends with its size, as the LZMA SDK's one-call decoder sees it: what follows
        // (an end marker or not) no longer matters.
        if (decoder.EndsAtSize() && total == size)
            return 0;
        if (result != 0)
            return result;
        if (finished)
            return total == size ? 0 : decoder.TooShortCode();
        if (produced == 0 && inLeft == inBefore) {
            // No progress: the input has ended before the data did.
            if (++idle > 2)
                return decoder.TruncatedCode();
        } else {
            idle = 0;
        }
    }
}

bool CompressBlock(const _byte* data, _dword size, CompressionMethod method, _byte* out, size_t room,
                   size_t& written, int& code) {
    if (method == CompressionMethod::Zlib) {
        uLongf length = uLongf(room);
        code = compress(out, &length, data, uLong(size));
        written = length;
        return code == Z_OK;
    }
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9)) {
        code = LZMA_OPTIONS_ERROR;
        return false;
    }
    // The header always announces 16 MiB; a window no larger than the data finds the same matches
    // and spares the match finder's tables for small inputs.
    _dword dictionary = cLzmaDictionary;
    while (dictionary / 2 >= size && dictionary / 2 >= LZMA_DICT_SIZE_MIN)
        dictionary /= 2;
    options.dict_size = dictionary;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.nice_len = 32;
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = &options;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = _null;
    size_t position = 0;
    lzma_ret result = lzma_raw_buffer_encode(filters, _null, data, size, out, &position, room);
    code = result == LZMA_OK ? 0 : int(result);
    written = position;
    return result == LZMA_OK;
}

} // namespace

bool IsCompressed(const void* bytes, _dword length) {
    return bytes != _null && length >= cCompressedHeaderSize && std::memcmp(bytes, cMagic, 8) == 0;
}

_dword UnpackedSize(const void* bytes, _dword length) {
    return IsCompressed(bytes, length) ? ReadHeader(static_cast<const _byte*>(bytes)).size : length;
}

bool Compress(ByteBuffer& buffer, CompressionMethod method) {
    if (IsCompressed(buffer.Data(), buffer.Size()))
        return true;
    const _dword size = buffer.Size();
    const _qword room = _qword(size) + size / 3 + 128;
    if (room + cCompressedHeaderSize > cMaxBlock)
        return false;
    ByteBuffer block;
    if (!block.Allocate(_dword(room + cCompressedHeaderSize)))
        return false;
    static const _byte cNothing[1] = {0};
    const _byte* data = size ? buffer.Data() : cNothing;
    size_t written = 0;
    int code = 0;
    bool lzma = method == CompressionMethod::Lzma;
    if (!CompressBlock(data, size, method, block.Data() + cCompressedHeaderSize, size_t(room), written, code)) {
        ReportError(false, lzma, code);
        return false;
    }
    WriteHeader(block.Data(), method, size);
    if (!block.Resize(_dword(cCompressedHeaderSize + written)))
        return false;
    buffer = std::move(block);
    return true;
}

bool Decompress(ByteBuffer& buffer) {
    if (!IsCompressed(buffer.Data(), buffer.Size()))
        return true;
    Header header = ReadHeader(buffer.Data());
    if (header.size == 0) {
        buffer.Reset();
        return true;
    }
    Decoder decoder;
    int result = decoder.Start(header);
    if (result == 0) {
        size_t payload = buffer.Size() - cCompressedHeaderSize;
        MemorySource source(buffer.Data() + cCompressedHeaderSize, payload);
        // Deflate cannot expand a byte to more than 1032; LZMA's bound is too loose to be useful.
        MemorySink sink(header.size, payload, header.lzma ? 0 : 1032);
        result = Decode(decoder, source, sink, header.size);
        if (result == 0) {
            buffer = std::move(sink.Buffer());
            return true;
        }
    }
    ReportError(true, header.lzma, result);
    return false;
}

bool DecompressStream(StreamFunction readfunc, void* readdata, StreamFunction writefunc, void* writedata) {
    if (!TIVOR_CHECK(readfunc != _null) || !TIVOR_CHECK(readdata != _null) || !TIVOR_CHECK(writefunc != _null) ||
        !TIVOR_CHECK(writedata != _null))
        return false;
    // The 20-byte header may arrive in several reads.
    _byte bytes[cCompressedHeaderSize];
    if (!ReadFully(readfunc, readdata, bytes, cCompressedHeaderSize) || !IsCompressed(bytes, cCompressedHeaderSize))
        return false;
    Header header = ReadHeader(bytes);
    if (header.size == 0)
        return true;
    CallbackSource source(readfunc, readdata);
    CallbackSink sink(writefunc, writedata);
    if (!source.Valid() || !sink.Valid())
        return false;
    Decoder decoder;
    int result = decoder.Start(header);
    if (result == 0)
        result = Decode(decoder, source, sink, header.size);
    if (result == 0)
        return true;
    ReportError(true, header.lzma, result);
    return false;
}

} // namespace Tivor
