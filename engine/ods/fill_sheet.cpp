#include "engine/ods/fill_sheet.h"

#include "engine/common/fill_plan.h"
#include "engine/common/output_file.h"
#include "engine/xml/xml_edit.h"
#include "engine/xml/xml_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <unordered_map>

namespace tallowin::engine::ods {

namespace {

using xml::Tag;

constexpr std::string_view kYellow = "#ffff00";
constexpr int kRowsBetweenChecks = 4096;
constexpr long long kLastRow = kOdsRows;
constexpr long long kLastColumn = kOdsColumns;

// The first number after n whose membership in `set` differs from n's;
// beyond every span, a number past every row and column.
long long changeAfter(const SpanSet& set, long long n) {
    const std::vector<Span>& spans = set.spans();
    const auto span = std::lower_bound(spans.begin(), spans.end(), n,
                                       [](const Span& s, long long value) { return s.last < value; });
    if (span == spans.end())
        return kLastColumn + kLastRow;
    return span->first <= n ? span->last + 1LL : span->first;
}

long long lastOf(const SpanSet& set) {
    return set.empty() ? 0 : set.spans().back().last;
}

std::string escapeAttribute(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string decoded(std::string_view raw) {
    std::string text;
    appendXmlText(raw, text);
    return text;
}

long long repeatOf(std::string_view tag, std::string_view name) {
    const std::optional<long long> count = xml::numberAttribute(tag, name);
    return count && *count > 0 ? *count : 1;
}

std::string withRepeat(std::string_view tag, std::string_view name, long long count) {
    if (count == repeatOf(tag, name))
        return std::string(tag);
    if (count == 1)
        return xml::editAttributes(tag, {}, {name});
    return xml::editAttributes(tag, {{name, std::to_string(count)}});
}

// The namespaces of the prefixes an added style is written with.
constexpr std::pair<std::string_view, std::string_view> kAddedNamespaces[] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
};

// The declarations of those the root start tag lacks: a part that had no
// style of its own may declare neither style: nor fo:, and a style written
// with an undeclared prefix makes the part unreadable.
std::string missingNamespaces(std::string_view rootStartTag) {
    std::string declarations;
    for (const auto& [prefix, uri] : kAddedNamespaces) {
        const std::string name = "xmlns:" + std::string(prefix);
        if (!xml::attribute(rootStartTag, name))
            declarations += " " + name + "=\"" + std::string(uri) + "\"";
    }
    return declarations;
}

// The yellow clones of cell styles, made once per original style and added
// to the automatic styles of content.xml. An automatic style that is the
// clone already (one a previous fill added) is used instead, so filling an
// output again adds no styles.
class YellowStyles {
public:
    YellowStyles(std::string_view xml, const OdsContent& content) : xml_(xml), content_(content) {}

    // The clone's name, escaped for an attribute; `style` is a decoded name.
    const std::string& of(const std::string& style) {
        const auto known = clones_.find(style);
        if (known != clones_.end())
            return known->second;
        std::string name;
        do
            name = "tlwY" + std::to_string(++counter_);
        while (content_.cellStyles.contains(name));
        const auto automatic = content_.cellStyles.find(style);
        const std::string clone = automatic != content_.cellStyles.end()
                                      ? cloneAutomatic(elementOf(automatic->second), name)
                                      : "<style:style style:name=\"" + name +
                                            "\" style:family=\"table-cell\" style:parent-style-name=\"" +
                                            escapeAttribute(style) +
                                            "\"><style:table-cell-properties fo:background-color=\"" +
                                            std::string(kYellow) + "\"/></style:style>";
        if (const auto same = existingByLook().find(withoutName(clone)); same != existingByLook().end())
            return clones_.emplace(style, escapeAttribute(same->second)).first->second;
        added_ += clone;
        return clones_.emplace(style, name).first->second;
    }
    const std::string& added() const { return added_; }

private:
    std::string_view elementOf(const PartRange& range) const {
        return xml_.substr(range.begin, range.end - range.begin);
    }

    // A style element with its name left out: what it looks like.
    static std::string withoutName(std::string_view element) {
        xml::TagScanner scanner(element);
        Tag start;
        scanner.next(start);
        return xml::editAttributes(start.text, {{"style:name", ""}}) + std::string(element.substr(start.end));
    }

