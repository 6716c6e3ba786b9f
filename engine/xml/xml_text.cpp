/*
 * Converts and decodes XML text for the readers. UTF-16 parts are re-encoded as UTF-8 one code
 * point at a time, character data has its entities and _xHHHH_ escapes resolved, and small parts
 * are parsed into a pugixml DOM that rejects document type declarations. The DOM helpers match
 * elements and attributes by local name, so any namespace prefix works. They treat an
 * mc:AlternateContent as one list entry, preferring its Choice over its Fallback. appendUtf8 is
 * the single encoder behind UTF-16 conversion, numeric references and spreadsheet escapes, so all
 * three replace invalid code points the same way.
 */
#include "engine/xml/xml_text.h"

#include "engine/common/error.h"

#include <charconv>

namespace tallowin::engine {

namespace {

// Appends the UTF-8 form of a code point; invalid ones become U+FFFD.
void appendUtf8(char32_t cp, std::string& out) {
    // Zero, surrogate halves and values past U+10FFFF all become U+FFFD before encoding.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two bytes carry 11 bits: U+00E9 gives 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four bytes cover U+10000 and up: U+1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool startsWithUtf16Mark(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

} // namespace

std::string utf8Part(std::string bytes) {
    if (!startsWithUtf16Mark(bytes))
        return bytes;
    // FF FE marks little-endian order; the loop starts at offset 2 so the mark itself is not
    // copied.
    const bool little = bytes.starts_with("\xFF\xFE");
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(little ? first | second << 8 : first << 8 | second);
    };
    // The condition i + 1 < size drops an odd trailing byte.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. An unpaired half falls through and appendUtf8 turns it into U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(cp, out);
    }
    return out;
}

std::string utf8Document(std::string bytes) {
    if (!startsWithUtf16Mark(bytes))
        return bytes;
    std::string text = utf8Part(std::move(bytes));
    // After conversion the declaration still names the old encoding. Only the quoted value after
    // "encoding" and before the first "?>" is replaced, so a declaration without an encoding or
    // without quotes comes back unchanged.
    if (!text.starts_with("<?xml"))
        return text;
    const std::size_t declarationEnd = text.find("?>");
    const std::size_t name = text.find("encoding", 0);
    if (declarationEnd == std::string::npos || name == std::string::npos || name > declarationEnd)
        return text;
    const std::size_t open = text.find_first_of("\"'", name);
    const std::size_t close = open == std::string::npos ? open : text.find(text[open], open + 1);
    if (close == std::string::npos || close > declarationEnd)
        return text;
    return text.replace(open + 1, close - open - 1, "UTF-8");
}

namespace {

// Resolves the entity at the start of raw ("&...;"); returns its length, or 0
// when it is not one this reader knows.
std::size_t appendEntity(std::string_view raw, std::string& out) {
    const auto semicolon = raw.find(';', 1);
    // A ';' past offset 12 means no entity this reader knows, so a stray '&' is not paired with a
    // distant ';'.
    if (semicolon == std::string_view::npos || semicolon > 12)
        return 0;
    const std::string_view name = raw.substr(1, semicolon - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, character] : kNamed) {
        if (name == entity) {
            out += character;
            return semicolon + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#')
        return 0;
    // "&#x41;" reads digits "41" in base 16, giving 0x41, the letter A; "&#65;" reaches the same
    // value in base 10.
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t codePoint = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), codePoint, hex ? 16 : 10);
    // Empty digits ("&#;"), trailing non-digits or a value beyond 32 bits leave the reference as
    // written. Values that fit but are not valid code points are replaced by appendUtf8.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return 0;
    appendUtf8(codePoint, out);
    return semicolon + 1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void appendXmlText(std::string_view raw, std::string& out) {
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        out.append(raw.substr(0, amp));
        if (amp == std::string_view::npos)
            return;
        raw.remove_prefix(amp);
        // When the entity is not recognized, only the '&' is copied and scanning resumes after it,
        // so "&foo;" passes through unchanged.
        const std::size_t used = appendEntity(raw, out);
        if (used == 0) {
            out += '&';
            raw.remove_prefix(1);
        } else {
            raw.remove_prefix(used);
        }
    }
}

