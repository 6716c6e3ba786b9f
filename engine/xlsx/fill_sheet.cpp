#include "engine/xlsx/fill_sheet.h"

#include "engine/common/fill_plan.h"
#include "engine/xlsx/sheet_text.h"
#include "engine/xml/xml_edit.h"
#include "engine/zip/package_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace tallowin::engine {

namespace {

using xml::Tag;

// How often a long sheet looks at its cancel flag.
constexpr int kRowsBetweenChecks = 4096;
// The new text is handed on in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// Marks a row without a format of its own (customFormat absent or off).
constexpr int kNoRowStyle = -1;

// A <col> element of the original part, as an empty-element tag.
struct ColumnRange {
    int first;
    int last;
    int style;
    std::string tag;
};

int styleIndex(std::string_view tag) {
    const auto value = xml::unsignedIntAttribute(tag, "s");
    return value && *value < (1LL << 31) ? static_cast<int>(*value) : 0;
}

// The column of a cell reference such as "AB12", or 0.
std::size_t lettersOfReference(std::string_view ref) {
    std::size_t letters = 0;
    while (letters < ref.size() &&
           ((ref[letters] >= 'A' && ref[letters] <= 'Z') || (ref[letters] >= 'a' && ref[letters] <= 'z')))
        ++letters;
    return letters;
}

int columnOfReference(std::string_view ref) {
    return columnNumber(ref.substr(0, lettersOfReference(ref)));
}

// True when the reference names the row, as a cell of that row's element
// must: the reader places a cell by its reference, and a cell the filler
// creates in the row it names would hide it.
bool referenceInRow(std::string_view ref, int row) {
    const std::string_view digits = ref.substr(lettersOfReference(ref));
    int named = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), named);
    return error == std::errc() && end == digits.data() + digits.size() && named == row;
}

std::string widthText(double width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", width);
    return buffer;
}

class SheetFiller {
public:
    SheetFiller(SheetText& text, const std::vector<Area>& areas, const FillStyles& styles,
                const ByteSink& write, const std::atomic<bool>* cancel)
        : source_(text), text_(text.text()), plan_(areas), blocks_(plan_.blocks), styles_(styles),
          write_(write), cancel_(cancel), reached_(text.reachRowEnd(0, 0)), scanner_(text_) {}

    void run() {
        const Tag sheetData = readHead();
        planRowsWithoutFormat();
        if (!plan_.wholeColumns.empty())
            writeColumns(sheetData);
        if (sheetData.kind == Tag::Kind::Empty) {
            const std::string_view open = sheetData.text.substr(0, sheetData.text.size() - 2);
            replace(sheetData, std::string(open) + ">");
            writeHead();
            createRows(1, kMaxRow);
            out_ += "</" + std::string(sheetData.qualifiedName) + ">";
        } else {
            copyTo(sheetData.end);
            writeHead();
            fillRows();
        }
        // The rest after the rows: whatever it holds, copied as it is.
        flush();
        source_.writeFrom(copied_, write_);
    }

private:
    // Reads up to <sheetData>, noting the column ranges and the default width.
    Tag readHead() {
        Tag tag;
        while (scanner_.next(tag)) {
            reachAhead();
            if (!tag.isOpening())
                continue;
            const std::string_view name = tag.localName();
            if (name == "sheetData") {
                prefix_ = std::string(tag.prefix());
                source_.keepHead(tag.end);
                return tag;
            }
            if (name == "sheetFormatPr") {
                sheetFormat_ = tag.text;
            } else if (name == "cols") {
                colsBlocks_.push_back(tag);
                readColumnRanges(tag);
                colsEnds_.push_back(scanner_.position());
            }
        }
        throw xml::XmlError("the worksheet has no sheetData element");
    }

    void readColumnRanges(const Tag& cols) {
        if (cols.kind != Tag::Kind::Start)
            return;
        Tag tag;
        while (scanner_.next(tag) && !(tag.kind == Tag::Kind::End && tag.localName() == "cols")) {
            if (!tag.isOpening())
                continue;
            if (tag.localName() == "col") {
                const auto first = xml::numberAttribute(tag.text, "min");
                const auto last = xml::numberAttribute(tag.text, "max");
                const auto style = xml::unsignedIntAttribute(tag.text, "style");
                if (!first || !last || *first < 1 || *last < *first || *last > kMaxColumn)
                    throw xml::XmlError("invalid column range " + std::string(tag.text));
                std::string markup(tag.text);
                if (tag.kind == Tag::Kind::Start)
                    markup.insert(markup.size() - 1, "/"); // <col ...></col> has no content to keep
                columns_.push_back({static_cast<int>(*first), static_cast<int>(*last),
                                    style && *style < (1LL << 31) ? static_cast<int>(*style) : 0,
                                    std::move(markup)});
            }
            scanner_.skipElement(tag);
        }
        std::stable_sort(columns_.begin(), columns_.end(),
                         [](const ColumnRange& a, const ColumnRange& b) { return a.first < b.first; });
    }

