/*
 * Parses a workbook's styles part once, keeping the bytes before its root element and after its
 * last '>' aside so text() can put them back around the re-serialized root. yellowOf is the entry
 * point. On first use it finds or adds a solid yellow fill, indexes the yellow cell formats
 * already present by their markup, and pads cellXfs with plain formats up to the highest index the
 * workbook uses. It then clones the asked format with the yellow fill, or reuses an identical
 * yellow format instead of adding a duplicate. Results are cached per source index, and changed()
 * reports whether the part gained a fill or a format.
 */
#include "engine/xlsx/fill_styles.h"

#include "engine/xml/xml_edit.h"
#include "engine/xml/xml_text.h"

#include <algorithm>
#include <sstream>
#include <strings.h>
#include <vector>

namespace tallowin::engine {

namespace {

// Compared without regard to case against a fill's fgColor rgb, so a fill written as "ffffff00" is
// reused too.
constexpr const char* kYellowArgb = "FFFFFF00";

// The namespace prefix with its colon, "x:" for "x:styleSheet" and empty for an unprefixed name,
// so created elements take the same prefix as the root.
std::string prefixOf(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string{} : std::string(name.substr(0, colon + 1));
}

// The styleSheet's children in the order the schema requires.
constexpr std::string_view kStyleSheetOrder[] = {"numFmts",      "fonts",   "fills",      "borders",
                                                 "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                                                 "tableStyles",  "colors",  "extLst"};

// The named child of the styleSheet, created empty at its schema position
// when missing.
pugi::xml_node requireSection(pugi::xml_node root, std::string_view local) {
    if (pugi::xml_node found = childByLocalName(root, local))
        return found;
    // local is looked up in the order table, so it must be one of its names. Example: adding
    // "fills" to a root holding numFmts, fonts and borders gives rank 2, and the new element goes
    // before borders, the first later-ranked child; with no later child it is appended.
    std::size_t rank = 0;
    while (kStyleSheetOrder[rank] != local)
        ++rank;
    const std::string name = prefixOf(root) + std::string(local);
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        for (std::size_t later = rank + 1; later < std::size(kStyleSheetOrder); ++later)
            if (localName(node.name()) == kStyleSheetOrder[later])
                return root.insert_child_before(name.c_str(), node);
    }
    return root.append_child(name.c_str());
}

// Keeps the section's count attribute equal to its entries after each addition, creating the
// attribute when the part had none.
void setCount(pugi::xml_node section, std::size_t count) {
    pugi::xml_attribute attr = section.attribute("count");
    if (!attr)
        attr = section.append_attribute("count");
    attr.set_value(std::to_string(count).c_str());
}

// Raw serialization used as the key that detects an identical yellow format, so two formats match
// only when their markup, attribute order included, is the same.
std::string markup(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// Builds a fill whose patternFill has the given pattern; with a color it also sets the foreground
// rgb and a background of indexed 64.
void appendPatternFill(pugi::xml_node fills, const std::string& prefix, const char* pattern,
                       const char* argb) {
    pugi::xml_node patternFill =
        fills.append_child((prefix + "fill").c_str()).append_child((prefix + "patternFill").c_str());
    patternFill.append_attribute("patternType") = pattern;
    if (argb) {
        patternFill.append_child((prefix + "fgColor").c_str()).append_attribute("rgb") = argb;
        patternFill.append_child((prefix + "bgColor").c_str()).append_attribute("indexed") = "64";
    }
}

// Where the root element starts: after the declaration, comments and DOCTYPE.
std::size_t rootStart(std::string_view text) {
    xml::TagScanner scanner(text);
    xml::Tag tag;
    while (scanner.next(tag))
        if (tag.isOpening())
            return tag.begin;
    throw xml::XmlError("the styles part has no root element");
}

} // namespace

YellowStyles::YellowStyles(std::string_view stylesXml) {
    const std::size_t start = rootStart(stylesXml);
    prologue_ = stylesXml.substr(0, start);
    // Only the span from the root to the last '>' is parsed; whatever follows it, such as trailing
    // line ends, is kept as the epilogue.
    const std::size_t close = stylesXml.rfind('>');
    epilogue_ = stylesXml.substr(close + 1);
    // Whitespace-only text is kept and line ends are not normalized, so untouched parts of the
    // tree print back with their original spacing and line breaks.
    const unsigned flags = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    const pugi::xml_parse_result result =
        doc_.load_buffer(stylesXml.data() + start, close + 1 - start, flags, pugi::encoding_utf8);
    if (!result)
        throw xml::XmlError(std::string("the styles part is damaged: ") + result.description());
    // A part without cellXfs leaves xfs_ empty; yellowOf creates the section when it first needs a
    // format.
    cellXfs_ = childByLocalName(doc_.document_element(), "cellXfs");
    if (cellXfs_)
        xfs_ = listEntries(cellXfs_, "xf");
    // Keeps the original entry count, which borderOf and the range check in yellowOf use even
    // after padding and clones have grown xfs_.
    formatCount_ = xfs_.size();
}

void YellowStyles::reserveFormatsUpTo(std::size_t highestUsed) {
    // Only grows, so calls made for several sheets leave the highest index.
    highestUsed_ = std::max(highestUsed_, highestUsed);
}

int YellowStyles::yellowFillId() {
    // Cached after the first call, so the fills list is searched and extended at most once.
    if (yellowFillId_ >= 0)
        return yellowFillId_;
    pugi::xml_node root = doc_.document_element();
    pugi::xml_node fills = requireSection(root, "fills");
    const std::vector<pugi::xml_node> existing = listEntries(fills, "fill");
    // An existing solid fill with a yellow foreground is reused at its own position.
    for (std::size_t i = 0; i < existing.size(); ++i) {
        const pugi::xml_node pattern = childByLocalName(entryElement(existing[i], "fill"), "patternFill");
        const pugi::xml_node fg = childByLocalName(pattern, "fgColor");
        if (std::string_view(pattern.attribute("patternType").value()) == "solid" &&
            strcasecmp(fg.attribute("rgb").value(), kYellowArgb) == 0) {
            yellowFillId_ = static_cast<int>(i);
            return yellowFillId_;
        }
    }
    const std::string prefix = prefixOf(root);
    if (existing.empty()) {
        // Spreadsheet applications expect these two fills first.
        appendPatternFill(fills, prefix, "none", nullptr);
        appendPatternFill(fills, prefix, "gray125", nullptr);
    }
    appendPatternFill(fills, prefix, "solid", kYellowArgb);
    // Counting after the append gives the new fill's index: with an empty list the two defaults
    // take 0 and 1, so yellow is 2.
    const std::size_t fillCount = listEntries(fills, "fill").size();
    setCount(fills, fillCount);
    yellowFillId_ = static_cast<int>(fillCount) - 1;
    changed_ = true;
    return yellowFillId_;
}

bool YellowStyles::isYellow(const pugi::xml_node& entry, int fillId) const {
    const pugi::xml_node xf = entryElement(entry, "xf");
    const pugi::xml_attribute apply = xf.attribute("applyFill");
    // A format counts as yellow only when it names the yellow fill and its applyFill is absent or
    // not "0" or "false"; one with applyFill off is treated as not showing the fill and gets
    // cloned.
    return xf.attribute("fillId").as_int(-1) == fillId &&
           (!apply || (std::string_view(apply.value()) != "0" && std::string_view(apply.value()) != "false"));
}

// Example with 5 formats and highestUsed_ 8: index 7 is kept and becomes a padded plain format,
// while 9 and -1 become 0.
int YellowStyles::yellowOf(int xfIndex) {
    // Cells whose index lies beyond the list look plain (and show their
    // values as General), as the formats padding the list up to them are.
    // An index no sheet was seen to use is taken as format 0.
    if (xfIndex < 0 || static_cast<std::size_t>(xfIndex) >= std::max(highestUsed_ + 1, formatCount_))
        xfIndex = 0;
    if (const auto known = cloneOf_.find(xfIndex); known != cloneOf_.end())
        return known->second;
    // Runs before any cloning so the fill exists, and may add the fill even when the source turns
    // out to be yellow already.
    const int fillId = yellowFillId();
    // With no formats at all, a plain format 0 is created so there is a source to clone.
    if (xfs_.empty()) {
        cellXfs_ = requireSection(doc_.document_element(), "cellXfs");
        appendPlainFormat();
    }
    // Indexed once, before padding and cloning, so only formats already yellow in the part become
    // keys here; clones made later are added as they are created.
    if (!yellowIndexed_) {
        for (std::size_t i = 0; i < xfs_.size(); ++i)
            if (isYellow(xfs_[i], fillId))
                yellowByMarkup_.emplace(markup(xfs_[i]), static_cast<int>(i));
        yellowIndexed_ = true;
    }
    // Padding comes before the first clone so that clone lands after index highestUsed_; later
    // calls find nothing left to pad.
    padFormats();
    const pugi::xml_node source = xfs_[static_cast<std::size_t>(xfIndex)];
    if (isYellow(source, fillId))
        return cloneOf_[xfIndex] = xfIndex;

    // The copy goes after the last entry so existing indices never shift, and every alternative of
    // an mc:AlternateContent entry gets the fill.
    pugi::xml_node clone = cellXfs_.insert_copy_after(source, xfs_.back());
    for (pugi::xml_node xf : entryAlternatives(clone, "xf")) {
        (xf.attribute("fillId") ? xf.attribute("fillId") : xf.append_attribute("fillId")) = fillId;
        (xf.attribute("applyFill") ? xf.attribute("applyFill") : xf.append_attribute("applyFill")) = "1";
    }
    const std::string key = markup(clone);
    // An identical yellow format already present is reused and the clone removed, leaving the list
    // and its count as they were.
    if (const auto same = yellowByMarkup_.find(key); same != yellowByMarkup_.end()) {
        cellXfs_.remove_child(clone);
        return cloneOf_[xfIndex] = same->second;
    }
    // The new index is the list length before the push.
    const int index = static_cast<int>(xfs_.size());
    xfs_.push_back(clone);
    yellowByMarkup_.emplace(key, index);
    setCount(cellXfs_, xfs_.size());
    changed_ = true;
    return cloneOf_[xfIndex] = index;
}

int YellowStyles::borderOf(int xfIndex) const {
    // An index between the original count and highestUsed_ is a padded plain format, hence border
    // 0.
    if (static_cast<std::size_t>(xfIndex) >= formatCount_ &&
        static_cast<std::size_t>(xfIndex) <= highestUsed_)
        return 0; // plain, as above
    // Negative indices and other indices past the original list look like format 0, as in
    // yellowOf.
    if (xfIndex < 0 || static_cast<std::size_t>(xfIndex) >= formatCount_)
        xfIndex = 0;
    if (static_cast<std::size_t>(xfIndex) >= xfs_.size())
        return 0;
    return entryElement(xfs_[static_cast<std::size_t>(xfIndex)], "xf").attribute("borderId").as_int(0);
}

void YellowStyles::appendPlainFormat() {
    const std::string name = prefixOf(cellXfs_) + "xf";
    // Placed right after the last entry when there is one, so nodes that followed it stay after
    // the new entry.
    pugi::xml_node plain = xfs_.empty() ? cellXfs_.append_child(name.c_str())
                                        : cellXfs_.insert_child_after(name.c_str(), xfs_.back());
    for (const char* attribute : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
        plain.append_attribute(attribute) = "0";
    xfs_.push_back(plain);
    setCount(cellXfs_, xfs_.size());
}

// With 5 entries and highestUsed_ 8, four plain formats take indices 5 to 8 and the first clone
// gets 9.
void YellowStyles::padFormats() {
    // Cells that name an index beyond the list would take the look of a
    // clone appended there: plain formats, as such cells look, fill the gap.
    while (xfs_.size() <= highestUsed_)
        appendPlainFormat();
}

std::string YellowStyles::text() const {
    std::ostringstream out;
    // Printed raw, with no indentation, between the kept prologue and epilogue.
    doc_.document_element().print(out, "", pugi::format_raw);
    return prologue_ + out.str() + epilogue_;
}

} // namespace tallowin::engine
