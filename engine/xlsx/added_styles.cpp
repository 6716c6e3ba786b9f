/*
 * Gives a package a styles part it lacks, as text edits. It can build a minimal styles part, add a
 * content-type Override for a part, and add a relationship under an unused Id. findRoot locates
 * the root's start tag and where its content ends. appendToRoot splices new children there in the
 * root's own prefix and turns an empty root into a start and end tag pair. Attribute values pass
 * through escapedAttribute before they are inserted.
 */
#include "engine/xlsx/added_styles.h"

#include "engine/xml/xml_edit.h"

#include <set>
#include <strings.h>

namespace tallowin::engine {

namespace {

// Prepended only to text made from nothing, never to a part that already exists.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The root element's start tag and where its content ends (the offset of its
// end tag, or of the "/>" of an empty root).
struct RootElement {
    xml::Tag start;
    std::size_t contentEnd = 0;
};

RootElement findRoot(std::string_view text) {
    xml::TagScanner scanner(text);
    xml::Tag tag;
    while (scanner.next(tag)) {
        // Tags of kind Other are passed over while looking for the root.
        if (tag.kind == xml::Tag::Kind::Other)
            continue;
        if (tag.kind == xml::Tag::Kind::End)
            break;
        // For an empty root, end - 2 is the offset of "/>". For example, "<Types/>" at offset 0
        // has end 8, so the content ends at 6.
        RootElement root{tag, tag.end - 2};
        if (tag.kind == xml::Tag::Kind::Start) {
            scanner.skipElement(tag);
            // Searching back from the end of the root element finds the '<' that starts its end
            // tag.
            root.contentEnd = text.rfind('<', scanner.position() - 1);
        }
        return root;
    }
    throw xml::XmlError("a package part has no root element");
}

// `text` with `children` (written without prefix) added at the end of the root
// element, in the root's prefix.
std::string appendToRoot(std::string_view text, const RootElement& root, const std::string& children) {
    std::string result(text.substr(0, root.contentEnd));
    if (root.start.kind == xml::Tag::Kind::Empty) {
        // For example, "<Types/>" becomes "<Types>" followed by the children and then "</Types>".
        result += '>';
        result += children;
        result += "</" + std::string(root.start.qualifiedName) + ">";
        result += text.substr(root.start.end);
    } else {
        result += children;
        result += text.substr(root.contentEnd);
    }
    return result;
}

std::string escapedAttribute(std::string_view value) {
    // Only &, " and < are escaped, which covers values placed inside double quotes.
    std::string escaped;
    for (const char c : value) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '"')
            escaped += "&quot;";
        else if (c == '<')
            escaped += "&lt;";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

std::string minimalStylesPart(std::string_view mainNamespace) {
    // mainNamespace goes into the text as given, without escaping.
    return std::string(kDeclaration) + "<styleSheet xmlns=\"" + std::string(mainNamespace) +
           "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
           "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>";
}

std::string withContentTypeOverride(std::string_view contentTypesXml, std::string_view partName,
                                    std::string_view contentType) {
    // Content-type Overrides name parts with a leading "/", while callers pass the name without
    // one.
    const std::string absoluteName = "/" + std::string(partName);
    xml::TagScanner scanner(contentTypesXml);
    xml::Tag tag;
    while (scanner.next(tag)) {
        if (!tag.isOpening() || tag.localName() != "Override")
            continue;
        const auto name = xml::attribute(tag.text, "PartName");
        // Part names compare without regard to ASCII letter case.
        if (name && name->size() == absoluteName.size() &&
            strncasecmp(name->data(), absoluteName.data(), absoluteName.size()) == 0)
            return std::string(contentTypesXml);
    }
    const RootElement root = findRoot(contentTypesXml);
    // The root's prefix is reused so that the new element lands in the root's namespace.
    const std::string prefix(root.start.prefix());
    return appendToRoot(contentTypesXml, root,
                        "<" + prefix + "Override PartName=\"" + escapedAttribute(absoluteName) +
                            "\" ContentType=\"" + escapedAttribute(contentType) + "\"/>");
}

std::string withRelationship(std::string_view relationshipsXml, std::string_view type,
                             std::string_view target) {
    // An empty input starts a new relationships part with an empty root.
    const std::string text =
        relationshipsXml.empty()
            ? std::string(kDeclaration) +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"
            : std::string(relationshipsXml);
    std::set<std::string, std::less<>> ids;
    xml::TagScanner scanner(text);
    xml::Tag tag;
    while (scanner.next(tag)) {
        if (tag.isOpening() && tag.localName() == "Relationship") {
            if (const auto id = xml::attribute(tag.text, "Id"))
                ids.emplace(*id);
        }
    }
    // The search starts at the count of Ids plus one. For example, Ids rId1 and rId3 give 3; rId3
    // is taken, so the new Id is rId4.
    int number = static_cast<int>(ids.size()) + 1;
    while (ids.contains("rId" + std::to_string(number)))
        ++number;
    const RootElement root = findRoot(text);
    const std::string prefix(root.start.prefix());
    return appendToRoot(text, root,
                        "<" + prefix + "Relationship Id=\"rId" + std::to_string(number) + "\" Type=\"" +
                            escapedAttribute(type) + "\" Target=\"" + escapedAttribute(target) + "\"/>");
}

} // namespace tallowin::engine
