#pragma once

#include "engine/testing/zip_builder.h"

#include <QString>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tallowin::highlight::testing {

// What one cell holds: a text, stored as an inline string, or a number
// stored with a style whose number format decides the text the cell shows.
struct CellContent {
    CellContent(const char* shown) : text(shown) {}
    CellContent(std::string shown) : text(std::move(shown)) {}
    CellContent(double value, int numberStyle) : number(value), style(numberStyle) {}

    std::string text;
    double number = 0;
    int style = 0;          // 0: the text; else one of the number styles below
    bool dateTyped = false; // text is the stored value of a date-typed cell
};

// Numbers shown through their format: percent(0.1) shows "10%",
// thousands(1234) "1,234.00", date(45306) "1/15/2024".
inline CellContent percent(double number) {
    return {number, 1};
}
inline CellContent thousands(double number) {
    return {number, 2};
}
inline CellContent date(double serial) {
    return {serial, 3};
}
// A date-typed cell whose stored value is `stored`, which ought to be an ISO 8601 date.
inline CellContent storedDate(const char* stored) {
    CellContent content(stored);
    content.dateTyped = true;
    return content;
}

// Cells of one worksheet as address and content ("B2", "x"), in row-major order.
using SheetCells = std::vector<std::pair<std::string, CellContent>>;

// A workbook with one worksheet per entry of `sheets`, named Sheet1, Sheet2 ...,
// those whose 0-based index is in `hiddenSheets` hidden; as the bytes of its file.
std::string workbookBytes(const std::vector<SheetCells>& sheets, const std::vector<int>& hiddenSheets = {});

// Writes a workbook made as workbookBytes makes it.
void writeWorkbook(const QString& path, const std::vector<SheetCells>& sheets,
                   const std::vector<int>& hiddenSheets = {});

} // namespace tallowin::highlight::testing

// Lets test failures show QStrings as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