    // See RowsWithoutFormat.
    void planRowsWithoutFormat() {
        if (plan_.wholeRows.empty())
            return;
        std::vector<ColumnFormatRange> ranges;
        for (const ColumnRange& range : columns_)
            ranges.push_back({range.first, range.last, range.style});
        const RowsWithoutFormat rows =
            engine::planRowsWithoutFormat(columnFormatRuns(ranges), styles_, plan_.wholeColumns);
        rowBaseStyle_ = rows.baseStyle;
        cellsUnderFilledRows_ = rows.cellColumns;
    }

    int columnStyle(int column) const { return columnFormatAt(columns_, column); }

    // The width given to columns that get a range of their own: the sheet's
    // default width, else the default of an 8-character base width.
    std::string defaultWidth() const {
        if (const auto width = xml::attribute(sheetFormat_, "defaultColWidth"))
            return std::string(*width);
        const long long base = xml::numberAttribute(sheetFormat_, "baseColWidth").value_or(8);
        return widthText(static_cast<double>(defaultColumnWidth256(base)) / 256.0);
    }

    // Rewrites <cols> (or adds it just before <sheetData>) so that every
    // filled column has a yellow column format.
    void writeColumns(const Tag& sheetData) {
        std::vector<Span> ranges;
        for (const ColumnRange& range : columns_)
            ranges.push_back({range.first, range.last});
        const std::string newTag =
            "<" + prefix_ + "col min=\"1\" max=\"1\" width=\"" + defaultWidth() + "\"/>";
        std::vector<std::pair<int, std::string>> pieces; // first column, markup
        for (const ColumnPiece& piece : splitColumnRanges(ranges, plan_.wholeColumns)) {
            if (piece.source < 0) {
                pieces.emplace_back(piece.span.first, columnTag(newTag, piece.span, styles_.yellowOf(0)));
                continue;
            }
            const ColumnRange& range = columns_[static_cast<std::size_t>(piece.source)];
            if (!piece.filled && piece.span.first == range.first && piece.span.last == range.last)
                pieces.emplace_back(range.first, range.tag);
            else
                pieces.emplace_back(
                    piece.span.first,
                    columnTag(range.tag, piece.span,
                              piece.filled ? std::optional(styles_.yellowOf(range.style)) : std::nullopt));
        }

        // The first <cols> keeps its start tag and place; later ones merge into it.
        std::string cols;
        std::string closing = "</" + prefix_ + "cols>";
        if (colsBlocks_.empty()) {
            copyTo(sheetData.begin);
            cols = "<" + prefix_ + "cols>";
        } else {
            const Tag& first = colsBlocks_.front();
            copyTo(first.begin);
            cols = first.kind == Tag::Kind::Empty
                       ? std::string(first.text.substr(0, first.text.size() - 2)) + ">"
                       : std::string(first.text);
            closing = "</" + std::string(first.qualifiedName) + ">";
        }
        for (const auto& [column, markup] : pieces)
            cols += markup;
        out_ += cols + closing;
        for (std::size_t i = 0; i < colsBlocks_.size(); ++i) {
            copyTo(colsBlocks_[i].begin);
            copied_ = colsEnds_[i];
        }
    }

    std::string columnTag(std::string_view tag, Span span, std::optional<int> style) {
        std::vector<std::pair<std::string_view, std::string>> set = {{"min", std::to_string(span.first)},
                                                                     {"max", std::to_string(span.last)}};
        if (style)
            set.emplace_back("style", std::to_string(*style));
        return xml::editAttributes(tag, set);
    }

