#pragma once

#include "engine/book/book.h"
#include "engine/zip/package.h"

#include <memory>

namespace tallowin::engine::xlsb {

// Opens an Excel binary workbook (.xlsb) from its package. Throws Error:
// Damaged, NotAWorkbook, TooLarge, Cancelled.
std::unique_ptr<Book> openXlsbBook(std::unique_ptr<Package> package);

} // namespace tallowin::engine::xlsb
