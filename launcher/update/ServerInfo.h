// The server-information request (built from a template, optionally signed, with the browser's
// cookies) and the reading of its JSON answer into the main download slot.
#pragma once

#include "launcher/update/DownloadSlot.h"

namespace Tivor {

// The six strings of setInfoServer, in argument order.
struct ServerInfoSettings {
    String urlTemplate;     // empty disables the request
    String parameterName;   // looked up in the game page's address
    String altParameterName;
    String statusMember;
    String successValue;
    String signTemplate;    // empty: no signature, full answer form
};

// Answer member names given by the custom menus.
struct ServerInfoMembers {
    String userMember;          // addCustomUserMenu text1
    String userMember2;         // addCustomUserMenu text2
    String currentServerMember; // addCustomDropDownMenu text1
    String serverNameMember;    // addCustomDropDownMenu text2
    String serverAddressMember; // addCustomDropDownMenu text3
    String imMember;            // addCustomIMMenu text1
    String imFlagMember;        // addCustomIMMenu text2
};

// The cookies (HTTP-only ones included) that the browser holds for an address; empty when none.
using CookieLookup = String (*)(StringPtr address, void* context);

// The lookup a request uses when its caller gives none (start-up installs the browser's cookie
// store); null for none.
void setCookieSource(CookieLookup lookup, void* context);

// The value after "name=" (word characters) in an address, else after "altName="; empty when neither.
String parameterValue(StringPtr address, StringPtr name, StringPtr altName);
// The host of a URL template: its first non-empty "/"-separated part not starting with "http".
String templateHost(StringPtr urlTemplate);
// The request URL for a page address: placeholders "{name}" and "{sign}" filled.
String serverInfoUrl(StringPtr urlTemplate, StringPtr name, StringPtr altName, StringPtr pageAddress,
                     StringPtr signTemplate);

// Ends the slot's transfer and starts the request with purpose 3. cookies may be null.
void requestServerInfo(DownloadSlot& slot, StringPtr urlTemplate, StringPtr name, StringPtr altName,
                       StringPtr pageAddress, StringPtr signTemplate, CookieLookup cookies = nullptr,
                       void* cookieContext = nullptr);
void requestServerInfo(DownloadSlot& slot, const ServerInfoSettings& settings, StringPtr pageAddress,
                       CookieLookup cookies = nullptr, void* cookieContext = nullptr);

// The full answer: status, IM and user texts, current server and the server list.
void readServerData(DownloadSlot& slot, const ServerInfoSettings& settings, const ServerInfoMembers& members,
                    StringPtr pageAddress);
// The simple answer of a signed request: status and the IM text.
void readSimpleServerData(DownloadSlot& slot, const ServerInfoSettings& settings, const ServerInfoMembers& members);

} // namespace Tivor
