#pragma once

#include "engine/testing/zip_bytes.h"

#include <string>
#include <vector>

namespace tallowin::engine::testing {

// A workbook with the given worksheet <sheetData> contents, an optional
// shared string table and styles part; extra entries are added or replace
// the generated ones of the same name.
struct BookContent {
    std::vector<std::string> sheetData; // the children of <sheetData>, one per sheet
    std::string sharedStrings;          // the children of <sst>; no part when empty
    std::string styles;                 // the children of <styleSheet>; no part when empty
    std::string workbookPr;             // attributes of <workbookPr>
    std::string afterSheets;            // elements of <workbook> after <sheets> (<calcPr/> ...)
    Entries extra;
};
Entries bookEntries(const BookContent& content);

} // namespace tallowin::engine::testing
