#pragma once

#include "engine/book/book.h"
#include "engine/zip/package.h"

#include <memory>

namespace tallowin::engine::xlsb {

// True when the package's main part is a binary workbook (workbook.bin), by
// its content type, or by its name when [Content_Types].xml does not say.
bool isBinaryWorkbook(const Package& package);

// Opens an Excel binary workbook (.xlsb) from its package. Throws Error:
// Damaged, NotAWorkbook, TooLarge, Cancelled.
std::unique_ptr<Book> openXlsbBook(std::unique_ptr<Package> package);

} // namespace tallowin::engine::xlsb
