#pragma once

#include "engine/book.h"

#include <memory>
#include <string>

namespace tallowin::engine::xls {

// Opens a legacy Excel 97-2003 workbook: a BIFF8 Workbook stream in an OLE
// compound file. Throws Error: UnsupportedFormat for Excel 5.0/95 (BIFF5),
// PasswordProtected for an encrypted workbook, Damaged, NotAWorkbook.
std::unique_ptr<Book> openXlsBook(const std::string& path, ReadLimits limits = {});
std::unique_ptr<Book> openXlsBookBytes(std::string fileBytes, ReadLimits limits = {});

} // namespace tallowin::engine::xls
