// Which reader a file goes to, and what a file no reader takes is told.
#include "engine/open_book.h"
#include "engine/testing/write_support.h"
#include "engine/zip/zip_bytes.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tallowin::engine {
namespace {

// Each case must be refused with the given code and the exact message, and opening counts as a
// failure. The text cases show that the extension decides: .csv, or .TXT in any letter case, is an
// unsupported format, while the same text named .xls is not a workbook.
TEST(OpenBook, SaysWhatAFileThatIsNoWorkbookIs) {
    const struct {
        const char* what;
        std::string fileName; // the bytes are opened from memory when empty
        std::string bytes;
        ErrorCode code;
        std::string message;
    } cases[] = {
        {"empty file", "", "", ErrorCode::NotAWorkbook, "the file is empty"},
        {"empty file on disk", "empty.xlsx", "", ErrorCode::NotAWorkbook, "the file is empty"},
        {"text file", "list.csv", "name,value\n", ErrorCode::UnsupportedFormat,
         "text files (.csv) are not supported"},
        {"text file, letter case", "LIST.TXT", "name\n", ErrorCode::UnsupportedFormat,
         "text files (.txt) are not supported"},
        {"text named .xls", "list.xls", "name\n", ErrorCode::NotAWorkbook,
         "not a workbook (the .xls file is not an Excel file)"},
        {"no zip", "", "name,value\n", ErrorCode::NotAWorkbook,
         "not a workbook (the file is not a zip package)"},
        {"no zip on disk", "list.xlsx", "name,value\n", ErrorCode::NotAWorkbook,
         "not a workbook (the file is not a zip package)"},
        {"Excel 4.0 worksheet", "old.xls", std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8),
         ErrorCode::UnsupportedFormat,
         "Excel 4.0 (BIFF4) worksheets are not supported; save it as Excel 97-2003 or .xlsx"},
        {"zip of another kind", "", zipBytes({{"readme.txt", "hi"}}), ErrorCode::NotAWorkbook,
         "not a workbook (the package has no [Content_Types].xml)"},
        {"odt", "",
         zipBytes({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}}),
         ErrorCode::NotAWorkbook, "not a workbook (an OpenDocument text document, not a spreadsheet)"},
        {"odp template", "",
         zipBytes({{"mimetype", "application/vnd.oasis.opendocument.presentation-template"}}),
         ErrorCode::NotAWorkbook, "not a workbook (an OpenDocument presentation, not a spreadsheet)"},
    };
    // Holds the files written for the cases that have a name.
    testing::TempFolder folder("open-book");
    for (const auto& c : cases) {
        try {
            // An empty name opens the bytes from memory, so "empty file" and "empty file on disk"
            // check that both paths give the same message.
            if (c.fileName.empty()) {
                openBookBytes(c.bytes);
            } else {
                const std::string path = (folder.path() / c.fileName).string();
                // The temporary stream is closed at the end of this statement, so the file is
                // complete before openBook reads it.
                std::ofstream(path, std::ios::binary) << c.bytes;
                openBook(path);
            }
            ADD_FAILURE() << c.what << ": opened";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << c.what;
            EXPECT_EQ(error.what(), c.message) << c.what;
        }
    }
}

// A path that cannot be read reports why, instead of being judged by its name: the missing file
// ends in .csv, which would otherwise give UnsupportedFormat.
TEST(OpenBook, AFileThatCannotBeReadIsNotSniffed) {
    testing::TempFolder folder("open-book-unreadable");
    const struct {
        const char* what;
        std::string path;
        ErrorCode code;
    } cases[] = {
        {"missing file", (folder.path() / "missing.csv").string(), ErrorCode::FileNotFound},
        {"folder", folder.path().string(), ErrorCode::FileUnreadable},
    };
    for (const auto& c : cases) {
        try {
            openBook(c.path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << c.what << ": " << error.what();
        }
    }
}

} // namespace
} // namespace tallowin::engine