    void fillRows() {
        int previousRow = 0;
        Tag tag;
        for (;;) {
            reachAhead();
            if (!scanner_.next(tag))
                break;
            if (tag.kind == Tag::Kind::End && tag.localName() == "sheetData") {
                copyTo(tag.begin);
                createRows(previousRow + 1, kMaxRow);
                return;
            }
            if (!tag.isOpening())
                continue;
            // The reader places a cell outside any row by its reference,
            // where a created cell would hide it.
            if (tag.localName() == "c")
                throw xml::XmlError("a cell outside a row: " + std::string(tag.text));
            if (tag.localName() != "row") {
                scanner_.skipElement(tag);
                continue;
            }
            const auto explicitRow = xml::numberAttribute(tag.text, "r");
            const int row = explicitRow ? static_cast<int>(*explicitRow) : previousRow + 1;
            if (row < 1 || row > kMaxRow)
                throw xml::XmlError("row number out of range in " + std::string(tag.text));
            // Rows created for the fill go between the stored ones, which
            // therefore must come in order, as the reader requires too.
            if (row <= previousRow)
                throw xml::XmlError("row " + std::to_string(row) + " after row " +
                                    std::to_string(previousRow));
            copyTo(tag.begin);
            createRows(previousRow + 1, row - 1);
            fillRow(tag, row);
            flushWhenLong();
            previousRow = row;
            if (cancel_ && ++rowsSinceCheck_ == kRowsBetweenChecks) {
                rowsSinceCheck_ = 0;
                if (cancel_->load())
                    throw WriteError(ECANCELED, "the save was cancelled");
            }
        }
        throw xml::XmlError("sheetData is not closed");
    }

    // Creates the rows of [from, to] that a fill covers.
    void createRows(int from, int to) {
        for (int row = nextFilledRow(plan_, blocks_, from); row != 0 && row <= to;
             row = nextFilledRow(plan_, blocks_, row + 1)) {
            const bool wholeRow = plan_.wholeRows.contains(row);
            const SpanSet blockColumns = blocks_.columnsIn(row);
            SpanSet created = blockColumns;
            if (wholeRow)
                created = created.with(cellsUnderFilledRows_);
            out_ += "<" + prefix_ + "row r=\"" + std::to_string(row) + "\"";
            if (wholeRow)
                out_ += " s=\"" + std::to_string(styles_.yellowOf(rowBaseStyle_)) + "\" customFormat=\"1\"";
            if (created.empty()) {
                out_ += "/>";
            } else {
                out_ += ">";
                createCells(row, created, 1, kMaxColumn, kNoRowStyle);
                out_ += "</" + prefix_ + "row>";
            }
            flushWhenLong();
        }
    }

    // Appends a cell for each column of `created` within [from, to]; its
    // format is the yellow clone of what the cell shows while not stored: the
    // row's format when the row has one, else its column's.
    void createCells(int row, const SpanSet& created, int from, int to, int rowStyle) {
        const std::string rowText = std::to_string(row);
        for (const Span& span : created.spans()) {
            for (int column = std::max(span.first, from); column <= std::min(span.last, to); ++column) {
                const int shown = rowStyle != kNoRowStyle ? rowStyle : columnStyle(column);
                out_ += "<" + prefix_ + "c r=\"" + columnLetters(column) + rowText + "\" s=\"" +
                        std::to_string(styles_.yellowOf(shown)) + "\"/>";
            }
        }
    }

    // Rows and cells are only ever created before a numbered row or cell, or
    // after the last one, so unnumbered ones keep their implicit numbers.
    void fillRow(const Tag& rowTag, int row) {
        const bool wholeRow = plan_.wholeRows.contains(row);
        const SpanSet blockColumns = blocks_.columnsIn(row);
        if (!wholeRow && blockColumns.empty() && plan_.wholeColumns.empty()) {
            scanner_.skipElement(rowTag);
            return;
        }
        const bool customRow = xml::booleanAttribute(rowTag.text, "customFormat");
        const int rowStyle = customRow ? styleIndex(rowTag.text) : kNoRowStyle;

        std::vector<std::pair<std::string_view, std::string>> set;
        if (wholeRow) {
            set.emplace_back("s", std::to_string(styles_.yellowOf(customRow ? rowStyle : rowBaseStyle_)));
            set.emplace_back("customFormat", "1");
        }
        // Cells that must be stored to show the yellow: every block cell; a
        // filled row's cells under columns whose border the row's new format
        // would change (none for a row with a format of its own, which its
        // cells show already); a formatted row's cells under filled columns.
        SpanSet created = blockColumns;
        if (wholeRow && !customRow)
            created = created.with(cellsUnderFilledRows_);
        else if (!wholeRow && customRow)
            created = created.with(plan_.wholeColumns);
        auto isFilled = [&](int column) {
            return wholeRow || plan_.wholeColumns.contains(column) || blockColumns.contains(column);
        };

        std::string rowStart = set.empty() ? std::string(rowTag.text) : xml::editAttributes(rowTag.text, set);
        if (rowTag.kind == Tag::Kind::Empty) {
            if (created.empty()) {
                replace(rowTag, rowStart);
                return;
            }
            rowStart.erase(rowStart.size() - 2);
            replace(rowTag, rowStart + ">");
            createCells(row, created, 1, kMaxColumn, rowStyle);
            out_ += "</" + std::string(rowTag.qualifiedName) + ">";
            return;
        }
        replace(rowTag, rowStart);

        int previousColumn = 0;
        auto createBefore = [&](int column) {
            if (column - 1 > previousColumn && !created.empty())
                createCells(row, created, previousColumn + 1, column - 1, rowStyle);
        };
        Tag tag;
        while (scanner_.next(tag)) {
            if (tag.kind == Tag::Kind::End && tag.qualifiedName == rowTag.qualifiedName) {
                copyTo(tag.begin);
                createBefore(kMaxColumn + 1);
                return;
            }
            if (!tag.isOpening())
                continue;
            if (tag.localName() != "c") {
                copyTo(tag.begin);
                createBefore(kMaxColumn + 1);
                previousColumn = kMaxColumn;
                scanner_.skipElement(tag);
                continue;
            }
            const auto ref = xml::attribute(tag.text, "r");
            const int column = ref ? columnOfReference(*ref) : previousColumn + 1;
            if (column < 1 || column > kMaxColumn || (ref && !referenceInRow(*ref, row)))
                throw xml::XmlError("invalid cell reference in " + std::string(tag.text));
            if (column <= previousColumn)
                throw xml::XmlError("the cell " + std::string(tag.text) + " after column " +
                                    std::to_string(previousColumn) + " of its row");
            copyTo(tag.begin);
            createBefore(column);
            if (isFilled(column))
                replace(tag, xml::editAttributes(
                                 tag.text, {{"s", std::to_string(styles_.yellowOf(styleIndex(tag.text)))}}));
            scanner_.skipElement(tag);
            previousColumn = column;
        }
        throw xml::XmlError("row " + std::to_string(row) + " is not closed");
    }