    // The automatic cell styles by their look; of styles that look alike,
    // the first in the document.
    const std::unordered_map<std::string, std::string>& existingByLook() {
        if (!byLook_) {
            std::vector<std::pair<PartRange, const std::string*>> styles;
            for (const auto& [name, range] : content_.cellStyles)
                styles.emplace_back(range, &name);
            std::sort(styles.begin(), styles.end(),
                      [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });
            byLook_.emplace();
            for (const auto& [range, name] : styles)
                byLook_->emplace(withoutName(elementOf(range)), *name);
        }
        return *byLook_;
    }

    // An automatic style's element under a new name with the yellow background.
    static std::string cloneAutomatic(std::string_view element, const std::string& name) {
        xml::TagScanner scanner(element);
        Tag start;
        scanner.next(start);
        std::string out = xml::editAttributes(start.text, {{"style:name", name}});
        const std::string properties =
            "<style:table-cell-properties fo:background-color=\"" + std::string(kYellow) + "\"/>";
        if (start.kind == Tag::Kind::Empty) {
            out.erase(out.size() - 2);
            return out + ">" + properties + "</style:style>";
        }
        std::size_t copied = start.end;
        Tag tag;
        bool hadProperties = false;
        while (scanner.next(tag)) {
            if (tag.isOpening() && tag.qualifiedName == "style:table-cell-properties" && !hadProperties) {
                out.append(element.substr(copied, tag.begin - copied));
                out += xml::editAttributes(tag.text, {{"fo:background-color", std::string(kYellow)}});
                copied = tag.end;
                hadProperties = true;
            }
        }
        if (!hadProperties)
            out += properties;
        out.append(element.substr(copied));
        return out;
    }

    std::string_view xml_;
    const OdsContent& content_;
    std::unordered_map<std::string, std::string> clones_;
    std::optional<std::unordered_map<std::string, std::string>> byLook_;
    std::string added_;
    int counter_ = 0;
};

// Default cell styles of a table's columns, by column.
class ColumnDefaults {
public:
    void add(long long first, long long last, std::string style) {
        if (first <= kLastColumn)
            runs_.push_back({first, std::min(last, kLastColumn), std::move(style)});
    }
    // The style column shows where neither cell nor row names one, and the
    // last column of the run of columns from `column` on that shows it.
    std::pair<const std::string*, long long> at(long long column) const {
        static const std::string kDefault = "Default";
        const auto run = std::lower_bound(runs_.begin(), runs_.end(), column,
                                          [](const Run& r, long long value) { return r.last < value; });
        if (run == runs_.end())
            return {&kDefault, kLastColumn};
        if (run->first > column)
            return {&kDefault, run->first - 1};
        return {run->style.empty() ? &kDefault : &run->style, run->last};
    }
    long long last() const { return runs_.empty() ? 0 : runs_.back().last; }

private:
    struct Run {
        long long first;
        long long last;
        std::string style;
    };
    std::vector<Run> runs_;
};

// The last row a plan's whole rows and blocks reach.
long long lastRowOf(const FillPlan& plan) {
    long long last = lastOf(plan.wholeRows);
    for (const Area& block : plan.blocks)
        last = std::max<long long>(last, block.lastRow);
    return std::min(last, kLastRow);
}

// Row numbers where what a row needs may change: each block's first row and
// the row after its last.
std::vector<long long> rowBreaks(const FillPlan& plan) {
    std::vector<long long> breaks;
    for (const Area& block : plan.blocks) {
        breaks.push_back(block.firstRow);
        breaks.push_back(block.lastRow + 1LL);
    }
    std::sort(breaks.begin(), breaks.end());
    return breaks;
}

class TableFiller {
public:
    // Appends the table with its fills to `out`.
    TableFiller(std::string_view table, const FillPlan& plan, YellowStyles& yellow,
                const std::atomic<bool>* cancel, std::string& out)
        : table_(table), plan_(plan), blocks_(plan.blocks), yellow_(yellow), cancel_(cancel),
          breaks_(rowBreaks(plan)), out_(out) {}

