#pragma once

#include <stdexcept>
#include <string>

namespace tallowin::engine {

// Why a workbook could not be read.
enum class ErrorCode {
    FileNotFound,      // no such file
    FileUnreadable,    // exists but cannot be opened or read (permissions, a folder, I/O error)
    NotAWorkbook,      // not a zip package, or a package that holds no workbook
    Damaged,           // a zip or XML part that is truncated, malformed or inconsistent
    PasswordProtected, // an encrypted workbook or zip entry
    UnsupportedFormat, // not read by the engine: text files, Excel 2.x-4.0, an unknown code page
    TooLarge,          // a part inflates beyond the engine's limit (zip bombs)
    Cancelled,         // the reading was stopped on request (Ctrl+C, the window closing)
};

// The one exception type the engine throws for a file it cannot read. The
// message states the reason only; callers put the file's name in front of it.
class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const { return code_; }

private:
    ErrorCode code_;
};

} // namespace tallowin::engine
