#pragma once

#include "engine/book/book.h"

#include <memory>

namespace tallowin::engine {
class Package;
}

namespace tallowin::engine::ods {

// Opens an OpenDocument spreadsheet (.ods). Throws Error: PasswordProtected
// for an encrypted one, Damaged for a missing or malformed content.xml,
// TooLarge, Cancelled.
std::unique_ptr<Book> openOdsBook(std::unique_ptr<Package> package);

} // namespace tallowin::engine::ods
