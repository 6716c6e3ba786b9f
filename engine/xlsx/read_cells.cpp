#include "engine/xlsx/read_cells.h"

#include "engine/common/civil_days.h"
#include "engine/common/formula_results.h"
#include "engine/xlsx/shared_strings.h"
#include "engine/xlsx/sheet_text.h"
#include "engine/xml/xml_scanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace tallowin::engine {

namespace {

constexpr std::uint32_t kSheetRows = 1048576;
constexpr std::uint32_t kSheetColumns = 16384;
// Sheet views and what precedes them take a few hundred bytes.
constexpr std::size_t kLongestHead = 64 * 1024;

// Decimal digits only; false for anything else or a number beyond 32 bits. A
// plain loop: these are row numbers and indexes of a few digits, read per cell.
bool parseUnsigned(std::string_view text, std::uint32_t& value) {
    if (text.empty())
        return false;
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > 0xFFFFFFFFu)
            return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool readDigits(std::string_view& text, std::size_t count, unsigned& value) {
    if (text.size() < count)
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool readTimeOfDay(std::string_view text, double& fraction) {
    unsigned hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 2, hour) || !text.starts_with(':'))
        return false;
    text.remove_prefix(1);
    if (!readDigits(text, 2, minute))
        return false;
    double seconds = 0;
    if (text.starts_with(':')) {
        text.remove_prefix(1);
        if (!readDigits(text, 2, second))
            return false;
        seconds = second;
        if (text.starts_with('.')) {
            double scale = 0.1;
            text.remove_prefix(1);
            while (!text.empty() && text[0] >= '0' && text[0] <= '9') {
                seconds += (text[0] - '0') * scale;
                scale /= 10;
                text.remove_prefix(1);
            }
        }
    }
    if (text == "Z")
        text = {};
    if (!text.empty() || hour > 24 || minute > 59 || second > 60)
        return false;
    fraction = (hour * 3600.0 + minute * 60.0 + seconds) / 86400.0;
    return true;
}

// Most stored numbers are short plain decimals ("42", "-1234.5"). With at most
// 15 digits the digits form an integer that a double holds exactly, and one
// division by an exact power of ten rounds correctly: the same double the
// general conversion gives, for much less work. False for any other text.
bool parseShortDecimal(std::string_view text, double& number) {
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = text.starts_with('-');
    std::size_t i = negative ? 1 : 0;
    std::uint64_t digits = 0;
    int digitCount = 0;
    int decimals = -1; // -1: no point seen yet
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++digitCount;
            if (decimals >= 0)
                ++decimals;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (digitCount == 0 || digitCount > 15)
        return false;
    number = static_cast<double>(digits) / powersOfTen[std::max(decimals, 0)];
    if (negative)
        number = -number;
    return true;
}

// The k with 10^(k-1) <= |value| < 10^k of a decimal number's text that
// from_chars read as out of range ("123.4" and "1.5e2" give 3, "0.001"
// gives -2): positive for a number too large, else one too small.
long long decimalExponent(std::string_view text) {
    long long integerDigits = 0; // digits before the point, or minus the zeros just after it
    bool significant = false;
    bool afterPoint = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!significant && c == '0') {
                integerDigits -= afterPoint ? 1 : 0;
                continue;
            }
            significant = true;
            integerDigits += afterPoint ? 0 : 1;
        } else if (c != '-') {
            break;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const std::string_view digits = text.substr(i + 1);
        const bool negative = digits.starts_with('-');
        for (const char c : digits.substr(digits.starts_with('-') || digits.starts_with('+') ? 1 : 0))
            exponent = std::min(exponent * 10 + (c - '0'), 1LL << 40);
        exponent = negative ? -exponent : exponent;
    }
    return integerDigits + exponent;
}

// The start of a stored value, quoted, for a message; cut between characters.
std::string quotedStart(std::string_view value) {
    std::size_t length = std::min<std::size_t>(value.size(), 32);
    while (length < value.size() && length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
        --length;
    return "\"" + std::string(value.substr(0, length)) + "\"";
}

} // namespace

