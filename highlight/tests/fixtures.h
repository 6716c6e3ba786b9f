#pragma once

#include "engine/tests/zip_builder.h"

#include <QString>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tallowin::highlight::testing {

// Cells of one worksheet as address and text ("B2", "x"), in row-major order.
using SheetCells = std::vector<std::pair<std::string, std::string>>;

// A workbook with one worksheet per entry of `sheets`, as the bytes of its file.
std::string workbookBytes(const std::vector<SheetCells>& sheets);

// Writes a workbook with one worksheet per entry of `sheets`.
void writeWorkbook(const QString& path, const std::vector<SheetCells>& sheets);

} // namespace tallowin::highlight::testing

// Lets test failures show QStrings as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
