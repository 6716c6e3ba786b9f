/*
 * Edits workbook and sheet XML by scanning tags and splicing new text between untouched byte
 * ranges. setActiveTab walks the workbook's children to its first workbookView, or inserts one
 * before <sheets>. setTabSelected and isTabSelected rely on findSheetViews, which reads a sheet's
 * head up to its sheet views and records where missing ones would go. New elements reuse the
 * root's namespace prefix.
 */
#include "engine/xlsx/workbook_patch.h"

#include "engine/xml/xml_edit.h"

#include <vector>

namespace tallowin::engine {

namespace {

using xml::Tag;

std::string splice(std::string_view text, const Tag& tag, const std::string& markup) {
    std::string out;
    out.reserve(text.size() + markup.size());
    out.append(text.substr(0, tag.begin));
    out.append(markup);
    out.append(text.substr(tag.end));
    return out;
}

std::string insertAt(std::string_view text, std::size_t pos, const std::string& markup) {
    std::string out(text.substr(0, pos));
    out.append(markup);
    out.append(text.substr(pos));
    return out;
}

// Reads the root start tag; throws for a part without one.
Tag readRoot(xml::TagScanner& scanner) {
    Tag tag;
    while (scanner.next(tag))
        if (tag.isOpening())
            return tag;
    throw xml::XmlError("the part has no root element");
}

// The sheet views of a sheet part and where new ones would go.
struct SheetViews {
    std::vector<Tag> views;   // every <sheetView> start or empty tag
    // Starts right after the root start tag and moves past <sheetPr> and <dimension>, the only
    // children this scan lets come before sheet views.
    std::size_t insertAt = 0; // where <sheetViews> belongs when missing
    std::string prefix;
};

SheetViews findSheetViews(std::string_view text) {
    xml::TagScanner scanner(text);
    const Tag root = readRoot(scanner);
    SheetViews found{{}, root.end, std::string(root.prefix())};
    if (root.kind == Tag::Kind::Empty)
        return found;
    Tag tag;
    while (scanner.next(tag)) {
        if (tag.kind == Tag::Kind::End)
            break; // the root closes
        if (!tag.isOpening())
            continue;
        const std::string_view name = tag.localName();
        if (name == "sheetPr" || name == "dimension") {
            scanner.skipElement(tag);
            found.insertAt = scanner.position();
        } else if (name == "sheetViews") {
            Tag inner;
            // An empty <sheetViews/> has no children to read. Each child is skipped whole, so a
            // sheetView's nested elements never reach this loop.
            while (tag.kind == Tag::Kind::Start && scanner.next(inner) && inner.kind != Tag::Kind::End) {
                if (inner.isOpening() && inner.localName() == "sheetView")
                    found.views.push_back(inner);
                scanner.skipElement(inner);
            }
            return found;
        } else {
            return found; // sheet views come before every other child
        }
    }
    return found;
}

} // namespace

std::optional<std::string> setActiveTab(std::string_view workbookXml, int sheetPosition) {
    xml::TagScanner scanner(workbookXml);
    const Tag root = readRoot(scanner);
    const std::string position = std::to_string(sheetPosition);
    Tag tag;
    while (scanner.next(tag)) {
        if (!tag.isOpening())
            continue;
        const std::string_view name = tag.localName();
        if (name == "workbookView") {
            std::vector<std::pair<std::string_view, std::string>> set;
            // A missing activeTab or firstSheet counts as 0, so position 0 in a view with neither
            // needs no edit. With firstSheet="3" and position 1, both attributes become "1".
            if (xml::numberAttribute(tag.text, "activeTab").value_or(0) != sheetPosition)
                set.emplace_back("activeTab", position);
            if (xml::numberAttribute(tag.text, "firstSheet").value_or(0) > sheetPosition)
                set.emplace_back("firstSheet", position);
            if (set.empty())
                return std::nullopt;
            return splice(workbookXml, tag, xml::editAttributes(tag.text, set));
        }
        if (name == "sheets") {
            // Reaching <sheets> means no workbook view came first. Position 0 is already the
            // default tab, so only a later position needs a new <bookViews>.
            if (sheetPosition == 0)
                return std::nullopt;
            const std::string prefix(root.prefix());
            return insertAt(workbookXml, tag.begin,
                            "<" + prefix + "bookViews><" + prefix + "workbookView activeTab=\"" + position +
                                "\"/></" + prefix + "bookViews>");
        }
        // <bookViews> is entered rather than skipped so that its workbookView is reached; only the
        // first one is edited.
        if (name != "bookViews")
            scanner.skipElement(tag);
    }
    throw xml::XmlError("the workbook part lists no sheets");
}

std::optional<HeadEdit> setTabSelected(std::string_view sheetXml, bool selected) {
    const SheetViews found = findSheetViews(sheetXml);
    if (selected) {
        if (found.views.empty()) {
            const std::string& p = found.prefix;
            // The head keeps every byte before insertAt and appends the new views, so this edit
            // only lengthens the part.
            return HeadEdit{found.insertAt,
                            std::string(sheetXml.substr(0, found.insertAt)) + "<" + p + "sheetViews><" + p +
                                "sheetView tabSelected=\"1\" workbookViewId=\"0\"/></" + p + "sheetViews>"};
        }
        const Tag& first = found.views.front();
        if (xml::booleanAttribute(first.text, "tabSelected"))
            return std::nullopt;
        return HeadEdit{first.end, std::string(sheetXml.substr(0, first.begin)) +
                                       xml::editAttributes(first.text, {{"tabSelected", "1"}})};
    }
    // Every view carrying tabSelected, whatever its value, loses the attribute, and the gaps
    // between edited tags are copied. With such views at bytes 100–140 and 200–250, head holds
    // bytes 0–100, the first edited tag, bytes 140–200 and the second, and replaced is 250.
    HeadEdit edit;
    for (const Tag& view : found.views) {
        if (!xml::attribute(view.text, "tabSelected"))
            continue;
        edit.head.append(sheetXml.substr(edit.replaced, view.begin - edit.replaced));
        edit.head.append(xml::editAttributes(view.text, {}, {"tabSelected"}));
        edit.replaced = view.end;
    }
    // The root start tag precedes every view, so no view ends at byte 0; 0 here means nothing was
    // edited.
    if (edit.replaced == 0)
        return std::nullopt;
    return edit;
}

bool isTabSelected(std::string_view sheetXml) {
    const SheetViews found = findSheetViews(sheetXml);
    return !found.views.empty() && xml::booleanAttribute(found.views.front().text, "tabSelected");
}

} // namespace tallowin::engine