double StoredCell::number() const {
    return std::bit_cast<double>(value_);
}

namespace {

// Parses an A1-style cell reference ("B7"); false when it is not one or lies
// beyond the largest sheet (XFD1048576).
bool parseCellReference(std::string_view reference, std::uint32_t& row, std::uint32_t& column) {
    std::size_t i = 0;
    column = 0;
    while (i < reference.size() && i < 4) {
        const char c = reference[i];
        if (c >= 'A' && c <= 'Z')
            column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            column = column * 26 + static_cast<std::uint32_t>(c - 'a' + 1);
        else
            break;
        ++i;
    }
    return i > 0 && column <= kSheetColumns && parseUnsigned(reference.substr(i), row) && row >= 1 &&
           row <= kSheetRows;
}

// The serial number of an ISO 8601 date-time ("2023-03-15", "2023-03-15T12:30:00Z",
// "12:30:00"); false when the text is not one.
bool isoDateToSerial(std::string_view text, bool date1904, double& serial) {
    text = trimmedXmlSpace(text);
    double fraction = 0;
    if (text.size() > 2 && text[2] == ':')
        return readTimeOfDay(text, fraction) && (serial = fraction, true);
    unsigned year = 0, month = 0, day = 0;
    if (!readDigits(text, 4, year) || !text.starts_with('-'))
        return false;
    text.remove_prefix(1);
    if (!readDigits(text, 2, month) || !text.starts_with('-'))
        return false;
    text.remove_prefix(1);
    if (!readDigits(text, 2, day) || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    if (text.starts_with('T') || text.starts_with(' ')) {
        if (!readTimeOfDay(text.substr(1), fraction))
            return false;
    } else if (!text.empty() && text != "Z") {
        return false;
    }
    const long long days = daysFromCivil(year, month, day);
    if (date1904) {
        serial = static_cast<double>(days - daysFromCivil(1904, 1, 1)) + fraction;
    } else {
        // The 1900 system counts a 29 February 1900 that never was, so days
        // before 1 March 1900 are one lower than the calendar says.
        long long value = days - daysFromCivil(1899, 12, 30);
        if (days < daysFromCivil(1900, 3, 1))
            --value;
        serial = static_cast<double>(value) + fraction;
    }
    return true;
}

class SheetDataReader {
public:
    SheetDataReader(SheetText& text, std::string_view partName, std::size_t sharedStringCount, bool date1904,
                    FormulaListing formulas)
        : text_(text), xml_(text.text()), partName_(partName), scanner_(xml_, partName),
          sharedStringCount_(sharedStringCount), date1904_(date1904), formulas_(formulas) {}

    SheetCells read() {
        // Rarely fewer than 24 bytes of XML per stored cell; saves the copies of growing.
        result_.cells.reserve(scanner_.size() / 24);
        if (!skipToSheetData())
            return std::move(result_);
        text_.keepHead(scanner_.position());
        for (;;) {
            reachAhead();
            // Cells and rows as producers commonly write them take the fast path.
            CellAttributes cell;
            if (scanner_.readPlainStartTag("c", [&](auto name, auto value) { cell.take(name, value); })) {
                readCell(cell);
                continue;
            }
            std::string_view rowNumber;
            bool numbered = false;
            if (scanner_.readPlainStartTag("row", [&](auto name, auto value) {
                    if (name == "r") {
                        rowNumber = value;
                        numbered = true;
                    } else if (std::uint32_t style = 0;
                               name == "s" && parseUnsigned(trimmedXmlSpace(value), style)) {
                        result_.highestStyle = std::max(result_.highestStyle, style);
                    }
                })) {
                startRow(rowNumber, numbered);
                continue;
            }
            const auto token = scanner_.next();
            if (token == XmlScanner::Token::End ||
                (token == XmlScanner::Token::EndTag && scanner_.name() == "sheetData")) {
                reachAhead();
                break;
            }
            if (token == XmlScanner::Token::EndTag && scanner_.name() == "row")
                inRow_ = false;
            if (token != XmlScanner::Token::StartTag)
                continue;
            if (scanner_.name() == "row") {
                rowNumber = scanner_.attribute("r", numbered);
                noteStyle("s");
                startRow(rowNumber, numbered);
            } else if (scanner_.name() == "c") {
                cell = CellAttributes();
                scanner_.forEachAttribute([&](std::string_view name, std::string_view value) {
                    cell.take(name, value);
                    return true;
                });
                readCell(cell);
            } else {
                scanner_.skipElement();
            }
        }
        finish();
        return std::move(result_);
    }

private:
    // Makes the text ahead of the scanner there before it is read: the rest of
    // the row it is in, or the next row.
    void reachAhead() {
        const std::size_t position = scanner_.position();
        if (position < reached_)
            return;
        // Text read beyond what was there (a row end tag inside character
        // data cut a row short) cannot be trusted.
        if (position > text_.present())
            throw Error(ErrorCode::Damaged,
                        "the part " + std::string(partName_) + " could not be read as it inflates");
        reached_ = text_.reachRowEnd(position, position);
    }

    bool skipToSheetData() {
        reachAhead();
        for (auto token = scanner_.next(); token != XmlScanner::Token::End; token = scanner_.next()) {
            reachAhead();
            if (token != XmlScanner::Token::StartTag)
                continue;
            if (scanner_.name() == "sheetData") {
                if (scanner_.position() <= kLongestHead)
                    result_.head = std::string(xml_.substr(0, scanner_.position()));
                return !scanner_.selfClosing();
            }
            if (scanner_.name() == "col")
                noteStyle("style");
        }
        return false;
    }

    // Notes the format index named by an attribute of the tag just read.
    void noteStyle(std::string_view attribute) {
        bool found = false;
        std::uint32_t style = 0;
        if (parseUnsigned(trimmedXmlSpace(scanner_.attribute(attribute, found)), style))
            result_.highestStyle = std::max(result_.highestStyle, style);
    }

    // The attributes of a <c> start tag that reading needs.
    struct CellAttributes {
        std::string_view reference, style, type;
        bool hasReference = false, hasStyle = false;

        void take(std::string_view name, std::string_view value) {
            if (name == "r") {
                reference = value;
                hasReference = true;
            } else if (name == "s") {
                style = value;
                hasStyle = true;
            } else if (name == "t") {
                type = value;
            }
        }
    };

    // Rows and cells out of order have no one place either: readers and the
    // fill would differ on them, so such a sheet is refused whole.
    void startRow(std::string_view reference, bool found) {
        const std::uint32_t previousRow = row_;
        if (!found) {
            ++row_;
        } else if (!parseUnsigned(reference, row_) || row_ < 1 || row_ > kSheetRows) {
            scanner_.fail("has an impossible row number \"" + std::string(reference.substr(0, 32)) + "\"");
        } else if (row_ <= previousRow) {
            scanner_.fail("has row " + std::to_string(row_) + " after row " + std::to_string(previousRow));
        }
        column_ = 0;
        inRow_ = !scanner_.selfClosing();
    }

    void readCell(const CellAttributes& attributes) {
        const auto& [reference, styleText, type, hasReference, hasStyle] = attributes;
        // A cell outside any row, or in a row its reference does not name,
        // has no one place: readers differ on where it stands, and a fill
        // that stored the named cell as well would hide it. Such a sheet is
        // refused whole, the same way by the fill.
        if (!inRow_)
            scanner_.fail("has a cell outside any row");
        if (hasReference) {
            const std::uint32_t elementRow = row_;
            const std::uint32_t previousColumn = column_;
            if (!parseCellReference(reference, row_, column_))
                scanner_.fail("has an impossible cell reference \"" + std::string(reference.substr(0, 32)) +
                              "\"");
            if (row_ != elementRow)
                scanner_.fail("has the cell " + std::string(reference) + " in row " +
                              std::to_string(elementRow));
            if (column_ <= previousColumn)
                scanner_.fail("has the cell " + std::string(reference) + " after column " +
                              std::to_string(previousColumn) + " of its row");
        } else {
            ++column_;
            if (row_ == 0 || column_ > kSheetColumns)
                scanner_.fail("has a cell outside the sheet");
        }
        std::uint32_t style = 0;
        if (hasStyle && (!parseUnsigned(trimmedXmlSpace(styleText), style) || style > StoredCell::kMaxStyle))
            scanner_.fail("has an impossible style index \"" + std::string(styleText.substr(0, 32)) + "\"");
        result_.highestStyle = std::max(result_.highestStyle, style);

        value_.clear();
        bool hasValue = false;
        formula_ = {};
        if (!scanner_.selfClosing()) {
            // The commonest cell, <c ...><v>plain text</v></c>, is read without copying its value.
            std::string_view plain;
            if (scanner_.readPlainSimpleElement("<v>", "</v>", plain)) {
                if (scanner_.tryConsume("</c>")) {
                    addValue(type, style, trimmedXmlSpace(plain));
                    return;
                }
                value_.assign(trimmedXmlSpace(plain));
                hasValue = true;
            }
            readCellContent(type, hasValue);
        }

        if (hasValue)
            addValue(type, style, value_);
        else if (style != 0 || formula_.present)
            add(CellKind::Blank, style, 0);
        if (formula_.present && formulas_ != FormulaListing::None) {
            // An empty <v/> holds no result, except the empty text of a string result.
            const bool resultStored = hasValue && (!value_.empty() || type == "str");
            if (formulas_ == FormulaListing::All || !resultStored || formula_.callsVolatile)
                result_.listedFormulas.push_back(result_.cells.back().positionKey());
        }
    }

    // What the cell's <f> says: whether there is one, and whether it calls a
    // volatile function (looked at only when stale formulas are listed).
    struct FormulaSeen {
        bool present = false;
        bool callsVolatile = false;
    };

    void noteFormulaText(std::string_view text) {
        formula_.present = true;
        if (formulas_ == FormulaListing::Stale)
            formula_.callsVolatile = callsVolatileFunction(text);
    }

    // A formula element read whole: a shared formula's cells other than the
    // first hold no text and call what the first one calls.
    void readFormulaElement() {
        formula_.present = true;
        if (formulas_ != FormulaListing::Stale) {
            scanner_.skipElement();
            return;
        }
        bool found = false;
        const bool shared = scanner_.attribute("t", found) == "shared";
        const std::string sharedIndex(scanner_.attribute("si", found));
        std::string text;
        if (!scanner_.selfClosing()) {
            for (auto token = scanner_.next(); token != XmlScanner::Token::EndTag; token = scanner_.next()) {
                if (token == XmlScanner::Token::Text)
                    scanner_.appendText(text);
                else if (token == XmlScanner::Token::StartTag)
                    scanner_.skipElement();
                else if (token == XmlScanner::Token::End)
                    scanner_.fail("ends inside a formula");
            }
        }
        if (!shared || !text.empty()) {
            formula_.callsVolatile = callsVolatileFunction(text);
            if (shared)
                sharedFormulaVolatile_[sharedIndex] = formula_.callsVolatile;
        } else if (const auto first = sharedFormulaVolatile_.find(sharedIndex);
                   first != sharedFormulaVolatile_.end()) {
            formula_.callsVolatile = first->second;
        }
    }

    void readCellContent(std::string_view type, bool& hasValue) {
        for (;;) {
            if (scanner_.readSimpleElement("<v>", "</v>", value_)) {
                hasValue = true;
                trimXmlSpace(value_, 0);
                continue;
            }
            if (scanner_.tryConsume("</c>"))
                return;
            // A formula ahead of its cached value, <f>C1*2</f>, is skipped without a token.
            if (std::string_view formula; scanner_.readPlainSimpleElement("<f>", "</f>", formula)) {
                noteFormulaText(formula);
                continue;
            }
            switch (scanner_.next()) {
            case XmlScanner::Token::StartTag:
                if (scanner_.name() == "v") {
                    hasValue = true;
                    readValueText();
                } else if (scanner_.name() == "is" && type == "inlineStr") {
                    hasValue = true;
                    if (!scanner_.selfClosing())
                        appendRichText(scanner_, value_);
                } else if (scanner_.name() == "f") {
                    readFormulaElement();
                } else {
                    scanner_.skipElement();
                }
                break;
            case XmlScanner::Token::EndTag:
                return;
            case XmlScanner::Token::Text:
                break;
            case XmlScanner::Token::End:
                scanner_.fail("ends inside a cell");
            }
        }
    }

    void readValueText() {
        if (scanner_.selfClosing())
            return;
        bool found = false;
        const bool preserve = scanner_.attribute("xml:space", found) == "preserve";
        for (;;) {
            switch (scanner_.next()) {
            case XmlScanner::Token::Text:
                scanner_.appendText(value_);
                break;
            case XmlScanner::Token::EndTag:
                if (!preserve)
                    trimXmlSpace(value_, 0);
                return;
            case XmlScanner::Token::StartTag:
                scanner_.skipElement();
                break;
            case XmlScanner::Token::End:
                scanner_.fail("ends inside a value");
            }
        }
    }

    // Adds the cell of the given type with its value text: a view of the part
    // or of value_.
    void addValue(std::string_view type, std::uint32_t style, std::string_view value) {
        if (type.empty() || type == "n") {
            addNumber(style, value);
        } else if (type == "s") {
            const std::string_view index = trimmedXmlSpace(value);
            if (index.empty()) {
                add(CellKind::Blank, style, 0); // <v/>: some producers write it for an empty cell
                return;
            }
            std::uint32_t number = 0;
            if (parseUnsigned(index, number) && number < sharedStringCount_) {
                add(CellKind::SharedString, style, number);
                return;
            }
            // The repair takes the number the text starts with (0 for none)
            // and shows nothing for an index outside the table.
            double leading = 0;
            std::from_chars(index.data(), index.data() + index.size(), leading);
            if (leading >= 0 && leading < static_cast<double>(sharedStringCount_)) {
                number = static_cast<std::uint32_t>(leading);
                repair([&] {
                    return "holds the shared string index " + quotedStart(value) +
                           ": shown as shared string " + std::to_string(number);
                });
                add(CellKind::SharedString, style, number);
                return;
            }
            repair([&] { return sharedStringPastTheTable(quotedStart(value), sharedStringCount_); });
            add(CellKind::Blank, style, 0);
        } else if (type == "str" || type == "inlineStr") {
            if (value.data() != value_.data())
                value_.assign(value);
            decodeSpreadsheetEscapes(value_);
            addPooled(CellKind::Text, style, value_);
        } else if (type == "b") {
            const std::string_view flag = trimmedXmlSpace(value);
            add(CellKind::Boolean, style, flag == "1" || flag == "true" ? 1 : 0);
        } else if (type == "e") {
            addPooled(CellKind::Error, style, value);
        } else if (type == "d") {
            double serial = 0;
            if (isoDateToSerial(value, date1904_, serial)) {
                add(CellKind::Number, style, std::bit_cast<std::uint64_t>(serial));
            } else if (trimmedXmlSpace(value).empty()) {
                add(CellKind::Blank, style, 0);
            } else {
                repair([&] {
                    return "holds a date that is not ISO 8601, " + quotedStart(value) +
                           ": shown as that text";
                });
                addPooled(CellKind::Text, style, value);
            }
        } else {
            repair([&] {
                return "has the unknown cell type \"" + std::string(type.substr(0, 32)) + "\": shown empty";
            });
            add(CellKind::Blank, style, 0);
        }
    }

    void addNumber(std::uint32_t style, std::string_view value) {
        std::string_view text = trimmedXmlSpace(value);
        if (text.empty()) {
            add(CellKind::Blank, style, 0);
            return;
        }
        if (text.starts_with('+'))
            text.remove_prefix(1);
        double number = 0;
        if (parseShortDecimal(text, number)) {
            add(CellKind::Number, style, std::bit_cast<std::uint64_t>(number));
            return;
        }
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        const std::string_view read = text.substr(0, static_cast<std::size_t>(end - text.data()));
        if (error == std::errc::result_out_of_range) {
            // An underflowing value such as 1E-400 shows as 0; the repair
            // shows one beyond the largest number a spreadsheet holds as an
            // infinity.
            if (decimalExponent(read) > 0) {
                const std::string_view infinity = text.starts_with('-') ? "-INF" : "INF";
                repair([&] {
                    return "holds a number beyond the largest a spreadsheet can hold, " + quotedStart(value) +
                           ": shown as " + std::string(infinity);
                });
                addPooled(CellKind::Text, style, infinity);
                return;
            }
            number = 0;
        } else if (error != std::errc()) {
            number = 0;
        }
        if (read.size() != text.size()) {
            // The repair takes the number the text starts with, 0 for none.
            repair([&] {
                char shown[32];
                const auto shownEnd =
                    std::to_chars(shown, shown + sizeof shown, number, std::chars_format::general, 15).ptr;
                return "holds a number that is not one, " + quotedStart(value) + ": shown as the number " +
                       std::string(shown, shownEnd);
            });
        }
        if (!std::isfinite(number)) {
            addPooled(CellKind::Error, style, "#NUM!");
            return;
        }
        add(CellKind::Number, style, std::bit_cast<std::uint64_t>(number));
    }

    // Notes a cell of the current position whose value could not be read.
    template <class Describe> void repair(Describe&& describe) {
        result_.repairs.add(row_, column_, describe);
    }

    void addPooled(CellKind type, std::uint32_t style, std::string_view text) {
        const std::uint64_t offset = result_.pool.size();
        if (offset + text.size() > 0xFFFFFFFFu)
            throw Error(ErrorCode::TooLarge, "a worksheet holds more than 4 GB of text");
        result_.pool += text;
        add(type, style, offset << 32 | text.size());
    }

    void add(CellKind type, std::uint32_t style, std::uint64_t value) {
        result_.cells.emplace_back(row_, column_, type, style, value);
    }

    void finish() {
        auto& cells = result_.cells;
        std::sort(result_.listedFormulas.begin(), result_.listedFormulas.end());
        result_.listedFormulas.erase(
            std::unique(result_.listedFormulas.begin(), result_.listedFormulas.end()),
            result_.listedFormulas.end());
        // The capacity reserved beyond the last cell was never written, so it
        // takes no memory; shrinking it would hold the cells twice a moment.
        result_.pool.shrink_to_fit();
        if (cells.empty())
            return;
        CellRange range{cells.front().row(), cells.front().column(), cells.back().row(),
                        cells.front().column()};
        for (const StoredCell& cell : cells) {
            range.firstColumn = std::min(range.firstColumn, cell.column());
            range.lastColumn = std::max(range.lastColumn, cell.column());
        }
        result_.usedRange = range;
    }

    SheetText& text_;
    std::string_view xml_;
    std::string_view partName_;
    std::size_t reached_ = 0; // the text is there up to it
    XmlScanner scanner_;
    std::size_t sharedStringCount_;
    bool date1904_;
    FormulaListing formulas_;
    FormulaSeen formula_;
    std::unordered_map<std::string, bool> sharedFormulaVolatile_;
    SheetCells result_;
    std::string value_;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    bool inRow_ = false;
};

} // namespace

SheetCells readSheetCells(SheetText& text, std::string_view partName, std::size_t sharedStringCount,
                          bool date1904, FormulaListing formulas) {
    text.reachRowEnd(0, 0); // the scanner looks at the first bytes when made
    SheetCells cells = SheetDataReader(text, partName, sharedStringCount, date1904, formulas).read();
    text.finish();
    return cells;
}

SheetCells readSheetCells(std::string_view xml, std::string_view partName, std::size_t sharedStringCount,
                          bool date1904, FormulaListing formulas) {
    SheetText text(xml);
    return readSheetCells(text, partName, sharedStringCount, date1904, formulas);
}

} // namespace tallowin::engine
