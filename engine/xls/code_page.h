#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowin::engine::xls {

// The code page of workbooks without a CodePage record: Windows Western.
inline constexpr std::uint16_t kDefaultCodePage = 1252;

// Turns the byte strings of Excel 5.0/95 workbooks into UTF-8 through the
// code page the workbook names, with the C library's iconv. One instance
// serves one thread.
class CodePageDecoder {
public:
    // Throws Error (UnsupportedFormat) for a code page no converter of the
    // system knows.
    explicit CodePageDecoder(std::uint16_t codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // The bytes as UTF-8; a byte the code page does not define, or a
    // double-byte character cut off at the end, shows as U+FFFD.
    std::string decode(std::string_view bytes);

private:
    void* converter_;
};

} // namespace tallowin::engine::xls
