#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// Appends raw XML character data to out with the predefined entities and
// character references resolved. Unknown entities are kept as written.
void appendXmlText(std::string_view raw, std::string& out);

// Resolves the _xHHHH_ escapes that spreadsheet strings use for characters XML
// cannot hold (such as _x000D_ for a carriage return; _x005F_ escapes "_").
void decodeSpreadsheetEscapes(std::string& text);

inline bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text without the white space at its ends.
inline std::string_view trimmedXmlSpace(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Removes the white space at both ends of text[from..]. A spreadsheet does
// not show it in a text element unless the element asks to keep it
// (xml:space="preserve"): producers that indent their XML put it there.
void trimXmlSpace(std::string& text, std::size_t from);

// A part stored in UTF-16 (it starts with a byte order mark) turned into
// UTF-8, which the streaming readers expect; any other part is returned as is.
std::string utf8Part(std::string bytes);

// A part to be rewritten, in UTF-8 with a declaration that says so: a part
// stored in UTF-16 is turned into UTF-8 (utf8Part) and the encoding its XML
// declaration names becomes UTF-8; any other part is returned as is.
std::string utf8Document(std::string bytes);

// The local part of a qualified XML name ("x:row" -> "row").
inline std::string_view localName(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Parses a small part into a DOM. Throws Error(Damaged) for malformed XML and
// for any document type declaration, which workbook parts never need and
// which is the door to entity expansion tricks.
pugi::xml_document parseXmlPart(const std::string& bytes, std::string_view partName);

// The first child element with the given local name (any namespace prefix).
pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view name);

// The entries of a style list (<cellXfs>, <fonts>, <fills>), as a spreadsheet
// application numbers them: every element of the given local name, and every
// mc:AlternateContent, which holds alternatives of one entry.
std::vector<pugi::xml_node> listEntries(pugi::xml_node list, std::string_view name);

// The element of the given local name an entry stands for: the entry itself,
// or for an mc:AlternateContent the one of its first mc:Choice that has one,
// else of its mc:Fallback (an application that reads the choice's
// requirements takes the choice).
pugi::xml_node entryElement(pugi::xml_node entry, std::string_view name);

// Every element of the given local name in an entry: the entry itself, or
// each alternative of an mc:AlternateContent.
std::vector<pugi::xml_node> entryAlternatives(pugi::xml_node entry, std::string_view name);

// The value of the attribute with the given local name, whichever its prefix.
std::string_view attributeByLocalName(pugi::xml_node node, std::string_view name);

} // namespace tallowin::engine
