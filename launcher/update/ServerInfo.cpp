/*
 * Builds the address of a server-information request, runs it on the main slot and turns the JSON
 * answer into the slot's texts and server list. serverInfoUrl fills the template from the game
 * page's address, and requestServerInfo adds the cookies and starts the transfer into
 * slot.received. Both readers work on that same buffer, so they belong after the transfer has
 * ended and before the next request empties it. When the status is not the success value they
 * store it and leave every other field as it was. serverNames and serverAddresses are parallel
 * arrays that stay filled from one answer to the next.
 */
#include "launcher/update/ServerInfo.h"

#include "Common/Digest.h"
#include "Common/Json.h"
#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"
#include "Platform/Http.h"
#include "Platform/Pattern.h"
#include "Platform/Thread.h"
#include "launcher/update/TransferLimits.h"

#include <string>

namespace Tivor {

namespace {

// A member's value; an unnamed member reads as empty too.
JsonNode* member(const JsonNode* object, StringPtr name) {
    if (name.IsEmpty())
        return nullptr;
    return JsonTree::Member(object, StringToUtf8(name).c_str());
}

String plain(const JsonNode* object, StringPtr name) { return JsonPlainText(member(object, name)); }
String decoded(const JsonNode* object, StringPtr name) { return JsonDecodedText(member(object, name)); }

// The body up to its first zero byte.
std::string bodyText(const ByteBuffer& body) {
    std::string text(reinterpret_cast<const char*>(body.Data()), body.Size());
    size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

String replaced(StringPtr text, StringPtr from, StringPtr to) {
    String result(text);
    // An empty search text leaves the result unchanged; serverInfoUrl relies on this when it has
    // no parameter name and therefore an empty placeholder.
    if (!from.IsEmpty())
        result.Replace(from, to);
    return result;
}

// The same server as the page: both addresses carry the same, non-empty parameter value.
bool sameServer(StringPtr address, StringPtr pageValue, const ServerInfoSettings& settings) {
    // parameterValue gives an empty text for a missing parameter, so without the first test a page
    // without one would match every address that lacks it too.
    return !pageValue.IsEmpty() &&
           parameterValue(address, settings.parameterName, settings.altParameterName).Equals(pageValue);
}

} // namespace

// altName counts only when name is empty or is not followed by "=" and a word character in the
// address.
String parameterValue(StringPtr address, StringPtr name, StringPtr altName) {
    for (StringPtr key : {name, altName}) {
        if (key.IsEmpty())
            continue;
        int start = -1, end = -1;
        if (FindPattern(Format(u"%ls=\\w+", key.Str()), address, start, end)) {
            // The match covers the key, the "=" and the value, so the key's length plus 1 is
            // skipped. In "a?sid=s12&x" the key "sid" gives start 2 and end 9; from becomes 6 and
            // the 3 characters "s12" are returned.
            _dword from = _dword(start) + Text::Length(key) + 1;
            if (_dword(end) > from)
                return String(address.Str() + from, int(_dword(end) - from));
        }
    }
    return String();
}

String templateHost(StringPtr urlTemplate) {
    String text(urlTemplate);
    _dword from = 0;
    while (from <= text.Length()) {
        int slash = Text::Search(text.Str() + from, u'/', true);
        _dword to = slash < 0 ? text.Length() : from + _dword(slash);
        String part = text.SubString(from, int(to - from));
        if (!part.IsEmpty() && !part.StartsWith(u"http"))
            return part;
        if (slash < 0)
            break;
        from = to + 1;
    }
    return String();
}

String serverInfoUrl(StringPtr urlTemplate, StringPtr name, StringPtr altName, StringPtr pageAddress,
                     StringPtr signTemplate) {
    String url(urlTemplate);
    String value;
    String placeholder;
    if (!name.IsEmpty()) {
        value = parameterValue(pageAddress, name, altName);
        // Signed requests name the server with a leading "S"; a missing value stays empty.
        if (!signTemplate.IsEmpty() && !value.IsEmpty() && !value.StartsWith(u'S'))
            value = String(u"S") + value;
        // Placeholder and value are declared outside this block because the sign template is
        // filled with the same pair below. A page value of 12 in a signed request thus becomes S12
        // both in the URL and in the text that is digested.
        placeholder = Format(u"{%ls}", name.Str());
        url = replaced(url, placeholder, value);
    }
    if (!signTemplate.IsEmpty()) {
        // The digest covers the UTF-8 form of the filled sign template, not the URL. A change to
        // the value has to happen before this point, or the URL and its signature would name
        // different servers.
        String sign = replaced(signTemplate, placeholder, value);
        char bytes[1024];
        _dword length = WideToUtf8(sign.Str(), -1, bytes, sizeof bytes);
        url = replaced(url, u"{sign}", Md5Text(Md5Digest(bytes, length)));
    }
    return url;
}

namespace {

// The lookup and its context form a pair: setCookieSource replaces both, and a request that falls
// back on them takes both.
CookieLookup gCookieSource = nullptr;
void* gCookieSourceContext = nullptr;

} // namespace

void setCookieSource(CookieLookup lookup, void* context) {
    gCookieSource = lookup;
    gCookieSourceContext = context;
}

void requestServerInfo(DownloadSlot& slot, StringPtr urlTemplate, StringPtr name, StringPtr altName,
                       StringPtr pageAddress, StringPtr signTemplate, CookieLookup cookies, void* cookieContext) {
    // An empty template returns before the slot is touched, so a transfer already running there
    // goes on.
    if (urlTemplate.IsEmpty())
        return;
    if (cookies == nullptr) {
        cookies = gCookieSource;
        cookieContext = gCookieSourceContext;
    }
    // The old transfer has to end first: it may still be writing to the progress and the buffer
    // that are reset next.
    endTransfer(slot);
    AtomicExchange(&slot.progress, 0.0f);
    slot.stall.Reset();
    slot.received.Reset();
    slot.purpose = cPurposeServerInfo;

    // The cookie text itself never reaches the log.
    String cookie;
    if (cookies != nullptr) {
        cookie = cookies(Format(u"http://%ls", templateHost(urlTemplate).Str()), cookieContext);
        if (!cookie.IsEmpty())
            LogTrace(u"[MC] Got cookies for %ls", urlTemplate.Str());
    }

    String url = serverInfoUrl(urlTemplate, name, altName, pageAddress, signTemplate);
    LogTrace(u"[MC] Start download server info from %ls", url.Str());
    // The transfer works with the addresses of the slot's buffer and progress, so the slot must
    // stay in place until endTransfer. An answer may hold at most 256 * 1024 = 262144 bytes.
    slot.transfer = DownloadToMemory(url, &slot.received, 0, &slot.progress, 0, -1, nullptr, cookie, cTextAnswerLimit);
}

void requestServerInfo(DownloadSlot& slot, const ServerInfoSettings& settings, StringPtr pageAddress,
                       CookieLookup cookies, void* cookieContext) {
    requestServerInfo(slot, settings.urlTemplate, settings.parameterName, settings.altParameterName, pageAddress,
                      settings.signTemplate, cookies, cookieContext);
}

void readServerData(DownloadSlot& slot, const ServerInfoSettings& settings, const ServerInfoMembers& members,
                    StringPtr pageAddress) {
    std::string body = bodyText(slot.received);
    LogTrace(u"[MC] Server data: %ls", Utf8ToString(body.c_str(), int(body.size())).Str());

    JsonTree tree;
    tree.Parse(body.data(), _dword(body.size()));
    const JsonNode* root = tree.Root();

    slot.status = plain(root, settings.statusMember);
    if (!slot.status.Equals(settings.successValue))
        return;

    const JsonNode* object = root;
    // With a flag member configured, the flag and the texts are read from the root object. Without
    // one the flag counts as "1" and the texts come from the "data" object, or from the root if
    // there is no "data".
    if (!members.imFlagMember.IsEmpty()) {
        slot.imFlag = plain(root, members.imFlagMember);
    } else {
        if (JsonNode* data = JsonTree::Member(root, "data"))
            object = data;
        slot.imFlag = u"1";
    }
    slot.imText = plain(object, members.imMember);
    slot.userText = decoded(object, members.userMember);
    // A current server that is already known wins over the answer's; the address comparisons
    // further down can still replace it.
    if (slot.currentServer.IsEmpty())
        slot.currentServer = decoded(object, members.currentServerMember);
    slot.userText2 = plain(object, members.userMember2);

    String pageValue = parameterValue(pageAddress, settings.parameterName, settings.altParameterName);
    // The slot is captured by reference, so the check also sees names appended after this point.
    auto listHolds = [&slot](StringPtr name) {
        for (const String& entry : slot.serverNames)
            if (entry.Equals(name))
                return true;
        return false;
    };

    // Only the first successful answer fills the list. Later ones keep it and merely choose the
    // current server again.
    bool filledBefore = slot.serverNames.Number() > 0;
    if (!filledBefore) {
        // The list is cut out of the raw text, from the first "[" in the body to the next "]", and
        // not taken from the parsed tree.
        size_t open = body.find('[');
        size_t close = open == std::string::npos ? std::string::npos : body.find(']', open + 1);
        if (close != std::string::npos) {
            std::string list = body.substr(open + 1, close - open - 1);
            size_t from = 0;
            bool first = true;
            while (from <= list.size()) {
                // Entries are split at ",{" and the lost brace is put back on each one after the
                // first. For {"n":"A"},{"n":"B"} the first piece is {"n":"A"}; from then skips two
                // characters, and "{" plus the rest gives {"n":"B"}.
                size_t cut = list.find(",{", from);
                std::string entry = (first ? "" : "{") + list.substr(from, cut == std::string::npos ? std::string::npos
                                                                                                 : cut - from);
                first = false;
                JsonTree item;
                if (item.Parse(entry.data(), _dword(entry.size())) == JsonOk) {
                    String name = decoded(item.Root(), members.serverNameMember);
                    String address = plain(item.Root(), members.serverAddressMember);
                    // Name and address are appended together or not at all, which keeps the
                    // indexes of the two arrays equal.
                    if (!name.IsEmpty() && !address.IsEmpty()) {
                        slot.serverNames.Append(name);
                        slot.serverAddresses.Append(address);
                        // The page's own address decides over the name in the answer; if several
                        // entries match, the last one stays.
                        if (sameServer(address, pageValue, settings))
                            slot.currentServer = name;
                    }
                }
                if (cut == std::string::npos)
                    break;
                from = cut + 2;
            }
            if (listHolds(slot.currentServer))
                return;
        }
    }

    // A current server that the list lacks is added with the page's address, so a menu built from
    // the arrays can show it.
    if (!slot.currentServer.IsEmpty() && !listHolds(slot.currentServer)) {
        slot.serverNames.Append(slot.currentServer);
        slot.serverAddresses.Append(String(pageAddress));
    }

    // The page may have moved to another server since the list was filled, so its parameter value
    // is looked up in the stored addresses; here the first match wins.
    if (filledBefore) {
        for (_dword i = 0; i < slot.serverAddresses.Number(); ++i) {
            if (sameServer(slot.serverAddresses[i], pageValue, settings)) {
                slot.currentServer = slot.serverNames[i];
                break;
            }
        }
    }
}

void readSimpleServerData(DownloadSlot& slot, const ServerInfoSettings& settings, const ServerInfoMembers& members) {
    std::string body = bodyText(slot.received);
    LogTrace(u"[MC] Server data: %ls", Utf8ToString(body.c_str(), int(body.size())).Str());

    JsonTree tree;
    tree.Parse(body.data(), _dword(body.size()));
    slot.status = plain(tree.Root(), settings.statusMember);
    if (!slot.status.Equals(settings.successValue))
        return;

    // The search starts at index 1 to pass over the outer brace. In {"s":"1","d":{"im":"x"}} it
    // finds open 13 and close 22, and the 10 characters {"im":"x"} are parsed alone. The first "}"
    // ends the piece, so the inner object has to be flat.
    size_t open = body.size() > 1 ? body.find('{', 1) : std::string::npos;
    size_t close = open == std::string::npos ? std::string::npos : body.find('}', open + 1);
    if (close == std::string::npos)
        return;
    JsonTree inner;
    if (inner.Parse(body.data() + open, _dword(close - open + 1)) == JsonOk)
        slot.imText = plain(inner.Root(), members.imMember);
}

} // namespace Tivor
