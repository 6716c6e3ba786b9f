#pragma once

#include "engine/book/book.h"

#include <memory>

namespace tallowin::engine {
class Package;
}

namespace tallowin::engine::ods {

// True for a package that is an OpenDocument spreadsheet: its mimetype entry
// (first, as the format asks, or anywhere) or, without one, its manifest
// names the spreadsheet media type.
bool isOpenDocumentSpreadsheet(const Package& package);

// Opens an OpenDocument spreadsheet (.ods). Throws Error: PasswordProtected
// for an encrypted one, Damaged for a missing or malformed content.xml,
// TooLarge, Cancelled.
std::unique_ptr<Book> openOdsBook(std::unique_ptr<Package> package);

} // namespace tallowin::engine::ods
