/*
 * Scans and edits XML markup as plain text, without building a tree. TagScanner walks a part from
 * a given offset and returns each comment, CDATA section, processing instruction, declaration,
 * start, end or empty tag with its offsets and qualified name; skipElement uses it to pass over a
 * whole element. The attribute helpers read or rewrite the attributes of one tag's text through
 * forEachAttribute, which parses name="value" pairs and throws XmlError on malformed ones. UTF-16
 * text is refused when a scanner is constructed.
 */
#include "engine/xml/xml_edit.h"

#include "engine/xml/xml_text.h"

#include <cstring>

namespace tallowin::engine::xml {

namespace {

bool isSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool isNameEnd(char ch) {
    return isSpace(ch) || ch == '>' || ch == '/' || ch == '=';
}

// Calls visit(nameBegin, nameEnd, valueBegin, valueEnd) for each attribute of
// a start or empty tag, offsets into the tag; stops when visit returns true.
// Returns the offset where the attribute list ends ('/' or '>').
template <typename Visit> std::size_t forEachAttribute(std::string_view tag, Visit visit) {
    // Starts at 1 to skip '<' and then passes over the tag name.
    std::size_t pos = 1;
    while (pos < tag.size() && !isNameEnd(tag[pos]))
        ++pos;
    while (pos < tag.size()) {
        while (pos < tag.size() && isSpace(tag[pos]))
            ++pos;
        // A '>' or '/' after white space ends the list; its offset is returned for the caller to
        // check.
        if (pos >= tag.size() || tag[pos] == '>' || tag[pos] == '/')
            return pos;
        const std::size_t nameBegin = pos;
        while (pos < tag.size() && !isNameEnd(tag[pos]))
            ++pos;
        const std::size_t nameEnd = pos;
        while (pos < tag.size() && isSpace(tag[pos]))
            ++pos;
        // Error messages quote at most the first 100 characters of the tag.
        if (pos >= tag.size() || tag[pos] != '=')
            throw XmlError("malformed attribute in " + std::string(tag.substr(0, 100)));
        ++pos;
        while (pos < tag.size() && isSpace(tag[pos]))
            ++pos;
        if (pos >= tag.size() || (tag[pos] != '"' && tag[pos] != '\''))
            throw XmlError("unquoted attribute in " + std::string(tag.substr(0, 100)));
        const char quote = tag[pos];
        const std::size_t valueBegin = ++pos;
        // Values are short: a plain loop beats a library search.
        std::size_t valueEnd = pos;
        // The value runs to the matching quote, so it may contain '>' or the other quote
        // character.
        while (valueEnd < tag.size() && tag[valueEnd] != quote)
            ++valueEnd;
        if (valueEnd >= tag.size())
            throw XmlError("unterminated attribute in " + std::string(tag.substr(0, 100)));
        pos = valueEnd + 1;
        if (visit(nameBegin, nameEnd, valueBegin, valueEnd))
            return pos;
    }
    // Reached only when the tag text ends before any '>', returning tag.size(); next() treats that
    // as unterminated.
    return pos;
}

} // namespace

std::string_view Tag::localName() const {
    return engine::localName(qualifiedName);
}

std::string_view Tag::prefix() const {
    const std::size_t colon = qualifiedName.find(':');
    // The prefix keeps its colon: "x:row" gives "x:", and an unprefixed name gives an empty view.
    return colon == std::string_view::npos ? std::string_view{} : qualifiedName.substr(0, colon + 1);
}

TagScanner::TagScanner(std::string_view text, std::size_t from) : text_(text), pos_(from) {
    // Rejects a byte-order mark, or a NUL in either of the first two bytes, which is how ASCII
    // markup looks in UTF-16.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')))
        throw XmlError("the part is encoded in UTF-16, which is not supported");
}

bool TagScanner::next(Tag& tag) {
    // Tags mostly follow one another; the search is for the text between.
    const void* found = pos_ >= text_.size() ? nullptr
                        : text_[pos_] == '<' ? text_.data() + pos_
                                             : std::memchr(text_.data() + pos_, '<', text_.size() - pos_);
    if (!found) {
        // With no further '<', the scanner moves to the end, so later calls also return false.
        pos_ = text_.size();
        return false;
    }
    const std::size_t begin = static_cast<const char*>(found) - text_.data();
    const std::string_view rest = text_.substr(begin);
    auto finish = [&](Tag::Kind kind, std::size_t end) {
        if (end == std::string_view::npos)
            throw XmlError("unterminated markup at offset " + std::to_string(begin));
        tag.kind = kind;
        tag.begin = begin;
        tag.end = end;
        tag.text = text_.substr(begin, end - begin);
        pos_ = end;
        return true;
    };
    auto endAfter = [&](std::string_view terminator) {
        // Searches from just past "<!" or "<?", and the result includes the terminator.
        const std::size_t at = text_.find(terminator, begin + 2);
        return at == std::string_view::npos ? at : at + terminator.size();
    };
    tag.qualifiedName = {};
    if (rest.starts_with("<!--"))
        return finish(Tag::Kind::Other, endAfter("-->"));
    if (rest.starts_with("<![CDATA["))
        return finish(Tag::Kind::Other, endAfter("]]>"));
    if (rest.starts_with("<?"))
        return finish(Tag::Kind::Other, endAfter("?>"));
    // The first '>' ends the declaration, so an internal subset would be cut short.
    if (rest.starts_with("<!"))
        return finish(Tag::Kind::Other, endAfter(">")); // DOCTYPE without an internal subset
    const bool closing = rest.starts_with("</");
    const std::size_t nameBegin = begin + (closing ? 2 : 1);
    std::size_t pos = nameBegin;
    while (pos < text_.size() && !isNameEnd(text_[pos]))
        ++pos;
    tag.qualifiedName = text_.substr(nameBegin, pos - nameBegin);
    if (closing) {
        // An end tag's name is followed by at most a little white space.
        while (pos < text_.size() && text_[pos] != '>')
            ++pos;
        return finish(Tag::Kind::End, pos < text_.size() ? pos + 1 : std::string_view::npos);
    }
    // Quoted attribute values may hold '>', so find the end past them.
    const std::size_t listEnd = begin + forEachAttribute(rest, [](auto...) { return false; });
    if (listEnd >= text_.size())
        return finish(Tag::Kind::Start, std::string_view::npos);
    if (text_[listEnd] == '/') {
        // A '/' must be followed directly by '>'; for example "<c/ >" throws.
        if (listEnd + 1 >= text_.size() || text_[listEnd + 1] != '>')
            throw XmlError("malformed tag at offset " + std::to_string(begin));
        return finish(Tag::Kind::Empty, listEnd + 2);
    }
    return finish(Tag::Kind::Start, listEnd + 1);
}

void TagScanner::skipElement(const Tag& start) {
    if (start.kind != Tag::Kind::Start)
        return;
    // Counts only Start and End tags; empty tags and other markup leave the depth unchanged. A
    // start tag that is not Start is returned at once.
    int depth = 1;
    Tag tag;
    while (depth > 0) {
        if (!next(tag))
            throw XmlError("element <" + std::string(start.qualifiedName) + "> is not closed");
        if (tag.kind == Tag::Kind::Start)
            ++depth;
        else if (tag.kind == Tag::Kind::End)
            --depth;
    }
}

std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
    std::optional<std::string_view> value;
    // The name is compared exactly, prefix included, and the first match wins.
    forEachAttribute(tag, [&](std::size_t nb, std::size_t ne, std::size_t vb, std::size_t ve) {
        if (tag.substr(nb, ne - nb) != name)
            return false;
        value = tag.substr(vb, ve - vb);
        return true;
    });
    return value;
}

