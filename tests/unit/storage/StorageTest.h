// Shared helpers of the storage tests: a scratch folder, captured log lines, raw file access.
#pragma once

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Storage/DataArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace StorageTest {

using Bytes = std::vector<uint8_t>;

// Gives the storage tests a scratch folder that lives as long as its TempDir, byte-level file
// access, and short wrappers around an open archive. A test can write an entry with Put, read it
// back with ReadEntry, or edit the file itself through ReadBytes, PutWord and WriteBytes. Pattern
// supplies repeatable content to compare against, and LogCapture collects what the engine logs
// while it is alive.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/tivor-storage-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "/tmp";
    }
    ~TempDir() {
        // The error_code overload reports a failure through its argument instead of throwing out
        // of the destructor.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    Tivor::String Wide(const std::string& name) const { return Tivor::Utf8ToString(File(name).c_str()); }
};

inline Tivor::String W(const std::string& text) { return Tivor::Utf8ToString(text.c_str()); }
inline std::string N(Tivor::StringPtr text) { return Tivor::StringToUtf8(text); }

inline Bytes ReadBytes(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads low byte first, so 78 56 34 12 gives 0x12345678. There is no bounds check: at + 3 must lie
// inside the vector.
inline uint32_t Word(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
           (uint32_t(bytes[at + 3]) << 24);
}

inline void PutWord(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// Deterministic content of a given length, different for each seed.
inline Bytes Pattern(uint32_t seed, size_t length) {
    Bytes bytes(length);
    // The odd multiplier maps different seeds to different starting states, and the addend starts
    // seed 0 at 12345 instead of 0, a state the shifts below could never leave.
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = uint8_t(x);
    }
    return bytes;
}

// Records log lines (both channels share one sink, so failure lines come once).
struct LogCapture {
    std::vector<std::string> lines;
    static void Sink(const char16_t* text, void* context, Tivor::_dword lineEnd) {
        // Text that arrives without a line end is dropped, not joined to the next line.
        if (lineEnd != 0)
            static_cast<LogCapture*>(context)->lines.push_back(Tivor::StringToUtf8(text));
    }
    // The sinks keep a pointer to this object, so it must stay at the same address until the
    // destructor unregisters it.
    LogCapture() { Tivor::SetLogSinks(Sink, this, Sink, this); }
    ~LogCapture() { Tivor::SetLogSinks(nullptr, nullptr, nullptr, nullptr); }
    bool Has(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Counts matching lines, not matches: a line holding the text twice adds one.
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
};

// Failures come back as two-byte markers, DE AD when no stream opens and BA D0 when reading fails,
// so a failed comparison shows which step went wrong.
inline Bytes ReadEntry(Tivor::IDataArchive& archive, const std::string& name, bool decompress = false) {
    Tivor::IDataStream* stream = archive.OpenStream(W(name));
    if (stream == nullptr)
        return Bytes{0xDE, 0xAD};
    Tivor::ByteBuffer buffer;
    bool ok = stream->ReadAll(buffer, decompress);
    // Released before the result is checked, so the failure path does not leak the stream.
    Tivor::ReleaseStream(stream);
    if (!ok)
        return Bytes{0xBA, 0xD0};
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

inline bool Put(Tivor::IDataArchive& archive, const std::string& name, const Bytes& data,
                Tivor::Stamp stamp = Tivor::Stamp()) {
    return archive.WriteEntry(W(name), data.data(), Tivor::_dword(data.size()), stamp);
}

inline std::vector<std::string> Names(Tivor::IDataArchive& archive) {
    std::vector<std::string> names;
    // A lambda without captures can be passed as a plain function pointer, so the vector travels
    // through the argument pointer.
    archive.Enumerate(
        [](Tivor::StringPtr name, void* argument, void*) {
            static_cast<std::vector<std::string>*>(argument)->push_back(Tivor::StringToUtf8(name));
        },
        &names, nullptr);
    return names;
}

} // namespace StorageTest
