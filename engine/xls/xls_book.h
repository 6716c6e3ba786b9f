#pragma once

#include "engine/book/book.h"
#include "engine/common/read_limits.h"

#include <memory>
#include <string>
#include <string_view>

namespace tallowin::engine::xls {

// Opens a legacy Excel 97-2003 or Excel 5.0/95 workbook: a BIFF8 Workbook
// stream or a BIFF5 Book stream in an OLE compound file. Throws Error:
// UnsupportedFormat for an older version or a code page no converter knows,
// PasswordProtected for an encrypted workbook, Damaged, NotAWorkbook.
std::unique_ptr<Book> openXlsBook(const std::string& path, ReadLimits limits = {});
std::unique_ptr<Book> openXlsBookBytes(std::string fileBytes, ReadLimits limits = {});

} // namespace tallowin::engine::xls
