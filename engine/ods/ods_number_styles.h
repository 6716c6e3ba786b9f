#pragma once

// Which cell styles show their numbers in LibreOffice's standard format, and
// that format's text. Producers other than LibreOffice store their own
// rendering of a number in the cell's paragraph (Excel's ten digits, a German
// decimal comma); LibreOffice shows the value through the cell's data style,
// and for the standard format that text depends on the value alone.

#include "engine/ods/ods_data_styles.h"
#include "engine/xml/xml_scanner.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tallowin::engine::ods {

// The data styles and cell styles of content.xml and styles.xml, as far as they
// decide how a cell's value shows.
class NumberStyles {
public:
    // True for the local name of a data style element (number:number-style, ...).
    static bool isDataStyle(std::string_view elementName);
    // Records the data style whose start tag `scanner` just read, and reads through it.
    void readDataStyle(XmlScanner& scanner);
    // Records a cell style (style:style of family table-cell): its own data style
    // ("" for none) and the style it inherits from ("" for none).
    void addCellStyle(std::string name, std::string dataStyle, std::string parent);
    // The data style of style:default-style, which a cell with no style uses.
    void setDefaultDataStyle(std::string dataStyle) { defaultDataStyle_ = std::move(dataStyle); }
    // Reads the named styles, default style and data styles of styles.xml.
    // Throws Error(Damaged) for malformed XML.
    void readStylesPart(std::string_view xml);

    // The cell styles whose numbers show in the standard format; "" stands for
    // a cell that names no style.
    std::unordered_set<std::string> standardCellStyles() const;
    // How each cell style shows a value that its cell stores no text for; ""
    // stands for a cell that names no style. Styles that lead to a data style
    // defined nowhere, or one not rendered, are left out.
    std::unordered_map<std::string, DataFormat> cellFormats() const;

private:
    struct CellStyle {
        std::string dataStyle;
        std::string parent;
    };
    // The data style a cell style shows numbers through, following its parents;
    // "" when none of them names one; nullopt when one of them is defined
    // nowhere, which leaves the cell its stored text as a cell naming that
    // style has (a fill's yellow clone inherits from the style it copies).
    std::optional<std::string> dataStyleOf(const std::string& cellStyle) const;
    bool showsStandard(const std::string& dataStyle) const;
    std::optional<DataFormat> formatOf(const std::string& dataStyle) const;

    DataStyles dataStyles_;
    std::unordered_map<std::string, CellStyle> cellStyles_;
    std::string defaultDataStyle_;
};

// True for the text an application stores for a formula's error value
// (#DIV/0!, #N/A, Err:502), which shows as stored whatever the cell's style.
bool isErrorText(std::string_view text);

// Appends `value` as LibreOffice's standard format shows it with en-US
// conventions, independent of the column's width: up to 15 significant digits
// (every digit of a whole number below 2^53), the scientific form from 1E+015
// on, and below 1E-4 for a value whose decimal form passes 11 characters.
void appendStandardNumber(std::string& out, double value);

// True when the standard format shows a number written this way in office:value
// unchanged (a plain decimal of at most 15 digits, none of them trailing zeros
// after the point), so that a cell storing the same text needs no rendering.
bool standardShowsAsWritten(std::string_view raw);

} // namespace tallowin::engine::ods