std::string editAttributes(std::string_view tag,
                           const std::vector<std::pair<std::string_view, std::string>>& set,
                           const std::vector<std::string_view>& remove) {
    std::string out;
    out.reserve(tag.size() + 32);
    // done marks each set entry once it is applied, so a repeated name in the tag has only its
    // first occurrence replaced.
    std::vector<bool> done(set.size(), false);
    std::size_t copied = 0;
    const std::size_t listEnd =
        forEachAttribute(tag, [&](std::size_t nb, std::size_t ne, std::size_t vb, std::size_t ve) {
            const std::string_view name = tag.substr(nb, ne - nb);
            for (std::string_view gone : remove) {
                if (name == gone) {
                    // A removed attribute also takes the white space before it. For example,
                    // removing s from <c r="A1" s="3"> gives <c r="A1">.
                    std::size_t from = nb;
                    while (from > copied && isSpace(tag[from - 1]))
                        --from;
                    out.append(tag.substr(copied, from - copied));
                    // Copying resumes after the removed value's closing quote.
                    copied = ve + 1;
                    return false;
                }
            }
            for (std::size_t i = 0; i < set.size(); ++i) {
                if (!done[i] && name == set[i].first) {
                    // Keeps the original quotes and replaces only the text between them; new
                    // values are written as given, with no escaping.
                    out.append(tag.substr(copied, vb - copied));
                    out.append(set[i].second);
                    copied = ve;
                    done[i] = true;
                    break;
                }
            }
            return false;
        });
    out.append(tag.substr(copied, listEnd - copied));
    // Entries the tag lacked are appended in double quotes before the '/' or '>' that ends the
    // list.
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!done[i]) {
            out.push_back(' ');
            out.append(set[i].first);
            out.append("=\"");
            out.append(set[i].second);
            out.push_back('"');
        }
    }
    out.append(tag.substr(listEnd));
    return out;
}

namespace {

std::optional<long long> digitsValue(std::string_view digits) {
    // At most 18 digits, which always fits in long long; a sign, a fraction or any non-digit gives
    // nullopt.
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    long long number = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        number = number * 10 + (ch - '0');
    }
    return number;
}

} // namespace

std::optional<long long> numberAttribute(std::string_view tag, std::string_view name) {
    const auto value = attribute(tag, name);
    // Does not trim, so " 5" gives nullopt here, while unsignedIntAttribute trims XML white space
    // first.
    return value ? digitsValue(*value) : std::nullopt;
}

std::optional<long long> unsignedIntAttribute(std::string_view tag, std::string_view name) {
    const auto value = attribute(tag, name);
    return value ? digitsValue(trimmedXmlSpace(*value)) : std::nullopt;
}

bool booleanAttribute(std::string_view tag, std::string_view name) {
    const auto value = attribute(tag, name);
    // Only "1" or "true" are true; an absent attribute, "0", "false" or anything else gives false.
    return value && (*value == "1" || *value == "true");
}

} // namespace tallowin::engine::xml