    // Makes the text ahead of the scanner there before it is read: the rest
    // of the row it is in, or the next row. Text the writer has not copied
    // yet stays.
    void reachAhead() {
        const std::size_t position = scanner_.position();
        if (position < reached_)
            return;
        // A row end tag inside character data cut a row short.
        if (position > source_.present())
            throw xml::XmlError("the worksheet could not be rewritten as it inflates");
        reached_ = source_.reachRowEnd(position, std::min(position, copied_));
    }

    // Hands on the text up to the end of the <sheetData> start tag; from
    // then on the text goes out in pieces.
    void writeHead() {
        flush();
        streaming_ = true;
    }
    void flush() {
        write_(out_);
        out_.clear();
    }
    // Called between rows: the text made so far goes out once it is long.
    void flushWhenLong() {
        if (streaming_ && out_.size() >= kPieceBytes)
            flush();
    }
    void copyTo(std::size_t pos) {
        if (pos <= copied_)
            return;
        const std::string_view copied = text_.substr(copied_, pos - copied_);
        copied_ = pos;
        if (streaming_ && copied.size() >= kPieceBytes) {
            flush();
            write_(copied);
        } else {
            out_.append(copied);
        }
    }
    void replace(const Tag& tag, const std::string& markup) {
        copyTo(tag.begin);
        out_ += markup;
        copied_ = tag.end;
    }

    SheetText& source_;
    std::string_view text_;
    FillPlan plan_;
    BlockCursor blocks_;
    const FillStyles& styles_;
    const ByteSink& write_;
    bool streaming_ = false; // the head went out
    const std::atomic<bool>* cancel_;
    int rowsSinceCheck_ = 0;
    std::size_t reached_; // the text is there up to it
    xml::TagScanner scanner_;
    std::string out_;
    std::size_t copied_ = 0;
    std::string prefix_;
    std::string_view sheetFormat_;
    std::vector<Tag> colsBlocks_;       // the start tag of each <cols>
    std::vector<std::size_t> colsEnds_; // where each <cols> element ends
    std::vector<ColumnRange> columns_;
    int rowBaseStyle_ = 0;         // what a filled row without a format of its own is cloned from
    SpanSet cellsUnderFilledRows_; // the columns where such a row gets cells
};

} // namespace

void fillSheet(SheetText& sheetXml, const std::vector<Area>& areas, const FillStyles& styles,
               const ByteSink& write, const std::atomic<bool>* cancel) {
    if (areas.empty())
        sheetXml.writeFrom(0, write);
    else
        SheetFiller(sheetXml, areas, styles, write, cancel).run();
}

void fillSheet(std::string_view sheetXml, const std::vector<Area>& areas, const FillStyles& styles,
               const ByteSink& write, const std::atomic<bool>* cancel) {
    SheetText text(sheetXml);
    fillSheet(text, areas, styles, write, cancel);
}

} // namespace tallowin::engine
