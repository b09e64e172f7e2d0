// Embedded pages and text helpers.
#include "Site.h"

#include "Common/StringEncoding.h"
#include "Platform/Resource.h"

#include <cstdio>

namespace DemoOperator {

// Copies an embedded resource into content, which is left unchanged when the lookup fails. Any
// name containing ".." is refused before the lookup, even "a..b".
bool SiteFile(const std::string& name, std::string& content) {
    const Tivor::_byte* data = nullptr;
    Tivor::_dword size = 0;
    if (name.empty() || name.find("..") != std::string::npos ||
        !Tivor::FindResourceData(Tivor::AnsiToString(name.c_str()), &data, &size))
        return false;
    // The explicit size keeps zero bytes, which images contain.
    content.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

// Fields are applied in order, so a value can bring in a mark that a later field fills: A="{{B}}"
// then B="x" turns "{{A}}" into "x".
std::string Fill(std::string text, const Fields& fields) {
    for (const auto& field : fields) {
        std::string mark = "{{" + field.first + "}}";
        // The search resumes after the inserted value; otherwise a value containing its own mark
        // would loop forever.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + field.second.size()))
            text.replace(at, mark.size(), field.second);
    }
    return text;
}

// Works in one pass, so the & of an entity just written is not escaped again.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UrlEncode(const std::string& text) {
    std::string out;
    // Unsigned, so that a byte such as 0xC3 prints as %C3 and not as a sign-extended negative
    // number.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string JsonString(const std::string& utf8) {
    Tivor::String wide = Tivor::AnsiToString(utf8.c_str(), int(utf8.size()));
    std::string out = "\"";
    for (Tivor::_dword i = 0; i < wide.Length(); ++i) {
        char16_t c = wide[i];
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", unsigned(c));
            out += escape;
        }
    }
    return out + "\"";
}

// Matches the suffix case-sensitively; "A.PNG" gets the general binary type.
std::string ContentType(const std::string& name) {
    auto ends = [&name](const char* suffix) {
        std::string s = suffix;
        // The length test comes first because the subtraction would wrap around for a name shorter
        // than the suffix.
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html"))
        return "text/html; charset=utf-8";
    if (ends(".css"))
        return "text/css; charset=utf-8";
    if (ends(".js"))
        return "application/javascript; charset=utf-8";
    if (ends(".png"))
        return "image/png";
    return "application/octet-stream";
}

} // namespace DemoOperator