void decodeSpreadsheetEscapes(std::string& text) {
    auto pos = text.find("_x");
    if (pos == std::string::npos)
        return;
    // A text without any "_x" returns above untouched; otherwise the text before the first one is
    // copied once.
    std::string out = text.substr(0, pos);
    while (pos < text.size()) {
        // An escape is exactly seven characters, "_xHHHH_", with a lowercase x. "_x005F_" becomes
        // "_". With a non-hex digit, only the underscore is copied and the scan moves on by one.
        if (text.compare(pos, 2, "_x") == 0 && pos + 7 <= text.size() && text[pos + 6] == '_') {
            char32_t cp = 0;
            bool valid = true;
            for (std::size_t i = pos + 2; i < pos + 6; ++i) {
                const int digit = hexValue(text[i]);
                valid = valid && digit >= 0;
                cp = cp * 16 + static_cast<char32_t>(digit < 0 ? 0 : digit);
            }
            if (valid) {
                appendUtf8(cp, out);
                pos += 7;
                continue;
            }
        }
        out += text[pos++];
    }
    text = std::move(out);
}

void trimXmlSpace(std::string& text, std::size_t from) {
    std::size_t end = text.size();
    // Trimming the end first keeps the start scan within the kept range, so text that is all space
    // after from shrinks to exactly from characters; bytes before from are never touched.
    while (end > from && isXmlSpace(text[end - 1]))
        --end;
    std::size_t first = from;
    while (first < end && isXmlSpace(text[first]))
        ++first;
    text.resize(end);
    text.erase(from, first - from);
}

pugi::xml_document parseXmlPart(const std::string& bytes, std::string_view partName) {
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype);
    if (!result)
        throw Error(ErrorCode::Damaged, "the part " + std::string(partName) + " is not well-formed XML (" +
                                            result.description() + " at byte " +
                                            std::to_string(result.offset) + ")");
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype)
            throw Error(ErrorCode::Damaged,
                        "the part " + std::string(partName) + " holds a document type declaration");
    }
    return document;
}

pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && localName(child.name()) == name)
            return child;
    }
    return {};
}

namespace {

bool isElement(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && localName(node.name()) == name;
}

} // namespace

std::vector<pugi::xml_node> listEntries(pugi::xml_node list, std::string_view name) {
    std::vector<pugi::xml_node> entries;
    for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling())
        if (isElement(child, name) || isElement(child, "AlternateContent"))
            entries.push_back(child);
    return entries;
}

pugi::xml_node entryElement(pugi::xml_node entry, std::string_view name) {
    if (!isElement(entry, "AlternateContent"))
        return entry;
    pugi::xml_node fallback;
    // The first Choice holding the element wins at once. A Fallback is kept only for the case
    // where no Choice has the element, and a null node is returned when neither does.
    for (pugi::xml_node branch = entry.first_child(); branch; branch = branch.next_sibling()) {
        const pugi::xml_node element = childByLocalName(branch, name);
        if (element && isElement(branch, "Choice"))
            return element;
        if (element && isElement(branch, "Fallback"))
            fallback = element;
    }
    return fallback;
}

std::vector<pugi::xml_node> entryAlternatives(pugi::xml_node entry, std::string_view name) {
    if (!isElement(entry, "AlternateContent"))
        return {entry};
    std::vector<pugi::xml_node> alternatives;
    // Unlike entryElement, every branch is searched and every matching direct child is collected,
    // so one entry can yield several elements or none.
    for (pugi::xml_node branch = entry.first_child(); branch; branch = branch.next_sibling())
        for (pugi::xml_node element = branch.first_child(); element; element = element.next_sibling())
            if (isElement(element, name))
                alternatives.push_back(element);
    return alternatives;
}

std::string_view attributeByLocalName(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        // With several attributes sharing a local name under different prefixes, the first in
        // document order wins; an absent attribute gives an empty view.
        if (localName(attribute.name()) == name)
            return attribute.value();
    }
    return {};
}

} // namespace tallowin::engine
