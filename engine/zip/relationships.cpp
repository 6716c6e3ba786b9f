/*
 * Reads a part's relationships part into Relationship records and resolves internal targets to
 * package part names. relationshipsPartName places the .rels part in a _rels folder beside its
 * source part. resolveTarget percent-decodes a target, joins it to the source's folder unless it
 * starts with "/", and then collapses "." and ".." segments. relationshipIs matches a type by its
 * last path segment.
 */
#include "engine/zip/relationships.h"

#include "engine/xml/xml_text.h"
#include "engine/zip/package.h"

#include <charconv>

namespace tallowin::engine {

std::string relationshipsPartName(std::string_view sourcePart) {
    const auto slash = sourcePart.rfind('/');
    // A source without a slash has no folder, so "" gives "_rels/.rels".
    const std::string_view folder = slash == std::string_view::npos ? "" : sourcePart.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? sourcePart : sourcePart.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

namespace {

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        // Two characters must follow '%', and from_chars must consume exactly both as hex. So
        // "%20" becomes a space, while a trailing "%2" or a "%zz" is kept as written.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
    const std::string decoded = percentDecoded(target);
    std::string path;
    // A target starting with "/" ignores the source's folder.
    if (!decoded.starts_with('/')) {
        const auto slash = sourcePart.rfind('/');
        if (slash != std::string_view::npos)
            path = std::string(sourcePart.substr(0, slash + 1));
    }
    path += decoded;

    std::vector<std::string_view> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // A ".." above the root is dropped: "../../a.xml" from "xl/workbook.xml" joins to
        // "xl/../../a.xml" and resolves to "a.xml".
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    // The result has no leading slash, matching the way Package names parts.
    std::string resolved;
    for (const std::string_view segment : segments) {
        if (!resolved.empty())
            resolved += '/';
        resolved += segment;
    }
    return resolved;
}

std::vector<Relationship> readRelationships(const Package& package, std::string_view sourcePart) {
    const std::string partName = relationshipsPartName(sourcePart);
    if (!package.contains(partName))
        return {};
    const pugi::xml_document document = parseXmlPart(package.read(partName), partName);
    std::vector<Relationship> relationships;
    const pugi::xml_node root = childByLocalName(document, "Relationships");
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (localName(node.name()) != "Relationship")
            continue;
        Relationship relationship;
        relationship.id = node.attribute("Id").value();
        relationship.type = node.attribute("Type").value();
        relationship.external = std::string_view(node.attribute("TargetMode").value()) == "External";
        const std::string_view target = node.attribute("Target").value();
        // External targets are kept as written, because they are URIs rather than part names.
        relationship.target = relationship.external ? std::string(target) : resolveTarget(sourcePart, target);
        relationships.push_back(std::move(relationship));
    }
    return relationships;
}

bool relationshipIs(const Relationship& relationship, std::string_view kind) {
    const std::string_view type = relationship.type;
    // For a type ending in "/officeDocument", the kind "officeDocument" matches, but "Document"
    // does not, because the character before it is 'e' rather than '/'; a type equal to the kind
    // fails the size test.
    return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

} // namespace tallowin::engine
