#pragma once

#include "engine/common/error.h"
#include "engine/xml/xml_text.h"

#include <cstring>
#include <string>
#include <string_view>

namespace tallowin::engine {

// A forward-only tokenizer over an XML part held in memory, for the parts that
// can be large (sheet data, shared strings), where a DOM would cost several
// times the part's size. It reports start tags, end tags and character data;
// it skips the declaration, processing instructions and comments, and refuses
// document type declarations. Element names are given without their prefix.
// It checks only what reading needs: tags that never close are an error, the
// nesting of elements is the caller's business.
class XmlScanner {
public:
    enum class Token { StartTag, EndTag, Text, End };

    XmlScanner(std::string_view xml, std::string_view partName) : xml_(xml), partName_(partName) {
        if (xml_.starts_with("\xEF\xBB\xBF"))
            pos_ = 3;
    }

    Token next() {
        if (pos_ >= xml_.size())
            return Token::End;
        if (xml_[pos_] != '<')
            return readText();
        const char second = pos_ + 1 < xml_.size() ? xml_[pos_ + 1] : '\0';
        if (second != '!' && second != '?')
            return readTag();
        if (xml_.compare(pos_, 9, "<![CDATA[") == 0)
            return readCdata();
        if (xml_.compare(pos_, 4, "<!--") == 0) {
            skipPast("-->");
            return next();
        }
        if (xml_.compare(pos_, 2, "<?") == 0) {
            skipPast("?>");
            return next();
        }
        if (xml_.compare(pos_, 2, "<!") == 0)
            fail("holds a document type declaration");
        return readTag();
    }