    void run() {
        readColumns();
        xml::TagScanner scanner(table_);
        Tag tag;
        scanner.next(tag); // <table:table>
        prefix_ = std::string(tag.prefix());
        std::optional<std::size_t> columnsOut;
        std::optional<std::size_t> rowsOut;
        std::size_t tableEndTag = table_.size();
        while (scanner.next(tag)) {
            const std::string_view name = tag.localName();
            // The tag that closes the element, whatever its name: a damaged
            // part read as the reader reads it, which ends an element at the
            // first end tag of its depth.
            if (tag.kind == Tag::Kind::End && scanner.position() == table_.size())
                tableEndTag = tag.begin;
            if (!tag.isOpening())
                continue;
            if (name == "table-column") {
                const std::size_t begin = tag.begin;
                scanner.skipElement(tag);
                copyTo(begin);
                writeColumn(tag.text, table_.substr(begin, scanner.position() - begin));
                copied_ = scanner.position();
                columnsOut = out_.size();
            } else if (name == "table-row") {
                if (!columnsOut) {
                    copyTo(tag.begin);
                    columnsOut = out_.size();
                }
                const std::size_t begin = tag.begin;
                scanner.skipElement(tag);
                copyTo(begin);
                writeRow(table_.substr(begin, scanner.position() - begin));
                copied_ = scanner.position();
                rowsOut = out_.size();
            } else if (!groupsRowsOrColumns(name)) {
                scanner.skipElement(tag);
            }
        }
        // Columns past the last declared one, and rows past the last row.
        const std::string moreColumns = addedColumns();
        const std::string moreRows = addedRows();
        copyTo(tableEndTag);
        if (!columnsOut)
            columnsOut = out_.size();
        if (!rowsOut)
            rowsOut = out_.size();
        // The later insertion first, so that the other offset still holds: a
        // damaged table may declare columns after its rows.
        if (*columnsOut > *rowsOut) {
            out_.insert(*columnsOut, moreColumns);
            out_.insert(*rowsOut, moreRows);
        } else {
            out_.insert(*rowsOut, moreRows);
            out_.insert(*columnsOut, moreColumns);
        }
        copyTo(table_.size());
    }

private:
    void copyTo(std::size_t position) {
        if (position > copied_)
            out_.append(table_.substr(copied_, position - copied_));
        copied_ = std::max(copied_, position);
    }

    // Reads the default cell styles of the declared columns. Only the columns
    // the reader and run() take count: those of the table and of its column
    // groups, not those inside any other element.
    void readColumns() {
        xml::TagScanner scanner(table_);
        Tag tag;
        scanner.next(tag); // <table:table>
        long long column = 1;
        while (scanner.next(tag)) {
            if (!tag.isOpening())
                continue;
            const std::string_view name = tag.localName();
            if (name == "table-row" || name == "table-row-group" || name == "table-header-rows" ||
                name == "table-rows")
                break;
            if (name == "table-column") {
                const long long count = repeatOf(tag.text, "table:number-columns-repeated");
                const auto style = xml::attribute(tag.text, "table:default-cell-style-name");
                defaults_.add(column, column + count - 1, style ? decoded(*style) : std::string());
                column += count;
            }
            if (!groupsRowsOrColumns(name))
                scanner.skipElement(tag);
        }
        declaredColumns_ = column - 1;
    }

    // A column element, split where whole-column fills begin and end.
    void writeColumn(std::string_view tag, std::string_view element) {
        const long long count = repeatOf(tag, "table:number-columns-repeated");
        const long long first = nextColumn_;
        const long long last = first + count - 1;
        nextColumn_ = last + 1;
        if (plan_.wholeColumns.empty() || first > kLastColumn ||
            (changeAfter(plan_.wholeColumns, first) > last &&
             !plan_.wholeColumns.contains(static_cast<int>(first)))) {
            out_ += element;
            return;
        }
        // A column element holds nothing, so its pieces are written empty.
        std::string empty(tag);
        if (!empty.ends_with("/>"))
            empty.insert(empty.size() - 1, "/");
        const auto style = xml::attribute(tag, "table:default-cell-style-name");
        for (long long from = first; from <= last;) {
            const long long to = std::min(last, changeAfter(plan_.wholeColumns, from) - 1);
            std::string piece = withRepeat(empty, "table:number-columns-repeated", to - from + 1);
            if (plan_.wholeColumns.contains(static_cast<int>(from)))
                piece = xml::editAttributes(piece, {{"table:default-cell-style-name",
                                                     yellow_.of(style ? decoded(*style) : "Default")}});
            out_ += piece;
            from = to + 1;
        }
    }

