// The committed skin is what the painter draws: a fresh run matches resources/ pixel for pixel, and
// every image has the size the launcher uses it at.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty is returned as an empty string; the fallback applies only when
// it is unset.
std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string
// instead of an error, so a caller that needs content must check the size itself.
std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Owns one decoded image. A failed load leaves `surface` null, and the accessors do not check for
// that, so tests assert on `surface` first. Pass it by reference: a copy would destroy the same
// surface twice.
struct Png {
    cairo_surface_t* surface = nullptr;
    explicit Png(const fs::path& path) {
        surface = cairo_image_surface_create_from_png(path.c_str());
        // Cairo reports a failed load through an error surface, not a null pointer, so the status
        // has to be tested and the error surface released.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    ~Png() {
        if (surface != nullptr)
            cairo_surface_destroy(surface);
    }
    int Width() const { return cairo_image_surface_get_width(surface); }
    int Height() const { return cairo_image_surface_get_height(surface); }
    uint32_t Pixel(int x, int y) const {
        // Rows are `stride` bytes apart, which can be more than width * 4. With a stride of 64,
        // pixel (3, 2) starts at byte 2 * 64 + 3 * 4 = 140.
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        uint32_t pixel;
        std::memcpy(&pixel, row + x * 4, 4);
        return pixel;
    }
};

