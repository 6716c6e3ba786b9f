#include "engine/ods/read_cells.h"

#include "engine/common/error.h"
#include "engine/common/formula_results.h"
#include "engine/ods/ods_number_styles.h"
#include "engine/xml/xml_scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

namespace tallowin::engine::ods {

namespace {

constexpr std::string_view kPart = "content.xml";
using Token = XmlScanner::Token;

// A scanner over the part from an offset on, giving offsets into the whole part.
class PartScanner {
public:
    explicit PartScanner(std::string_view xml, std::size_t from = 0)
        : xml_(xml), base_(from), scanner_(xml.substr(from), kPart) {}
    XmlScanner& operator*() { return scanner_; }
    XmlScanner* operator->() { return &scanner_; }
    std::size_t position() const { return base_ + scanner_.position(); }
    void jumpTo(std::size_t offset) {
        base_ = offset;
        scanner_ = XmlScanner(xml_.substr(offset), kPart);
    }

private:
    std::string_view xml_;
    std::size_t base_;
    XmlScanner scanner_;
};

std::string attributeText(const XmlScanner& scanner, std::string_view name) {
    bool found = false;
    std::string text;
    appendXmlText(scanner.attribute(name, found), text);
    return text;
}

// Reads a <style:style> element whose start tag was just read: records the
// automatic cell styles and the table styles that hide their table.
void readAutomaticStyle(PartScanner& scanner, std::size_t begin, OdsContent& content,
                        std::unordered_map<std::string, bool>& hiddenTableStyles,
                        NumberStyles& numberStyles) {
    bool found = false;
    std::string name = attributeText(*scanner, "style:name");
    const std::string family = attributeText(*scanner, "style:family");
    if (family == "table" && !scanner->selfClosing()) {
        for (int depth = 1; depth > 0;) {
            const Token token = scanner->next();
            if (token == Token::End)
                scanner->fail("ends inside a style");
            if (token == Token::EndTag) {
                --depth;
            } else if (token == Token::StartTag) {
                if (scanner->name() == "table-properties" &&
                    scanner->attribute("table:display", found) == "false")
                    hiddenTableStyles[name] = true;
                depth += scanner->selfClosing() ? 0 : 1;
            }
        }
        return;
    }
    if (family == "table-cell")
        numberStyles.addCellStyle(name, attributeText(*scanner, "style:data-style-name"),
                                  attributeText(*scanner, "style:parent-style-name"));
    scanner->skipElement();
    if (family == "table-cell")
        content.cellStyles[std::move(name)] = {begin, scanner.position()};
}

// The end of the <table:table> element starting at `begin`, found by its end
// tag where the table holds no table of its own, else by reading it through.
std::size_t tableEnd(std::string_view xml, PartScanner& scanner) {
    constexpr std::string_view kEndTag = "</table:table>";
    const std::size_t from = scanner.position();
    const std::size_t endTag = xml.find(kEndTag, from);
    if (endTag != std::string_view::npos) {
        const std::string_view inside = xml.substr(from, endTag - from);
        if (inside.find("<table:table ") == std::string_view::npos &&
            inside.find("<table:table>") == std::string_view::npos)
            return endTag + kEndTag.size();
    }
    scanner->skipElement();
    return scanner.position();
}

void checkCancel(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Error(ErrorCode::Cancelled, "the reading was cancelled");
}

bool isExternalReferenceCache(std::string_view tableName) {
    return tableName.size() > 3 && tableName.front() == '\'' &&
           tableName.find("'#", 1) != std::string_view::npos;
}

} // namespace

OdsContent readContent(std::string_view xml, std::optional<std::string_view> stylesXml,
                       const std::atomic<bool>* cancel) {
    OdsContent content;
    NumberStyles numberStyles;
    bool stylesRead = stylesXml.has_value();
    try {
        if (stylesXml)
            numberStyles.readStylesPart(*stylesXml);
    } catch (const Error&) {
        stylesRead = false;
    }
    std::unordered_map<std::string, bool> hiddenTableStyles;
    std::vector<std::string> tableStyles;
    PartScanner scanner(xml);
    bool sawRoot = false;
    bool found = false;
    for (;;) {
        checkCancel(cancel);
        const std::size_t tagBegin = scanner.position();
        const Token token = scanner->next();
        if (token == Token::End)
            break;
        if (token == Token::EndTag) {
            if (scanner->name() == "automatic-styles")
                content.automaticStylesInsert = tagBegin;
            continue;
        }
        if (token != Token::StartTag)
            continue;
        const std::string_view name = scanner->name();
        if (!sawRoot) {
            if (name != "document-content" && name != "document")
                scanner->fail("is not an OpenDocument content part");
            sawRoot = true;
            // What precedes the root's '<' is the prolog: no '<' is in an attribute.
            content.rootStartTag = PartRange{xml.rfind('<', scanner.position() - 1), scanner.position()};
        } else if (name == "automatic-styles") {
            if (scanner->selfClosing())
                content.emptyAutomaticStyles = PartRange{tagBegin, scanner.position()};
            else
                content.hasAutomaticStyles = true;
        } else if (name == "style") {
            readAutomaticStyle(scanner, tagBegin, content, hiddenTableStyles, numberStyles);
        } else if (NumberStyles::isDataStyle(name)) {
            numberStyles.readDataStyle(*scanner);
        } else if (name == "body") {
            if (!content.hasAutomaticStyles && !content.emptyAutomaticStyles)
                content.automaticStylesInsert = tagBegin;
        } else if (name == "null-date") {
            content.date1904 = scanner->attribute("table:date-value", found).starts_with("1904-01-01");
        } else if (name == "table") {
            OdsTable table;
            table.name = attributeText(*scanner, "table:name");
            tableStyles.push_back(attributeText(*scanner, "table:style-name"));
            table.element.begin = tagBegin;
            if (scanner->selfClosing()) {
                table.element.end = scanner.position();
            } else {
                table.element.end = tableEnd(xml, scanner);
                scanner.jumpTo(table.element.end);
            }
            // A table named 'document'#sheet caches the cells an external
            // reference reads from another document; it is not a sheet.
            if (!isExternalReferenceCache(table.name))
                content.tables.push_back(std::move(table));
            else
                tableStyles.pop_back();
        } else if (name != "spreadsheet" && name != "calculation-settings") {
            scanner->skipElement();
        }
    }
    if (!sawRoot)
        scanner->fail("holds no document");
    // Added styles go before the automatic styles' end tag, else before the body;
    // a part with neither gets them first in its root element.
    if (content.automaticStylesInsert == 0) {
        if (content.hasAutomaticStyles)
            scanner->fail("never closes its automatic styles");
        content.automaticStylesInsert = content.rootStartTag.end;
    }
    for (std::size_t i = 0; i < content.tables.size(); ++i)
        content.tables[i].hidden = hiddenTableStyles.contains(tableStyles[i]);
    if (stylesRead) {
        content.standardNumberStyles = numberStyles.standardCellStyles();
        content.cellFormats = numberStyles.cellFormats();
    }
    return content;
}

bool groupsRowsOrColumns(std::string_view localName) {
    return localName == "table-column-group" || localName == "table-header-columns" ||
           localName == "table-columns" || localName == "table-row-group" ||
           localName == "table-header-rows" || localName == "table-rows";
}

bool writtenByLibreOfficeFamily(std::string_view metaXml) {
    constexpr std::string_view kTag = "<meta:generator>";
    const std::size_t at = metaXml.find(kTag);
    if (at == std::string_view::npos)
        return false;
    const std::string_view generator = metaXml.substr(at + kTag.size());
    return generator.starts_with("LibreOffice") || generator.starts_with("OpenOffice") ||
           generator.starts_with("StarOffice");
}

// ---- cells ----

namespace {

// A repeat count: a positive number, else 1.
std::uint64_t countOf(std::string_view value) {
    std::uint64_t count = 1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    return error == std::errc() && end == value.data() + value.size() && count > 0 ? count : 1;
}

std::uint64_t repeatCount(const XmlScanner& scanner, std::string_view name) {
    bool found = false;
    const std::string_view value = scanner.attribute(name, found);
    return found ? countOf(value) : 1;
}

// Appends the text of a <text:p> or <text:h> whose start tag was just read,
// as an application shows it: white space collapsed to single spaces and
// dropped at the paragraph's start, <text:s> spaces, tabs and line breaks
// kept, spans and links read through, notes, annotations and drawings left out.
void appendParagraph(XmlScanner& scanner, std::string& out) {
    if (scanner.selfClosing())
        return;
    bool afterSpace = true;
    std::string chunk;
    for (int depth = 1; depth > 0;) {
        switch (scanner.next()) {
        case Token::End:
            scanner.fail("ends inside a paragraph");
        case Token::EndTag:
            --depth;
            break;
        case Token::Text:
            chunk.clear();
            scanner.appendText(chunk);
            for (const char c : chunk) {
                if (isXmlSpace(c)) {
                    if (!afterSpace)
                        out += ' ';
                    afterSpace = true;
                } else {
                    out += c;
                    afterSpace = false;
                }
            }
            break;
        case Token::StartTag: {
            const std::string_view name = scanner.name();
            if (name == "s") {
                out.append(
                    static_cast<std::size_t>(std::min<std::uint64_t>(repeatCount(scanner, "text:c"), 1024)),
                    ' ');
                afterSpace = false;
            } else if (name == "tab") {
                out += '\t';
                afterSpace = false;
            } else if (name == "line-break") {
                out += '\n';
                afterSpace = false;
            } else if (name == "annotation" || name == "note" || name == "frame" || name == "custom-shape" ||
                       name == "ruby-text" || name == "bookmark-ref" || name == "soft-page-break") {
                scanner.skipElement();
                continue;
            }
            if (name == "s" || name == "tab" || name == "line-break")
                scanner.skipElement();
            else if (!scanner.selfClosing())
                ++depth;
            break;
        }
        }
    }
}

// The value of a cell that stores no text: a number (a date or time in days)
// or a text.
struct BareValue {
    std::optional<double> number;
    // A date or time value, counted from 1899-12-30 whatever the document's null date.
    bool fromDateValue = false;
    std::string text;
};

// One cell element of a row: its columns and, for a cell with content, its text.
struct RowCell {
    std::uint64_t columns = 1;
    bool hasContent = false;
    bool formula = false;
    bool callsVolatile = false; // looked at only when formula results are asked for
    std::string text;
    // A repeated number cell naming no style, in a row naming none, takes each
    // column's default style: where that shows the standard format, this text.
    std::optional<std::string> standardText;
    // The same cell storing no text: its value through each column's style.
    std::vector<std::string> textByColumn;
};

// The default cell styles of a table's columns, as runs in column order.
class ColumnStyles {
public:
    // Reads a <table:table-column> whose start tag was just read.
    void add(const XmlScanner& scanner) {
        std::string style;
        bool found = false;
        appendXmlText(scanner.attribute("table:default-cell-style-name", found), style);
        runs_.push_back(Run{next_, std::move(style)});
        next_ += repeatCount(scanner, "table:number-columns-repeated");
    }
    // The default cell style of a 1-based column; "" for none, as for the
    // columns after the last one declared.
    std::string_view of(std::uint64_t column) const {
        if (column >= next_)
            return {};
        const auto after = std::upper_bound(runs_.begin(), runs_.end(), column,
                                            [](std::uint64_t c, const Run& run) { return c < run.first; });
        return after == runs_.begin() ? std::string_view() : std::string_view(std::prev(after)->style);
    }

private:
    struct Run {
        std::uint64_t first;
        std::string style;
    };
    std::vector<Run> runs_;
    std::uint64_t next_ = 1;
};

// What decides whether a number cell shows in the standard format: the styles
// that do, and the default styles a cell naming none takes from its row, else
// from its column.
struct StyleContext {
    const std::unordered_set<std::string>& standard;
    bool formulasShowStoredText;
    const ColumnStyles& columns;
    std::string_view rowStyle;

