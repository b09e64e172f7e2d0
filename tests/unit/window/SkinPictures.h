// Pictures for skin tests, drawn with Cairo and encoded in memory (PNG, and a tiny GIF encoder for
// animations), plus a resource table that serves them by name.
#pragma once

#include "Platform/Resource.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TivorTest {

// The surface as PNG bytes; the surface is released.
inline std::vector<uint8_t> PngOf(cairo_surface_t* s) {
    std::vector<uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    return bytes;
}

// A picture filled with one 0xAARRGGBB colour (not premultiplied), optionally with a second colour
// in its right half.
inline std::vector<uint8_t> SolidPng(int width, int height, uint32_t argb, uint32_t rightHalf = 0, bool split = false) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    auto set = [&](uint32_t c) {
        cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              ((c >> 24) & 0xFF) / 255.0);
    };
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set(argb);
    cairo_paint(cr);
    if (split) {
        set(rightHalf);
        cairo_rectangle(cr, width / 2, 0, width - width / 2, height);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return PngOf(s);
}

// A grey picture whose alpha at (x, y) is alphaAt(x, y) (0 to 255).
template <class AlphaAt>
inline std::vector<uint8_t> AlphaPng(int width, int height, AlphaAt alphaAt) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t a = uint32_t(alphaAt(x, y)) & 0xFF, grey = a / 2; // premultiplied
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = (a << 24) | (grey << 16) | (grey << 8) | grey;
        }
    cairo_surface_mark_dirty(s);
    return PngOf(s);
}

// A GIF whose frames are solid colours from a 4-entry palette (index per frame).
inline std::vector<uint8_t> SolidGif(int width, int height, const uint32_t (&palette)[4], const std::vector<int>& frames) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int v) {
        g.push_back(uint8_t(v & 0xFF));
        g.push_back(uint8_t((v >> 8) & 0xFF));
    };
    word(width);
    word(height);
    g.push_back(0xF1); // global colour table, 2 bits per entry
    g.push_back(0);
    g.push_back(0);
    for (uint32_t c : palette) {
        g.push_back(uint8_t(c >> 16));
        g.push_back(uint8_t(c >> 8));
        g.push_back(uint8_t(c));
    }
    // Loop forever.
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    g.insert(g.end(), loop, loop + sizeof loop);
    for (int index : frames) {
        const uint8_t control[] = {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0}; // 100 ms, keep the frame
        g.insert(g.end(), control, control + sizeof control);
        g.push_back(0x2C);
        word(0);
        word(0);
        word(width);
        word(height);
        g.push_back(0);
        g.push_back(2); // LZW minimum code size
        // Clear code before every pixel keeps every code 3 bits wide.
        std::vector<uint8_t> data;
        uint32_t bits = 0;
        int count = 0;
        auto emit = [&](int code) {
            bits |= uint32_t(code) << count;
            count += 3;
            while (count >= 8) {
                data.push_back(uint8_t(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < width * height; ++i) {
            emit(4);
            emit(index);
        }
        emit(5);
        if (count > 0)
            data.push_back(uint8_t(bits & 0xFF));
        for (size_t at = 0; at < data.size(); at += 255) {
            size_t n = std::min<size_t>(255, data.size() - at);
            g.push_back(uint8_t(n));
            g.insert(g.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        g.push_back(0);
    }
    g.push_back(0x3B);
    return g;
}

// Serves named blobs through the engine's resource lookup. Register once per process.
class PictureResources {
public:
    void Add(const std::u16string& name, std::vector<uint8_t> bytes) {
        mNames.push_back(std::make_unique<std::u16string>(name));
        mBlobs.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
    }
    void Register() {
        for (size_t i = 0; i < mNames.size(); ++i)
            mEntries.push_back(Tivor::ResourceEntry{mNames[i]->c_str(), mBlobs[i]->data(), Tivor::_dword(mBlobs[i]->size())});
        mTable.entries = mEntries.data();
        mTable.number = Tivor::_dword(mEntries.size());
        mTable.next = nullptr;
        Tivor::RegisterResourceTable(&mTable);
    }

private:
    std::vector<std::unique_ptr<std::u16string>> mNames;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mBlobs;
    std::vector<Tivor::ResourceEntry> mEntries;
    Tivor::ResourceTable mTable{};
};

} // namespace TivorTest
