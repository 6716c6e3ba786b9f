#pragma once

#include "engine/book.h"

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

// Excel 2.x to 4.0 files are a bare BIFF2-4 stream, not a compound file.
// Throws Error (UnsupportedFormat) naming the version for a file whose first
// bytes are such a stream's BOF record; returns for anything else.
void refuseExcel4AndOlder(std::string_view head);

} // namespace tallowin::engine::xls
