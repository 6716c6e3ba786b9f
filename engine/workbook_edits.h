#pragma once

#include "engine/a1_address.h"
#include "engine/package_writer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// Where the parts a highlight touches live in one package.
struct WorkbookLayout {
    std::string workbookPart; // e.g. "xl/workbook.xml"
    std::string stylesPart;   // e.g. "xl/styles.xml"
    // The part of every <sheet> entry of the workbook, in workbook order (chart
    // sheets included; empty for an entry whose part is missing).
    std::vector<std::string> sheetParts;
    // The highest cell format index the workbook's cells, rows and columns
    // name; yellow formats are added after it.
    std::uint32_t highestStyleUsed = 0;
};

// The changes made to an open workbook before it is saved: yellow fills per
// sheet and the sheet to select. They are kept as they are asked for and
// turned into new part texts only when the workbook is saved.
class WorkbookEdits {
public:
    // Adds the areas of an A1 address list to the fills of the sheet at
    // `sheetPosition` (0-based, workbook order). Throws AddressError for a
    // malformed list before anything is recorded.
    void fillYellow(int sheetPosition, std::string_view addressList);
    // Makes the sheet at `sheetPosition` the active, selected sheet.
    void select(int sheetPosition) { selected_ = sheetPosition; }

    bool empty() const { return fills_.empty() && !selected_; }
    bool hasFills() const { return !fills_.empty(); }
    bool fillsSheet(int sheetPosition) const { return fills_.contains(sheetPosition); }

    // The parts that must change, with their new texts: the styles part and
    // the filled sheets when there are fills; the workbook part when the
    // active tab moves; the sheets whose selection mark is set or removed.
    // `readPart` returns a part's text. Checks `cancel` between parts and
    // throws WriteError (ECANCELED) when it is set; throws xml::XmlError for
    // a damaged part.
    ReplacedEntries changedParts(const WorkbookLayout& layout,
                                 const std::function<std::string(const std::string&)>& readPart,
                                 const std::atomic<bool>* cancel = nullptr) const;

private:
    std::map<int, std::vector<Area>> fills_;
    std::optional<int> selected_;
};

} // namespace tallowin::engine
