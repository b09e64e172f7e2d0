// The stand-in operator's pages: embedded files with {{NAME}} fields, and the text helpers they need.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace DemoOperator {

using Fields = std::vector<std::pair<std::string, std::string>>;

// An embedded site file ("entry.html", "frames/part.html"); false when there is none.
bool SiteFile(const std::string& name, std::string& content);
// Every {{NAME}} of the fields replaced by its value (values are inserted as given).
std::string Fill(std::string text, const Fields& fields);
std::string Html(const std::string& text);
std::string UrlEncode(const std::string& text);
// A JSON string literal with every non-ASCII character as \u escapes (surrogate pairs above U+FFFF).
std::string JsonString(const std::string& utf8);
std::string ContentType(const std::string& name);

} // namespace DemoOperator
