// Both server-information readers on arbitrary answers, with a page address taken from the input.
#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "launcher/update/ServerInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tivor;
    static bool quiet = [] {
        SetLoggingEnabled(false);
        return true;
    }();
    (void)quiet;

    // The first byte chooses how much of the rest is the page address.
    size_t split = size ? data[0] % 32 : 0;
    if (split + 1 > size)
        split = size ? size - 1 : 0;
    const uint8_t* body = data + (size ? 1 + split : 0);
    size_t bodySize = size ? size - 1 - split : 0;
    String page = AnsiToString(reinterpret_cast<const char*>(data + (size ? 1 : 0)), int(split));

    ServerInfoSettings settings;
    settings.parameterName = u"serverid";
    settings.altParameterName = u"sid";
    settings.statusMember = u"status";
    settings.successValue = u"0";
    ServerInfoMembers members;
    members.userMember = u"nick";
    members.userMember2 = u"level";
    members.currentServerMember = u"current";
    members.serverNameMember = u"name";
    members.serverAddressMember = u"url";
    members.imMember = u"im";
    if (size && (data[0] & 0x80))
        members.imFlagMember = u"imon";

    DownloadSlot slot;
    slot.received.Append(body, _dword(bodySize));
    readServerData(slot, settings, members, page);
    // A second answer on a filled list takes the other path.
    readServerData(slot, settings, members, page);
    readSimpleServerData(slot, settings, members);
    parameterValue(page, settings.parameterName, settings.altParameterName);
    return 0;
}
