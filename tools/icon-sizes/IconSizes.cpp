// icon-sizes IN OUTDIR NAME: the program icon at every size the hicolor theme lists for
// applications, OUTDIR/<n>x<n>/apps/NAME.png. A picture that is not square is scaled to fit and
// centred on a transparent square, so that no size folder holds a picture of another size.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Each number is used both as the pixel size and as the folder name, so a size added here needs no
// other change.
const int cSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Creates each missing folder along the path, parents first: "a/b" makes "a" and then "a/b".
// Starting at 1 skips the empty part before a leading slash.
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        // A failed mkdir is accepted when the path is already a folder, which is the normal case
        // on a second run.
        if (::mkdir(part.c_str(), 0755) != 0) {
            struct stat info;
            if (::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return false;
        }
    }
    return true;
}

// Returns a new picture that the caller must unref, or null if an allocation fails. 100 x 50 at
// size 16 scales by 0.16 to 16 x 8 and lands at (0, 4).
GdkPixbuf* Square(GdkPixbuf* picture, int size) {
    int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
    double scale = double(size) / (width > height ? width : height);
    int w = int(width * scale + 0.5), h = int(height * scale + 0.5);
    // A very thin picture can round to nothing: 600 x 10 at size 16 gives a height of 0, which
    // cannot be scaled to.
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, w, h, GDK_INTERP_HYPER);
    GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    if (scaled == nullptr || square == nullptr) {
        if (scaled != nullptr)
            g_object_unref(scaled);
        if (square != nullptr)
            g_object_unref(square);
        return nullptr;
    }
    // A new pixbuf's pixels are uninitialised, so the margins must be cleared to transparent
    // first.
    gdk_pixbuf_fill(square, 0);
    GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0);
    g_object_unref(scaled);
    gdk_pixbuf_copy_area(withAlpha, 0, 0, w, h, square, (size - w) / 2, (size - h) / 2);
    g_object_unref(withAlpha);
    return square;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon-sizes IN OUTDIR NAME\n");
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(argv[1], &error);
    if (picture == nullptr) {
        std::fprintf(stderr, "icon-sizes: cannot read %s: %s\n", argv[1], error != nullptr ? error->message : "?");
        return 1;
    }
    int status = 0;
    for (int size : cSizes) {
        std::string folder = std::string(argv[2]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        GdkPixbuf* square = Square(picture, size);
        std::string file = folder + "/" + argv[3] + ".png";
        // A failed size sets the exit status, but the remaining sizes are still tried.
        if (square == nullptr || !MakeFolders(folder) || !gdk_pixbuf_save(square, file.c_str(), "png", nullptr, nullptr)) {
            std::fprintf(stderr, "icon-sizes: cannot write %s\n", file.c_str());
            status = 1;
        }
        if (square != nullptr)
            g_object_unref(square);
    }
    g_object_unref(picture);
    return status;
}
