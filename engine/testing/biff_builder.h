#pragma once

// Builds BIFF8 Workbook and BIFF5 Book streams record by record, for tests
// that need exact control of the bytes (Continue splits, every cell record
// kind, byte strings in a code page).

#include "engine/xls/compound_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xls::testing {

std::string u16(unsigned value);
std::string u32(std::uint32_t value);
std::string f64(double value);
std::string record(std::uint16_t type, std::string_view body);

// XLUnicodeString of Latin-1 (8-bit) or UTF-16 characters; `text` is
// ASCII, written 16-bit when `wide`.
std::string unicodeString(std::string_view text, bool wide = false);
// A BIFF5 byte string with a 16-bit count: the bytes as given.
std::string byteString(std::string_view bytes);

inline constexpr std::uint16_t kBiff8 = 0x0600;
inline constexpr std::uint16_t kBiff5 = 0x0500;

// A cell XF record with the given number format id, in the layout of `version`.
std::string xf(std::uint16_t formatId, bool styleXf = false, std::uint16_t version = kBiff8);
// A cell record head: row and column 0-based, XF index.
std::string cellHead(unsigned row, unsigned column, unsigned xfIndex);

struct SheetSpec {
    std::string name;
    std::uint8_t state = 0;       // 0 visible, 1 hidden, 2 very hidden
    std::uint8_t kind = 0;        // 0 worksheet, 2 chart
    std::string records;          // between BOF and EOF
    std::uint16_t bofVersion = 0; // the workbook's when 0
};

// A globals substream of `globals` records (after BOF, before BoundSheet8
// records) and `afterSheets` (after them), then the sheets' substreams with
// lbPlyPos filled in. `version` goes into the BOF records and sets the
// layout of the sheet names (BIFF5 byte strings as given).
std::string workbookStream(std::string_view globals, const std::vector<SheetSpec>& sheets,
                           std::string_view afterSheets = {}, std::uint16_t version = kBiff8);

// The usual globals: a Window1 record, 15 style XFs and one General cell XF
// (index 15) followed by `extraXfs`.
std::string standardGlobals(std::string_view extraXfs = {}, std::uint16_t version = kBiff8);

// A compound file with the workbook stream, under `streamName`, and the other entries given.
std::string compoundFileWith(std::string workbookStream, std::vector<CompoundEntry> others = {},
                             const std::string& streamName = "Workbook");

} // namespace tallowin::engine::xls::testing