    std::string addedColumns() {
        if (plan_.wholeColumns.empty() || lastOf(plan_.wholeColumns) <= declaredColumns_)
            return {};
        std::string out;
        for (long long from = declaredColumns_ + 1;
             from <= std::min(lastOf(plan_.wholeColumns), kLastColumn);) {
            const long long to = std::min(changeAfter(plan_.wholeColumns, from) - 1, kLastColumn);
            out += "<" + prefix_ + "table-column";
            if (to > from)
                out += " table:number-columns-repeated=\"" + std::to_string(to - from + 1) + "\"";
            if (plan_.wholeColumns.contains(static_cast<int>(from)))
                out += " table:default-cell-style-name=\"" + yellow_.of("Default") + "\"";
            out += "/>";
            from = to + 1;
        }
        return out;
    }

    // What one row needs.
    struct RowNeeds {
        bool wholeRow = false;
        SpanSet blockColumns;
    };

    // A row element, split where its needs change, each piece written with
    // the cells its needs ask for.
    void writeRow(std::string_view row) {
        if (cancel_ && ++rowsSeen_ % kRowsBetweenChecks == 0 && cancel_->load(std::memory_order_relaxed))
            throw WriteError(ECANCELED, "the save was cancelled");
        const std::size_t startEnd = row.find('>') + 1;
        const std::string_view start = row.substr(0, startEnd);
        const long long count = repeatOf(start, "table:number-rows-repeated");
        const long long first = nextRow_;
        const long long last = first + count - 1;
        nextRow_ = last + 1;
        if (first > kLastRow) {
            out_ += row;
            return;
        }
        // A damaged row closed by an end tag of another name keeps it on its
        // last piece only: copied onto every piece, that tag (</table:table>
        // say) would end more than the row for a reader that matches names.
        const std::string withOwnEndTag = closedByItsOwnTag(start, row);
        for (long long from = first; from <= last;) {
            if (from > kLastRow) {
                // A run reaching past the sheet's last row: no fill reaches
                // the rest of it, kept as stored.
                out_ += withRepeat(start, "table:number-rows-repeated", last - from + 1);
                out_ += row.substr(startEnd);
                break;
            }
            const long long to = std::min(last, nextChange(from) - 1);
            const std::string_view pieceRow = to < last && !withOwnEndTag.empty() ? withOwnEndTag : row;
            RowNeeds needs{plan_.wholeRows.contains(static_cast<int>(from)),
                           blocks_.columnsIn(static_cast<int>(from))};
            std::string piece = withRepeat(start, "table:number-rows-repeated", to - from + 1);
            if (!needs.wholeRow && needs.blockColumns.empty() && plan_.wholeColumns.empty()) {
                out_ += piece;
                out_ += pieceRow.substr(startEnd);
            } else {
                writeCells(piece, pieceRow, startEnd, needs);
            }
            from = to + 1;
        }
    }

    // The row with its closing end tag replaced by one of its own name, when
    // the two names differ; empty otherwise (and for a row closing itself).
    static std::string closedByItsOwnTag(std::string_view start, std::string_view row) {
        const std::size_t closeBegin = row.rfind("</");
        if (start.ends_with("/>") || closeBegin == std::string_view::npos || closeBegin < start.size())
            return {};
        std::size_t nameEnd = 1;
        while (nameEnd < start.size() && !isXmlSpace(start[nameEnd]) && start[nameEnd] != '>' &&
               start[nameEnd] != '/')
            ++nameEnd;
        const std::string_view name = start.substr(1, nameEnd - 1);
        const std::string_view close = row.substr(closeBegin);
        if (close.size() == name.size() + 3 && close.substr(2, name.size()) == name && close.back() == '>')
            return {};
        return std::string(row.substr(0, closeBegin)) + "</" + std::string(name) + ">";
    }

    // The first row after `row` whose needs may differ from its.
    long long nextChange(long long row) const {
        long long next = changeAfter(plan_.wholeRows, row);
        const auto breakAfter = std::upper_bound(breaks_.begin(), breaks_.end(), row);
        if (breakAfter != breaks_.end())
            next = std::min(next, *breakAfter);
        return std::min(next, kLastRow + 1);
    }

