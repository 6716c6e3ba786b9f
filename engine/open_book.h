#pragma once

#include "engine/book/book.h"
#include "engine/common/read_limits.h"

#include <memory>
#include <string>

namespace tallowin::engine {

// Opens an Office Open XML workbook, an Excel binary (.xlsb) one, an
// OpenDocument spreadsheet (.ods) or a legacy Excel 97-2003 or 5.0/95 (.xls) workbook,
// chosen by the file's content. Throws Error with the reason the file cannot
// be read (the message does not name the file).
std::unique_ptr<Book> openBook(const std::string& path, ReadLimits limits = {});
// The same for a file's bytes held in memory.
std::unique_ptr<Book> openBookBytes(std::string bytes, ReadLimits limits = {});

} // namespace tallowin::engine