    const std::unordered_map<std::string, DataFormat>& formats;
    bool date1904;

    bool showsStandard(std::string_view cellStyle, std::uint64_t column) const {
        return standard.contains(styleName(cellStyle, column));
    }
    // How the cell shows a value it stores no text for; null where its style
    // leads nowhere.
    const DataFormat* formatOf(std::string_view cellStyle, std::uint64_t column) const {
        const auto format = formats.find(styleName(cellStyle, column));
        return format == formats.end() ? nullptr : &format->second;
    }
    void appendBare(std::string& out, const DataFormat& format, const BareValue& value) const {
        if (value.number)
            format.appendNumber(out, *value.number, date1904 && !value.fromDateValue);
        else
            format.appendText(out, value.text);
    }

private:
    std::string styleName(std::string_view cellStyle, std::uint64_t column) const {
        std::string_view style = cellStyle;
        if (style.empty())
            style = rowStyle.empty() ? columns.of(column) : rowStyle;
        if (style.find('&') == std::string_view::npos)
            return std::string(style);
        std::string name;
        appendXmlText(style, name);
        return name;
    }
};

// A number as written in office:value; nullopt for one that is not finite.
std::optional<double> numberOf(std::string_view raw) {
    raw = trimmedXmlSpace(raw);
    if (raw.starts_with('+'))
        raw.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (error != std::errc() || end != raw.data() + raw.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The value of a cell of this type as its office: attributes hold it; nullopt
// for a type without one or a value that does not read.
std::optional<BareValue> bareValueOf(std::string_view valueType, std::string_view value,
                                     std::string_view stringValue, std::string_view booleanValue,
                                     std::string_view dateValue, std::string_view timeValue) {
    BareValue bare;
    if (valueType == "float" || valueType == "percentage" || valueType == "currency") {
        bare.number = numberOf(value);
    } else if (valueType == "date" || valueType == "time") {
        bare.fromDateValue = true;
        std::string raw;
        appendXmlText(valueType == "date" ? dateValue : timeValue, raw);
        bare.number = valueType == "date" ? serialOfDate(raw) : daysOfDuration(raw);
    } else if (valueType == "boolean") {
        const std::string_view flag = trimmedXmlSpace(booleanValue);
        if (flag == "true" || flag == "false")
            bare.number = flag == "true" ? 1 : 0;
    } else if (valueType == "string") {
        appendXmlText(stringValue, bare.text);
        return bare;
    }
    return bare.number ? std::optional<BareValue>(std::move(bare)) : std::nullopt;
}

// Reads a cell element, at `column`, whose start tag was just read.
RowCell readCell(XmlScanner& scanner, const StyleContext& styles, std::uint64_t column, bool formulaTexts) {
    RowCell cell;
    bool formula = false;
    std::string_view valueType, style;
    std::string_view value, stringValue, booleanValue, dateValue, timeValue;
    // One pass over the attributes: a sheet is made of cell tags.
    scanner.forEachAttribute([&](std::string_view name, std::string_view raw) {
        if (!name.starts_with("office:")) {
            if (name == "table:number-columns-repeated")
                cell.columns = countOf(raw);
            else if (name == "table:style-name")
                style = raw;
            else if (name == "table:formula") {
                formula = true;
                cell.callsVolatile = formulaTexts && callsVolatileFunction(raw);
            }
            return true;
        }
        const std::string_view local = name.substr(7);
        if (local == "value-type")
            valueType = raw;
        else if (local == "value")
            value = raw;
        else if (local == "string-value")
            stringValue = raw;
        else if (local == "boolean-value")
            booleanValue = raw;
        else if (local == "date-value")
            dateValue = raw;
        else if (local == "time-value")
            timeValue = raw;
        return true;
    });
    cell.hasContent = !valueType.empty();
    cell.formula = formula;
    // The value as stored, for a cell that holds no paragraph.
    std::string fallback;
    if (valueType == "boolean")
        fallback = booleanValue == "true"    ? "TRUE"
                   : booleanValue == "false" ? "FALSE"
                                             : std::string(booleanValue);
    else if (cell.hasContent)
        appendXmlText(valueType == "string" ? stringValue
                      : valueType == "date" ? dateValue
                      : valueType == "time" ? timeValue
                                            : value,
                      fallback);
    bool paragraphs = false;
    if (!scanner.selfClosing()) {
        for (;;) {
            const Token token = scanner.next();
            if (token == Token::End)
                scanner.fail("ends inside a cell");
            if (token == Token::EndTag)
                break;
            if (token != Token::StartTag)
                continue;
            if (scanner.name() == "p" || scanner.name() == "h") {
                if (paragraphs)
                    cell.text += '\n';
                paragraphs = true;
                appendParagraph(scanner, cell.text);
            } else {
                scanner.skipElement();
            }
        }
        if (paragraphs) {
            // An empty paragraph (a cell of a matrix result that shows nothing) stays empty.
            if (cell.text.empty())
                return cell;
            fallback.clear();
        }
    }
    if (cell.text.empty())
        cell.text = std::move(fallback);
    const bool styleByColumn = style.empty() && styles.rowStyle.empty() && cell.columns > 1;
    // A cell storing no text shows its value through its data style.
    if (!paragraphs && cell.hasContent) {
        if (std::optional<BareValue> bare =
                bareValueOf(valueType, value, stringValue, booleanValue, dateValue, timeValue)) {
            if (styleByColumn) {
                const std::uint64_t shown =
                    column > kOdsColumns ? 0
                                         : std::min<std::uint64_t>(cell.columns, kOdsColumns - column + 1);
                for (std::uint64_t at = column; at < column + shown; ++at) {
                    std::string& text = cell.textByColumn.emplace_back();
                    if (const DataFormat* format = styles.formatOf({}, at))
                        styles.appendBare(text, *format, *bare);
                    else
                        text = cell.text;
                }
                return cell;
            }
            if (const DataFormat* format = styles.formatOf(style, column)) {
                cell.text.clear();
                styles.appendBare(cell.text, *format, *bare);
                return cell;
            }
        }
    }
    // A number the producer rendered its own way shows as LibreOffice renders it;
    // a formula's stored error value stays.
    if (valueType == "float" && !(formula && styles.formulasShowStoredText) &&
        !(value == cell.text && standardShowsAsWritten(value)) && !isErrorText(cell.text)) {
        const std::optional<double> number =
            styleByColumn || styles.showsStandard(style, column) ? numberOf(value) : std::nullopt;
        if (number) {
            std::string standard;
            appendStandardNumber(standard, *number);
            if (styleByColumn)
                cell.standardText = std::move(standard);
            else
                cell.text = std::move(standard);
        }
    }
    cell.hasContent = cell.hasContent || !cell.text.empty();
    return cell;
}

} // namespace

void visitCells(std::string_view xml, const OdsContent& content, const OdsTable& table,
                const std::function<void(std::uint32_t, std::uint32_t, std::string_view)>& visit,
                const std::atomic<bool>* cancel, const FormulaText* formulaText) {
    XmlScanner scanner(xml.substr(table.element.begin, table.element.end - table.element.begin), kPart);
    if (scanner.next() != Token::StartTag || scanner.selfClosing())
        return;
    std::uint64_t row = 1;
    std::uint64_t expanded = 0;
    std::vector<RowCell> cells;
    ColumnStyles columnStyles;
    for (int depth = 1; depth > 0 && row <= kOdsRows;) {
        const Token token = scanner.next();
        if (token == Token::End)
            scanner.fail("ends inside a table");
        if (token == Token::EndTag) {
            --depth;
            continue;
        }
        if (token != Token::StartTag)
            continue;
        const std::string_view name = scanner.name();
        if (groupsRowsOrColumns(name)) {
            depth += scanner.selfClosing() ? 0 : 1;
            continue;
        }
        if (name == "table-column") {
            columnStyles.add(scanner);
            scanner.skipElement();
            continue;
        }
        if (name != "table-row") {
            scanner.skipElement();
            continue;
        }
        checkCancel(cancel);
        const std::uint64_t rows =
            std::min<std::uint64_t>(repeatCount(scanner, "table:number-rows-repeated"), kOdsRows - row + 1);
        bool found = false;
        const StyleContext styles{content.standardNumberStyles,
                                  content.formulasShowStoredText,
                                  columnStyles,
                                  scanner.attribute("table:default-cell-style-name", found),
                                  content.cellFormats,
                                  content.date1904};
        cells.clear();
        std::uint64_t rowCells = 0;
        std::uint64_t column = 1;
        if (!scanner.selfClosing()) {
            for (;;) {
                const Token inRow = scanner.next();
                if (inRow == Token::End)
                    scanner.fail("ends inside a row");
                if (inRow == Token::EndTag)
                    break;
                if (inRow != Token::StartTag)
                    continue;
                if (scanner.name() == "table-cell" || scanner.name() == "covered-table-cell") {
                    cells.push_back(readCell(scanner, styles, column, formulaText != nullptr));
                    column += cells.back().columns;
                    if (cells.back().hasContent)
                        rowCells += cells.back().columns;
                } else {
                    scanner.skipElement();
                }
            }
        }
        if (rowCells > 0) {
            expanded += std::min<std::uint64_t>(rowCells, kOdsColumns) * rows;
            if (expanded > kMaxExpandedCells)
                throw Error(ErrorCode::TooLarge,
                            "the sheet \"" + table.name + "\" repeats its cells beyond the engine's limit");
            for (std::uint64_t r = row; r < row + rows; ++r) {
                checkCancel(cancel); // a row may be repeated a million times
                std::uint64_t at = 1;
                for (const RowCell& cell : cells) {
                    const std::uint64_t first = at;
                    const std::uint64_t last = std::min<std::uint64_t>(at + cell.columns - 1, kOdsColumns);
                    for (; cell.hasContent && at <= last; ++at) {
                        const auto cellRow = static_cast<std::uint32_t>(r);
                        const auto cellColumn = static_cast<std::uint32_t>(at);
                        if (cell.formula && formulaText) {
                            const bool stale = !content.formulasShowStoredText || cell.callsVolatile;
                            if (const auto computed = (*formulaText)(cellRow, cellColumn, stale)) {
                                visit(cellRow, cellColumn, *computed);
                                continue;
                            }
                        }
                        const bool standard = cell.standardText && styles.showsStandard({}, at);
                        visit(cellRow, cellColumn,
                              at - first < cell.textByColumn.size() ? cell.textByColumn[at - first]
                              : standard                            ? *cell.standardText
                                                                    : cell.text);
                    }
                    at = last + 1;
                    if (at > kOdsColumns)
                        break;
                }
            }
        }
        row += rows;
    }
}

} // namespace tallowin::engine::ods