    void writeCells(std::string start, std::string_view row, std::size_t startEnd, const RowNeeds& needs) {
        const bool selfClosing = start.ends_with("/>");
        if (selfClosing)
            start.erase(start.size() - 2, 1);
        const auto rowStyle = xml::attribute(start, "table:default-cell-style-name");
        const std::string rowDefault = rowStyle ? decoded(*rowStyle) : std::string();
        const auto needsYellow = [&](long long column, bool ownStyle) {
            return needs.wholeRow || needs.blockColumns.contains(static_cast<int>(column)) ||
                   (plan_.wholeColumns.contains(static_cast<int>(column)) &&
                    (ownStyle || !rowDefault.empty()));
        };
        // The first column after `column` where needsYellow may change.
        const auto needsChange = [&](long long column) {
            if (needs.wholeRow)
                return kLastColumn + 1;
            return std::min(changeAfter(needs.blockColumns, column), changeAfter(plan_.wholeColumns, column));
        };
        std::string cells;
        long long column = 1;
        std::size_t copiedCells = startEnd;
        std::size_t cellsEnd = startEnd;
        if (!selfClosing) {
            xml::TagScanner scanner(row, startEnd);
            Tag tag;
            while (scanner.next(tag)) {
                if (!tag.isOpening()) {
                    // Added cells go before the tag that closes the row, whatever its name.
                    if (tag.kind == Tag::Kind::End && scanner.position() == row.size())
                        cellsEnd = tag.begin;
                    continue;
                }
                const std::string_view name = tag.localName();
                const bool cell = name == "table-cell" || name == "covered-table-cell";
                const std::size_t begin = tag.begin;
                scanner.skipElement(tag);
                if (!cell || column > kLastColumn)
                    continue;
                const std::string_view element = row.substr(begin, scanner.position() - begin);
                const long long span = repeatOf(tag.text, "table:number-columns-repeated");
                const long long last = column + span - 1;
                const auto own = xml::attribute(tag.text, "table:style-name");
                bool touched = false;
                for (long long at = column; at <= std::min(last, kLastColumn) && !touched;
                     at = needsChange(at))
                    touched = needsYellow(at, own.has_value());
                if (touched) {
                    cells.append(row.substr(copiedCells, begin - copiedCells));
                    splitCell(cells, element, tag.text, column, last,
                              own ? std::optional(decoded(*own)) : std::nullopt, rowDefault, needsYellow,
                              needsChange);
                    copiedCells = scanner.position();
                }
                column = last + 1;
            }
        }
        cells.append(row.substr(copiedCells, cellsEnd - copiedCells));
        // Cells past the row's last cell element that must show the yellow.
        // Applications show no column default there, only the row's or the
        // document's default, and the clone is of what they show; nor do all
        // of them show a column default in columns past a row's cells, so
        // filled columns are created there too.
        const std::string shown = rowDefault.empty() ? std::string("Default") : rowDefault;
        for (long long at = column; at <= kLastColumn;) {
            long long needed = at;
            while (needed <= kLastColumn && !needsYellow(needed, true))
                needed = needsChange(needed);
            if (needed > kLastColumn)
                break;
            if (needed > at)
                appendCell(cells, needed - at, nullptr);
            const long long to = std::min(needsChange(needed) - 1, kLastColumn);
            appendCell(cells, to - needed + 1, &yellow_.of(shown));
            at = to + 1;
        }
        out_ += start;
        out_ += cells;
        out_ += selfClosing ? "</" + prefix_ + "table-row>" : std::string(row.substr(cellsEnd));
    }

    void appendCell(std::string& cells, long long count, const std::string* style) {
        cells += "<" + prefix_ + "table-cell";
        if (style)
            cells += " table:style-name=\"" + *style + "\"";
        if (count > 1)
            cells += " table:number-columns-repeated=\"" + std::to_string(count) + "\"";
        cells += "/>";
    }

    // A cell element covering columns first..last, written as pieces: those
    // that need the yellow with the clone of the style they show.
    template <class Needs, class Change>
    void splitCell(std::string& cells, std::string_view element, std::string_view startTag, long long first,
                   long long last, const std::optional<std::string>& own, const std::string& rowDefault,
                   const Needs& needsYellow, const Change& needsChange) {
        const std::string_view rest = element.substr(startTag.size());
        for (long long at = first; at <= last;) {
            long long to = std::min(last, std::max(at, std::min(needsChange(at), kLastColumn + 1) - 1));
            if (at > kLastColumn)
                to = last;
            std::string tag = withRepeat(startTag, "table:number-columns-repeated", to - at + 1);
            if (at <= kLastColumn && needsYellow(at, own.has_value())) {
                const std::string* shown = own ? &*own : rowDefault.empty() ? nullptr : &rowDefault;
                if (!shown) {
                    const auto [style, styleLast] = defaults_.at(at);
                    shown = style;
                    to = std::min(to, styleLast);
                    tag = withRepeat(startTag, "table:number-columns-repeated", to - at + 1);
                }
                tag = xml::editAttributes(tag, {{"table:style-name", yellow_.of(*shown)}});
            }
            cells += tag;
            cells += rest;
            at = to + 1;
        }
    }