class SkinImages : public ::testing::Test {
protected:
    // Runs the painter once for the whole suite, into a new temporary directory. The tests share
    // that output and only read it, so their order does not matter.
    static void SetUpTestSuite() {
        sResources = Env("TIVOR_RESOURCES", "resources");
        char pattern[] = "/tmp/tivor-skin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // mkdtemp replaces the X characters in place, so `pattern` holds the real directory name
        // only after the call.
        sOut = pattern;
        std::string painter = Env("TIVOR_SKIN_PAINTER", "tivor-skin-painter");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(painter.c_str(), painter.c_str(), sOut.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit ends the child without running the test process's
            // exit handlers or flushing its copied stdio buffers; the parent then sees status 127.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A painter killed by a signal has no exit code and is recorded as -1, so it cannot pass
        // for a successful run.
        sPainterStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static void TearDownTestSuite() {
        // With an error_code, remove_all reports a failed cleanup there instead of throwing.
        std::error_code ignored;
        fs::remove_all(sOut, ignored);
    }

    static std::string sResources, sOut;
    static int sPainterStatus;
};

std::string SkinImages::sResources;
std::string SkinImages::sOut;
int SkinImages::sPainterStatus = -1;

} // namespace

TEST_F(SkinImages, FreshRunMatchesTheCommittedImages) {
    ASSERT_EQ(sPainterStatus, 0);
    int compared = 0;
    // The walk follows the fresh output, so a file that exists only in the resources directory is
    // not compared.
    for (const auto& entry : fs::directory_iterator(sOut)) {
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        fs::path committed = fs::path(sResources) / name;
        ASSERT_TRUE(fs::exists(committed)) << "run scripts/paint-skin and commit the result";
        ++compared;
        // Other files must match byte for byte. PNGs are compared as decoded pixels, because the
        // same picture can be compressed into different bytes.
        if (entry.path().extension() != ".png") {
            EXPECT_TRUE(ReadAll(entry.path()) == ReadAll(committed));
            continue;
        }
        Png fresh(entry.path()), old(committed);
        ASSERT_NE(fresh.surface, nullptr);
        ASSERT_NE(old.surface, nullptr);
        // Sizes must agree before the loop below, which uses the fresh image's bounds to index
        // both images.
        ASSERT_EQ(fresh.Width(), old.Width());
        ASSERT_EQ(fresh.Height(), old.Height());
        int differing = 0;
        for (int y = 0; y < fresh.Height(); ++y)
            for (int x = 0; x < fresh.Width(); ++x)
                differing += fresh.Pixel(x, y) != old.Pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
    // Without this floor, a painter that exits with 0 but writes nothing would pass.
    EXPECT_GE(compared, 70);
}

TEST_F(SkinImages, SizesMatchTheirUse) {
    ASSERT_EQ(sPainterStatus, 0);
    struct Row {
        const char* name;
        int w, h;
    };
    // Backgrounds and frame buttons are drawn into exact rectangles; title bar pieces share a height.
    const Row rows[] = {
        {"bg.png", 1022, 610},        {"close01.png", 61, 41},        {"min02.png", 27, 40},
        {"clean03.png", 59, 17},      {"link_web01.png", 70, 16},     {"link_intro02.png", 70, 16},
        {"setboss_bg.png", 349, 164}, {"ok01.png", 70, 21},           {"bossclose02.png", 19, 19},
        {"plugin1_bg.png", 356, 238}, {"plugin2_bg.png", 356, 238},   {"dlgclose03.png", 23, 23},
        {"copybg.png", 325, 149},     {"copyclose01.png", 23, 23},    {"copypg1.png", 288, 14},
        {"copypg2.png", 288, 14},     {"bg_top_l.png", 320, 52},      {"bg_top_m.png", 16, 52},
        {"bg_top_r.png", 320, 52},    {"icon101.png", 48, 48},        {"logo.png", 136, 44},
        {"serverlist_bg.png", 260, 152}, {"message_bg.png", 320, 158}, {"cancel02.png", 70, 21},
        {"imclose01.png", 20, 20},    {"imclose02.png", 20, 20},      {"im_title_bg.png", 16, 28},
        // Title-bar menus are as high as the band between the menu margin (24) and the gold line.
        {"button_user_up.png", 22, 22}, {"button_vip_hover.png", 22, 22}, {"button_server_up.png", 98, 22},
        {"button_server_hover.png", 98, 22}, {"blur_vip.png", 48, 22}, {"blur_vip_hover.png", 48, 22},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Png image(fs::path(sResources) / row.name);
        ASSERT_NE(image.surface, nullptr);
        EXPECT_EQ(image.Width(), row.w);
        EXPECT_EQ(image.Height(), row.h);
    }
    // The logo fits left of the menu bar's left margin (150) below the title bar's top.
    Png logo(fs::path(sResources) / "logo.png");
    // At the 136 pixels required above, this is 142, leaving 8 to spare. The table loop has
    // already asserted that this file loads.
    EXPECT_LE(logo.Width() + 6, 150);
    // Three states of one button share their size.
    for (const char* stem : {"tray", "mini", "max", "restore", "gameclose", "close", "min", "ok", "clean", "cancel"}) {
        // State 01 is the reference, so "tray01.png" is measured against "tray02.png" and
        // "tray03.png".
        Png first(fs::path(sResources) / (std::string(stem) + "01.png"));
        ASSERT_NE(first.surface, nullptr) << stem;
        for (int state = 2; state <= 3; ++state) {
            Png other(fs::path(sResources) / (std::string(stem) + "0" + std::to_string(state) + ".png"));
            ASSERT_NE(other.surface, nullptr) << stem << state;
            EXPECT_EQ(other.Width(), first.Width()) << stem;
            EXPECT_EQ(other.Height(), first.Height()) << stem;
        }
    }
}

// The progress bar's pieces are composed off-screen, so they must not leave holes; the painted
// frames (styles 1 and 2) are opaque, while the layered ones have transparent corners.
TEST_F(SkinImages, OpacityFitsHowEachImageIsDrawn) {
    // Alpha is the top byte of the native-endian pixel word: 0xFF102030 >> 24 gives 0xFF.
    auto alpha = [](const Png& image, int x, int y) { return image.Pixel(x, y) >> 24; };
    for (const char* name :
         {"copypg1.png", "copypg2.png", "copybg.png", "setboss_bg.png", "serverlist_bg.png", "message_bg.png"}) {
        Png image(fs::path(sResources) / name);
        ASSERT_NE(image.surface, nullptr) << name;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                ASSERT_EQ(alpha(image, x, y), 0xFFu) << name << " at " << x << "," << y;
    }
    // Only two points are sampled: the top left corner must be fully transparent and the centre
    // fully opaque. For bg.png, the centre is (511, 305).
    for (const char* name : {"bg.png", "plugin1_bg.png", "plugin2_bg.png"}) {
        Png image(fs::path(sResources) / name);
        ASSERT_NE(image.surface, nullptr) << name;
        EXPECT_EQ(alpha(image, 0, 0), 0u) << name;
        EXPECT_EQ(alpha(image, image.Width() / 2, image.Height() / 2), 0xFFu) << name;
    }
}

TEST_F(SkinImages, LoadingPictureIsAnAnimatedGif) {
    std::string gif = ReadAll(fs::path(sResources) / "IDR_LOADING");
    // The 6-byte signature and 7-byte screen descriptor make 13 bytes, so a missing or header-only
    // file stops here, before `back()` is called.
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), '\x3B');
    // Walk the blocks: every frame has a graphic control block with an 80 ms delay, then an image.
    auto byte = [&](size_t at) { return at < gif.size() ? uint8_t(gif[at]) : uint8_t(0); };
    size_t at = 13;
    // The top flag bit announces a global colour table of 3 * 2^(n+1) bytes, n being the low three
    // bits. With n = 7 that is 768 bytes, and the blocks start at 781.
    if (byte(10) & 0x80)
        at += 3u << ((byte(10) & 7) + 1);
    // Each sub-block is a length byte plus that many bytes, and a zero length ends the chain. The
    // result is the position after that zero; in a truncated file it lies past the end, which
    // stops the walk and fails the final position check.
    auto skipSubBlocks = [&](size_t from) {
        while (from < gif.size() && byte(from) != 0)
            from += byte(from) + 1u;
        return from + 1;
    };
    int controls = 0, images = 0;
    bool looped = false;
    while (at < gif.size() && byte(at) != 0x3B) {
        if (byte(at) == 0x21) {
            uint8_t label = byte(at + 1);
            if (label == 0xF9) {
                ++controls;
                // The delay is little-endian in hundredths of a second, so 8 means 80 ms.
                EXPECT_EQ(byte(at + 4) | (byte(at + 5) << 8), 8);
            }
            if (label == 0xFF)
                looped |= gif.compare(at + 3, 11, "NETSCAPE2.0") == 0;
            at = skipSubBlocks(at + 2);
        } else {
            ASSERT_EQ(byte(at), 0x2C) << "unexpected block at " << at;
            ++images;
            EXPECT_EQ(byte(at + 5) | (byte(at + 6) << 8), 96);
            size_t next = at + 10;
            if (byte(at + 9) & 0x80)
                next += 3u << ((byte(at + 9) & 7) + 1);
            // The extra byte skipped is the LZW minimum code size, which sits between the colour
            // table and the image's sub-blocks.
            at = skipSubBlocks(next + 1);
        }
    }
    // The walk must stop on the trailer as the very last byte; an earlier stop means stray data
    // follows it.
    EXPECT_EQ(at, gif.size() - 1);
    EXPECT_EQ(controls, 24);
    EXPECT_EQ(images, 24);
    EXPECT_TRUE(looped);
}
