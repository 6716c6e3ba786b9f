#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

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

// Removes the white space at both ends of text[from..]. A spreadsheet does
// not show it in a text element unless the element asks to keep it
// (xml:space="preserve"): producers that indent their XML put it there.
void trimXmlSpace(std::string& text, std::size_t from);

// A part stored in UTF-16 (it starts with a byte order mark) turned into
// UTF-8, which the streaming readers expect; any other part is returned as is.
std::string utf8Part(std::string bytes);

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

// The value of the attribute with the given local name, whichever its prefix.
std::string_view attributeByLocalName(pugi::xml_node node, std::string_view name);

} // namespace tallowin::engine
