#include "Platform/DesktopIcon.h"

#include "Common/ByteBuffer.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Platform/Resource.h"
#include "Platform/SystemInfo.h"

namespace Tivor {

namespace {

_dword BigEndian(const _byte* at) {
    return (_dword(at[0]) << 24) | (_dword(at[1]) << 16) | (_dword(at[2]) << 8) | _dword(at[3]);
}

// The width and height of a PNG image from its header chunk; false when it is no PNG.
bool PngSize(const ByteBuffer& image, _dword& width, _dword& height) {
    static const _byte cSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const _byte* data = image.Data();
    if (image.Size() < 24)
        return false;
    for (int i = 0; i < 8; ++i)
        if (data[i] != cSignature[i])
            return false;
    if (data[12] != 'I' || data[13] != 'H' || data[14] != 'D' || data[15] != 'R')
        return false;
    width = BigEndian(data + 16);
    height = BigEndian(data + 20);
    return width > 0 && height > 0;
}

} // namespace

String InstallShortcutIcon(StringPtr name, int iconResource) {
    ByteBuffer image;
    _dword width = 0, height = 0;
    if (name.IsEmpty() || !LoadResourceData(Format(u"icon%d.png", iconResource), image) ||
        !PngSize(image, width, height))
        return String();
    // The user's part of the icon theme that every desktop falls back to.
    String folder = JoinPath(LocalAppDataFolder(), Format(u"icons/hicolor/%ux%u/apps", width, height));
    if (!CreateDirectory(folder) || !SaveFile(JoinPath(folder, String(name) + u".png"), image))
        return String();
    return String(name);
}

} // namespace Tivor
