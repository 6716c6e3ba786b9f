/*
 * Builds spreadsheet workbook files for tests. sheetData turns one worksheet's cells into row and
 * cell XML. workbookBytes joins those rows with fixed styles, a content-types part and, when a
 * sheet is hidden, its own workbook part, and hands them to the engine's test zip builder.
 * writeWorkbook stores those bytes at a path.
 */
#include "core/testing/fixtures.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tallowin::highlight::testing {

namespace {

// The <sheetData> children holding the cells: texts as inline strings,
// numbers with their style.
std::string sheetData(const SheetCells& cells) {
    std::string xml;
    std::string openRow;
    for (const auto& [address, content] : cells) {
        // The row number is the address from its first digit on: "B12" gives "12".
        const std::string row = address.substr(address.find_first_of("0123456789"));
        // A new row element opens whenever the row changes, so the cells of one row must be listed
        // together, as SheetCells asks.
        if (row != openRow) {
            if (!openRow.empty())
                xml += "</row>";
            xml += "<row r=\"" + row + "\">";
            openRow = row;
        }
        // Date typing is checked first, then a non-zero style; anything else, including a number
        // given style 0, is written as its text.
        if (content.dateTyped) {
            xml += "<c r=\"" + address + "\" t=\"d\"><v>" + content.text + "</v></c>";
        } else if (content.style != 0) {
            char number[32];
            // %.17g prints enough digits for the double to read back unchanged: 0.1 prints as
            // 0.10000000000000001.
            std::snprintf(number, sizeof number, "%.17g", content.number);
            xml += "<c r=\"" + address + "\" s=\"" + std::to_string(content.style) + "\"><v>" + number +
                   "</v></c>";
        } else {
            // xml:space="preserve" keeps the text's leading and trailing blanks, which the match
            // conditions count.
            xml += "<c r=\"" + address + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + content.text +
                   "</t></is></c>";
        }
    }
    // Closes the last row; a sheet with no cells gets no rows at all.
    if (!openRow.empty())
        xml += "</row>";
    return xml;
}

} // namespace

std::string workbookBytes(const std::vector<SheetCells>& sheets, const std::vector<int>& hiddenSheets) {
    engine::testing::BookContent content;
    for (const SheetCells& cells : sheets)
        content.sheetData.push_back(sheetData(cells));
    // The styles a spreadsheet application writes into a new workbook.
    content.styles = R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
                     R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
                     R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
                     R"(<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>)"
                     // 1: 0% (built-in 9), 2: #,##0.00 (4), 3: m/d/yyyy (14).
                     R"(<cellXfs count="4"><xf xfId="0"/><xf numFmtId="9" xfId="0" applyNumberFormat="1"/>)"
                     R"(<xf numFmtId="4" xfId="0" applyNumberFormat="1"/>)"
                     R"(<xf numFmtId="14" xfId="0" applyNumberFormat="1"/></cellXfs>)";
    // Content types as a spreadsheet application writes them, which other readers need.
    std::string types =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    // One Override per worksheet, numbered from 1: the second sheet is /xl/worksheets/sheet2.xml.
    for (std::size_t sheet = 1; sheet <= sheets.size(); ++sheet)
        types +=
            R"(<Override PartName="/xl/worksheets/sheet)" + std::to_string(sheet) +
            R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
    content.extra.emplace_back("[Content_Types].xml", types + "</Types>");
    // Only a workbook with a hidden sheet gets this workbook part added to content.extra; its
    // sheet list names every sheet, hidden or not.
    if (!hiddenSheets.empty()) {
        std::string sheetList;
        for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) {
            const std::string n = std::to_string(sheet + 1);
            // hiddenSheets counts from 0 while the names count from 1: index 1 hides Sheet2.
            const bool hidden = std::find(hiddenSheets.begin(), hiddenSheets.end(),
                                          static_cast<int>(sheet)) != hiddenSheets.end();
            sheetList += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\"" +
                         (hidden ? " state=\"hidden\"" : "") + " r:id=\"rId" + n + "\"/>";
        }
        content.extra.emplace_back(
            "xl/workbook.xml",
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
                sheetList + "</sheets></workbook>");
    }
    return engine::testing::zipBytes(engine::testing::bookEntries(content));
}

void writeWorkbook(const QString& path, const std::vector<SheetCells>& sheets,
                   const std::vector<int>& hiddenSheets) {
    const std::string bytes = workbookBytes(sheets, hiddenSheets);
    QFile file(path);
    // A write that stores fewer bytes than it was given fails in the same way as a failed open.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace tallowin::highlight::testing
