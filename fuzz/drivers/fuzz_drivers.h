#pragma once

// The work of each fuzz target, as plain functions: the libFuzzer entry points
// in fuzz/ call them, and a unit test feeds them the inputs kept under
// fuzz/regressions/ so that the normal build guards every fault once found.
// Each returns normally for any input and aborts (std::abort) when it sees a
// broken promise of the engine; a crash or sanitizer report is a fault too.

#include <string_view>

namespace tallowin::fuzzing {

// Opens the input as a workbook of any format the engine reads, fills address lists derived from the input
// on every worksheet, selects a sheet, saves to a temporary file, and reads
// every cell of the saved file back.
void fillSavedWorkbook(std::string_view input);

// Splits the input at NUL bytes into a worksheet part, a styles part and an
// optional workbook part, zips them into a minimal workbook and fills and
// saves it as fillSavedWorkbook does: mutated XML reaches the writers past
// the zip checksums.
void fillBuiltWorkbook(std::string_view input);

// Splits the input at NUL bytes into the content.xml, settings.xml and styles.xml
// of an OpenDocument spreadsheet, zips them with a mimetype entry and fills and
// saves it as fillSavedWorkbook does.
void fillBuiltSpreadsheet(std::string_view input);

// Takes the input as the Workbook stream of an .xls compound file (BIFF8
// records), writes the compound file and fills and saves it as
// fillSavedWorkbook does: mutated records reach the .xls reader and writer
// past the compound file's own structure.
void fillXlsWorkbookStream(std::string_view input);

// Opens the input as a zip package, reads every entry, copies the package
// with one entry added and checks that the copy reads back with the same
// entries: overlapping entries, sizes and checksums that lie must be refused
// with engine::Error, never copied as if sound.
void copyZipPackage(std::string_view input);

// Parses the input as an A1 address list and checks every area it yields.
void parseAddresses(std::string_view input);

// Parses the input (after a leading 8-byte value) as a number format code
// and renders numbers of every kind and a text through it.
void renderNumberFormat(std::string_view input);

// Reads the input as one part of a binary workbook (.xlsb), chosen by its
// first byte: workbook.bin, styles.bin (and adds the yellow formats to it),
// sharedStrings.bin, or a worksheet, which is read, filled and read again: a
// filled sheet made from one that reads must read as well.
void readBinaryWorkbookPart(std::string_view input);

} // namespace tallowin::fuzzing
