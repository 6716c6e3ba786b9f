#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small tools for rewriting XML parts in place: a scanner that finds tags
// without building a tree, and attribute edits that leave every other byte of
// a tag as it was. Parts rewritten this way keep their namespaces, prefixes,
// declaration, whitespace and escapes untouched.
namespace tallowin::engine::xml {

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Tag {
    enum class Kind {
        Start, // <a ...>
        End,   // </a>
        Empty, // <a .../>
        Other, // declaration, processing instruction, comment, CDATA, DOCTYPE
    };
    Kind kind = Kind::Other;
    std::size_t begin = 0; // offset of '<'
    std::size_t end = 0;   // offset just past '>'
    std::string_view text; // the whole tag, "<" to ">"
    std::string_view qualifiedName;

    std::string_view localName() const;
    // The prefix with its colon ("x:"), or empty.
    std::string_view prefix() const;
    bool isOpening() const { return kind == Kind::Start || kind == Kind::Empty; }
};

// Visits the tags of a text from left to right; text between tags is skipped.
class TagScanner {
public:
    // Throws XmlError for a text in UTF-16, which these tools cannot edit.
    explicit TagScanner(std::string_view text, std::size_t from = 0);
    // Finds the next tag; false at the end of the text. Throws XmlError for a
    // tag that is not closed.
    bool next(Tag& tag);
    // Skips to just past the end tag of the element whose start tag was read
    // last (nested elements of any name are skipped whole).
    void skipElement(const Tag& start);
    std::size_t position() const { return pos_; }

private:
    std::string_view text_;
    std::size_t pos_;
};

// The raw (still escaped) value of an unprefixed attribute of a start or empty
// tag; empty when the tag has no such attribute.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name);

// The tag with the given attributes set to the given raw values (replaced in
// place, or appended in the order given) and the named attributes removed.
std::string editAttributes(std::string_view tag,
                           const std::vector<std::pair<std::string_view, std::string>>& set,
                           const std::vector<std::string_view>& remove = {});

// An unsigned decimal attribute value; empty when absent or not a number.
std::optional<long long> numberAttribute(std::string_view tag, std::string_view name);
// The same with white space around the digits allowed, as XML Schema reads an
// unsignedInt (and as the sheet reader reads style indexes).
std::optional<long long> unsignedIntAttribute(std::string_view tag, std::string_view name);

// True for "1" and "true", the two ways xsd:boolean says yes.
bool booleanAttribute(std::string_view tag, std::string_view name);

} // namespace tallowin::engine::xml