    // Rows past the last row element, up to the last row a fill reaches; a
    // whole column reaches the sheet's last row, since an application may show
    // no column default in rows the table does not hold.
    std::string addedRows() {
        const long long lastNeeded = plan_.wholeColumns.empty() ? lastRowOf(plan_) : kLastRow;
        if (lastNeeded < nextRow_ || nextRow_ > kLastRow)
            return {};
        std::string rows = "<" + prefix_ + "table-row table:number-rows-repeated=\"" +
                           std::to_string(lastNeeded - nextRow_ + 1) + "\"><" + prefix_ + "table-cell/></" +
                           prefix_ + "table-row>";
        // Written through the row writer, which splits it where needed.
        std::string saved;
        std::swap(saved, out_);
        writeRow(rows);
        std::swap(saved, out_);
        return saved;
    }

    std::string_view table_;
    const FillPlan& plan_;
    BlockCursor blocks_;
    YellowStyles& yellow_;
    const std::atomic<bool>* cancel_;
    std::vector<long long> breaks_;
    ColumnDefaults defaults_;
    long long declaredColumns_ = 0;
    long long nextColumn_ = 1;
    long long nextRow_ = 1;
    long long rowsSeen_ = 0;
    std::string prefix_;
    std::string& out_;
    std::size_t copied_ = 0;
};

} // namespace

std::string fillContent(std::string_view xml, const OdsContent& content,
                        const std::map<std::size_t, std::vector<Area>>& fills,
                        const std::atomic<bool>* cancel) {
    YellowStyles yellow(xml, content);
    std::string out;
    out.reserve(xml.size() + xml.size() / 16);
    std::size_t copied = 0;
    const auto copyTo = [&](std::size_t position) {
        out.append(xml.substr(copied, position - copied));
        copied = position;
    };
    // The clones go where the automatic styles end; they are known once
    // every table is written.
    copyTo(content.emptyAutomaticStyles ? content.emptyAutomaticStyles->begin
                                        : content.automaticStylesInsert);
    const std::size_t stylesAt = out.size();
    if (content.emptyAutomaticStyles)
        copied = content.emptyAutomaticStyles->end;
    for (const auto& [index, areas] : fills) {
        if (areas.empty() || index >= content.tables.size())
            continue;
        const PartRange& element = content.tables[index].element;
        // Where the part is whole, its automatic styles end before its body.
        if (element.begin < copied)
            throw xml::XmlError("the automatic styles end after the table \"" + content.tables[index].name +
                                "\" begins");
        copyTo(element.begin);
        const FillPlan plan(areas);
        TableFiller(xml.substr(element.begin, element.end - element.begin), plan, yellow, cancel, out).run();
        copied = element.end;
    }
    copyTo(xml.size());
    out.insert(stylesAt, content.hasAutomaticStyles
                             ? yellow.added()
                             : "<office:automatic-styles>" + yellow.added() + "</office:automatic-styles>");
    // The root start tag comes before the styles, so it is where it was.
    const std::string_view root =
        xml.substr(content.rootStartTag.begin, content.rootStartTag.end - content.rootStartTag.begin);
    if (!yellow.added().empty())
        out.insert(content.rootStartTag.end - (root.ends_with("/>") ? 2 : 1), missingNamespaces(root));
    return out;
}

std::string setActiveTable(std::string_view settingsXml, std::string_view tableName) {
    xml::TagScanner scanner(settingsXml);
    Tag tag;
    while (scanner.next(tag)) {
        if (tag.kind != Tag::Kind::Start || tag.localName() != "config-item" ||
            xml::attribute(tag.text, "config:name") != "ActiveTable")
            continue;
        const std::size_t close = settingsXml.find('<', tag.end);
        if (close == std::string_view::npos)
            break;
        std::string out(settingsXml.substr(0, tag.end));
        out += escapeAttribute(tableName);
        out.append(settingsXml.substr(close));
        return out;
    }
    return std::string(settingsXml);
}

} // namespace tallowin::engine::ods
