/*
 * Finds the parts of an Open Packaging package by following its relationships: the package's own
 * relationships name the main part, and that part's relationships name its styles, shared strings
 * and sheets. A part's content type comes from [Content_Types].xml, where an Override for the
 * exact part name wins over a Default for its extension. Parsing relationships and reading parts
 * is left to readRelationships and Package, so their errors pass through. A missing or unreadable
 * content types part gives an empty type instead.
 */
#include "engine/zip/opc.h"

#include "engine/common/error.h"
#include "engine/xml/xml_edit.h"
#include "engine/zip/package.h"

#include <algorithm>
#include <cctype>

namespace tallowin::engine {

namespace {

// Each byte goes through unsigned char before std::tolower, because passing a negative char value
// to it is undefined.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

const Relationship* findRelationship(const std::vector<Relationship>& relationships, std::string_view kind) {
    for (const Relationship& relationship : relationships) {
        // External relationships are skipped, because their target is a URI kept as written and
        // not a part name.
        if (!relationship.external && relationshipIs(relationship, kind))
            return &relationship;
    }
    return nullptr;
}

std::optional<std::string> mainPartName(const Package& package) {
    // The empty source part stands for the package itself, so this reads "_rels/.rels".
    const std::vector<Relationship> relationships = readRelationships(package, "");
    if (const Relationship* main = findRelationship(relationships, "officeDocument"))
        return main->target;
    return std::nullopt;
}

std::string workbookPartName(const Package& package) {
    std::optional<std::string> main = mainPartName(package);
    if (!main)
        throw Error(ErrorCode::NotAWorkbook, "the package holds no workbook (no main document relationship)");
    return std::move(*main);
}

std::string contentTypeOf(const Package& package, const std::string& partName) {
    if (!package.contains("[Content_Types].xml"))
        return {};
    const std::string text = package.read("[Content_Types].xml");
    // Part names in [Content_Types].xml begin with "/" and are compared ignoring case, so
    // "xl/Workbook.xml" is looked for as "/xl/workbook.xml" with the extension "xml".
    const std::string name = "/" + lowerCase(partName);
    // With no '.' in the name, rfind gives npos and npos + 1 wraps to 0, so the extension is the
    // whole name (for example "/xl/foo"), which no Default extension matches.
    const std::string extension = lowerCase(name.substr(name.rfind('.') + 1));
    std::string byExtension;
    try {
        xml::TagScanner scanner(text);
        xml::Tag tag;
        // A matching Override returns at once, but a matching Default only records its type and
        // scanning goes on, since a later Override still wins; of several matching Defaults, the
        // last one counts.
        while (scanner.next(tag)) {
            if (!tag.isOpening())
                continue;
            const auto type = xml::attribute(tag.text, "ContentType");
            if (!type)
                continue;
            if (tag.localName() == "Override" &&
                lowerCase(xml::attribute(tag.text, "PartName").value_or("")) == name)
                return std::string(*type);
            if (tag.localName() == "Default" &&
                lowerCase(xml::attribute(tag.text, "Extension").value_or("")) == extension)
                byExtension = *type;
        }
    } catch (const xml::XmlError&) {
        // Even a Default that already matched is dropped when the XML turns out malformed.
        return {};
    }
    return byExtension;
}

const Relationship& WorkbookRelations::sheet(std::string_view id, const std::string& sheetName) const {
    const auto found = std::find_if(relationships.begin(), relationships.end(),
                                    [&](const Relationship& relationship) { return relationship.id == id; });
    // An external target names no part in the package, so it counts as missing.
    if (found == relationships.end() || found->external)
        throw Error(ErrorCode::Damaged, "the sheet \"" + sheetName + "\" has no part in the package");
    return *found;
}

WorkbookRelations readWorkbookRelations(const Package& package, const std::string& workbookPart) {
    WorkbookRelations relations;
    relations.relationships = readRelationships(package, workbookPart);
    const auto presentPart = [&](std::string_view kind) {
        const Relationship* relationship = findRelationship(relations.relationships, kind);
        // The named part must also be present in the package; otherwise the result is the empty
        // string.
        return relationship != nullptr && package.contains(relationship->target) ? relationship->target
                                                                                 : std::string();
    };
    relations.stylesPart = presentPart("styles");
    relations.sharedStringsPart = presentPart("sharedStrings");
    return relations;
}

} // namespace tallowin::engine
