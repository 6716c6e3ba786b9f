#pragma once

#include "engine/common/cell_formats.h"
#include "engine/common/sheet_types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xlsb {

// One BrtBundleSh record of workbook.bin: a sheet of any kind, in workbook order.
struct SheetEntry {
    std::string name;
    SheetVisibility visibility = SheetVisibility::Visible;
    std::string relationshipId;
};

struct WorkbookInfo {
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
    // BrtCalcProp asks for every formula to be recalculated on opening.
    bool fullCalcOnLoad = false;
    // The first BrtBookView record: its itabFirst and itabCur fields.
    std::optional<std::size_t> bookViewOffset;
    std::uint32_t activeTab = 0;
};

// Reads workbook.bin. Throws Error(Damaged).
WorkbookInfo readWorkbookPart(std::string_view part, const std::string& partName);

// What styles.bin holds for reading cells and for adding yellow formats.
struct StylesInfo {
    CellFormats formats;
    std::vector<std::size_t> xfOffsets;      // every BrtXF record of cellXfs, in index order
    std::vector<std::uint32_t> xfBorders;    // the border index of each of them
    std::optional<std::size_t> cellXfsBegin; // BrtBeginCellXFs, which holds the count
    std::optional<std::size_t> fillsBegin;   // BrtBeginFills, which holds the count
    std::optional<std::size_t> fillsEnd;     // BrtEndFills
    std::uint32_t fillCount = 0;
};

// Reads styles.bin. Throws Error(Damaged).
StylesInfo readStylesPart(std::string_view part, const std::string& partName);

// The strings of sharedStrings.bin, rich and phonetic runs left out.
// Throws Error(Damaged).
std::vector<std::string> readSharedStringsPart(std::string_view part, const std::string& partName);

} // namespace tallowin::engine::xlsb