    std::string_view name() const { return name_; }
    std::size_t size() const { return xml_.size(); }
    // Where the next token starts.
    std::size_t position() const { return pos_; }
    bool selfClosing() const { return selfClosing_; }
    // Character data of the current Text token: line ends normalized to LF as
    // XML prescribes (CR LF and a lone CR; a CR written &#13; stays), then
    // references resolved.
    void appendText(std::string& out) const {
        bool plain = true;
        for (const char c : text_)
            plain = plain && c != '&' && c != '\r';
        if (plain) {
            out.append(text_);
            return;
        }
        std::string normalized;
        std::string_view raw = text_;
        if (raw.find('\r') != std::string_view::npos) {
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] != '\r')
                    normalized += raw[i];
                else if (i + 1 >= raw.size() || raw[i + 1] != '\n')
                    normalized += '\n';
            }
            raw = normalized;
        }
        if (cdata_)
            out.append(raw);
        else
            appendXmlText(raw, out);
    }

    // Calls visit(name, raw value) for each attribute of the current start
    // tag, in order, until visit returns false. Names keep their prefix.
    template <class Visitor> void forEachAttribute(Visitor&& visit) const {
        std::string_view rest = attributes_;
        while (true) {
            std::size_t i = 0;
            while (i < rest.size() && isXmlSpace(rest[i]))
                ++i;
            const std::size_t nameStart = i;
            while (i < rest.size() && rest[i] != '=' && !isXmlSpace(rest[i]))
                ++i;
            const std::string_view attributeName = rest.substr(nameStart, i - nameStart);
            while (i < rest.size() && rest[i] != '"' && rest[i] != '\'')
                ++i;
            if (i >= rest.size())
                return;
            const char quote = rest[i];
            const auto close = rest.find(quote, i + 1);
            if (close == std::string_view::npos)
                fail("has an attribute without its closing quote");
            if (!visit(attributeName, rest.substr(i + 1, close - i - 1)))
                return;
            rest.remove_prefix(close + 1);
        }
    }

    // The raw value of an attribute of the current start tag, by its
    // qualified name; found is false when the tag has none of that name.
    std::string_view attribute(std::string_view wanted, bool& found) const {
        std::string_view value;
        found = false;
        forEachAttribute([&](std::string_view name, std::string_view raw) {
            found = name == wanted;
            value = raw;
            return !found;
        });
        return found ? value : std::string_view();
    }

    // The fast path for the commonest shape of a value, <v>text</v>: when the
    // input continues with open, character data and close, appends the data
    // to out, consumes it all and returns true; otherwise consumes nothing.
    bool readSimpleElement(std::string_view open, std::string_view close, std::string& out) {
        const std::size_t end = simpleElementEnd(open, close);
        if (end == std::string_view::npos)
            return false;
        text_ = xml_.substr(pos_ + open.size(), end - pos_ - open.size());
        cdata_ = false;
        appendText(out);
        pos_ = end + close.size();
        return true;
    }

    // The same for character data that needs no decoding (no reference, no
    // CR): gives a view of it, without a copy.
    bool readPlainSimpleElement(std::string_view open, std::string_view close, std::string_view& text) {
        if (!continuesWith(pos_, open))
            return false;
        const std::size_t start = pos_ + open.size();
        std::size_t end = start;
        for (; end < xml_.size() && xml_[end] != '<'; ++end) {
            if (xml_[end] == '&' || xml_[end] == '\r')
                return false;
        }
        if (end >= xml_.size() || !continuesWith(end, close))
            return false;
        text = xml_.substr(start, end - start);
        pos_ = end + close.size();
        return true;
    }

    // The fast path for the start tags a large part is made of, <c r="B7" s="3">: when the
    // input continues with a start tag of the unprefixed name `wanted` whose attributes are
    // all plainly written (name="value" or name='value'), reads it, calling visit(name, raw
    // value) for each attribute in order, and returns true; name(), selfClosing() and
    // forEachAttribute() then describe it as after next(). Otherwise returns false without
    // consuming anything; visit may have been called for some attributes.
    template <class Visitor> bool readPlainStartTag(std::string_view wanted, Visitor&& visit) {
        std::size_t i = pos_ + 1 + wanted.size();
        if (i >= xml_.size() || xml_[pos_] != '<' || xml_.compare(pos_ + 1, wanted.size(), wanted) != 0)
            return false;
        if (!isXmlSpace(xml_[i]) && xml_[i] != '>' && xml_[i] != '/')
            return false;
        const std::size_t attributesStart = i;
        for (;;) {
            while (i < xml_.size() && isXmlSpace(xml_[i]))
                ++i;
            if (i >= xml_.size())
                return false;
            if (xml_[i] == '>' || xml_[i] == '/')
                break;
            const std::size_t nameStart = i;
            while (i < xml_.size() && xml_[i] != '=' && xml_[i] != '>' && xml_[i] != '/' && xml_[i] != '<' &&
                   !isXmlSpace(xml_[i]))
                ++i;
            if (i + 1 >= xml_.size() || i == nameStart || xml_[i] != '=' ||
                (xml_[i + 1] != '"' && xml_[i + 1] != '\''))
                return false;
            // Values are short: a plain loop beats a library search.
            const char quote = xml_[i + 1];
            const std::size_t valueStart = i + 2;
            std::size_t valueEnd = valueStart;
            while (valueEnd < xml_.size() && xml_[valueEnd] != quote && xml_[valueEnd] != '<')
                ++valueEnd;
            if (valueEnd >= xml_.size() || xml_[valueEnd] != quote)
                return false;
            const std::string_view value = xml_.substr(valueStart, valueEnd - valueStart);
            visit(xml_.substr(nameStart, i - nameStart), value);
            i = valueEnd + 1;
        }
        const bool closesItself = xml_[i] == '/';
        if (closesItself && (i + 1 >= xml_.size() || xml_[i + 1] != '>'))
            return false;
        selfClosing_ = closesItself;
        name_ = xml_.substr(pos_ + 1, wanted.size());
        attributes_ = xml_.substr(attributesStart, i - attributesStart);
        pos_ = i + (closesItself ? 2 : 1);
        return true;
    }

    // Consumes literal (such as "</c>") when the input continues with it.
    bool tryConsume(std::string_view literal) {
        if (!continuesWith(pos_, literal))
            return false;
        pos_ += literal.size();
        return true;
    }

    // Skips everything up to and including the end tag of the element whose
    // start tag was just read.
    void skipElement() {
        if (selfClosing_)
            return;
        int depth = 1;
        while (depth > 0) {
            switch (next()) {
            case Token::StartTag:
                depth += selfClosing_ ? 0 : 1;
                break;
            case Token::EndTag:
                --depth;
                break;
            case Token::Text:
                break;
            case Token::End:
                fail("ends inside an element");
            }
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw Error(ErrorCode::Damaged, "the part " + std::string(partName_) + " " + what + " (at byte " +
                                            std::to_string(pos_) + ")");
    }

private:
    // Where `close` starts when the input continues with open, character data
    // and close; npos otherwise.
    std::size_t simpleElementEnd(std::string_view open, std::string_view close) const {
        if (!continuesWith(pos_, open))
            return std::string_view::npos;
        std::size_t end = pos_ + open.size();
        while (end < xml_.size() && xml_[end] != '<')
            ++end;
        return end < xml_.size() && continuesWith(end, close) ? end : std::string_view::npos;
    }

    // Callers pass short literals; inlined, the comparison becomes a few loads.
    bool continuesWith(std::size_t at, std::string_view literal) const {
        return xml_.size() - at >= literal.size() &&
               std::memcmp(xml_.data() + at, literal.data(), literal.size()) == 0;
    }

    void skipPast(std::string_view terminator) {
        const auto end = xml_.find(terminator, pos_);
        if (end == std::string_view::npos)
            fail("ends inside markup");
        pos_ = end + terminator.size();
    }

    Token readText() {
        const void* lt = std::memchr(xml_.data() + pos_, '<', xml_.size() - pos_);
        const std::size_t end =
            lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - xml_.data()) : xml_.size();
        text_ = xml_.substr(pos_, end - pos_);
        cdata_ = false;
        pos_ = end;
        return Token::Text;
    }

    Token readCdata() {
        const std::size_t start = pos_ + 9;
        skipPast("]]>");
        text_ = xml_.substr(start, pos_ - 3 - start);
        cdata_ = true;
        return Token::Text;
    }

    Token readTag() {
        const bool isEnd = pos_ + 1 < xml_.size() && xml_[pos_ + 1] == '/';
        std::size_t i = pos_ + (isEnd ? 2 : 1);
        const std::size_t nameStart = i;
        while (i < xml_.size() && !isXmlSpace(xml_[i]) && xml_[i] != '>' && xml_[i] != '/')
            ++i;
        name_ = localName(xml_.substr(nameStart, i - nameStart));
        const std::size_t attributesStart = i;
        // A '>' inside a quoted attribute value does not end the tag.
        char quote = 0;
        while (i < xml_.size() && (quote != 0 || xml_[i] != '>')) {
            if (quote != 0 && xml_[i] == quote)
                quote = 0;
            else if (quote == 0 && (xml_[i] == '"' || xml_[i] == '\''))
                quote = xml_[i];
            else if (xml_[i] == '<')
                fail("has a '<' inside a tag");
            ++i;
        }
        if (i >= xml_.size())
            fail("ends inside a tag");
        if (name_.empty())
            fail("has a tag without a name");
        selfClosing_ = !isEnd && xml_[i - 1] == '/';
        attributes_ = xml_.substr(attributesStart, i - attributesStart - (selfClosing_ ? 1 : 0));
        pos_ = i + 1;
        return isEnd ? Token::EndTag : Token::StartTag;
    }

    std::string_view xml_;
    std::string_view partName_;
    std::size_t pos_ = 0;
    std::string_view name_;
    std::string_view attributes_;
    std::string_view text_;
    bool selfClosing_ = false;
    bool cdata_ = false;
};

} // namespace tallowin::engine
