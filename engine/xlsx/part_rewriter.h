#pragma once

#include "engine/common/a1_address.h"
#include "engine/common/pending_edits.h"
#include "engine/zip/package_writer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
    // Sheet part -> its text up to its cells (SheetCells::head), for the
    // sheets read before the save.
    std::map<std::string, std::string, std::less<>> sheetHeads;
};

class SheetText;
class YellowStyles;

// The new texts of the parts a save changes, made one part at a time as the
// package writer reaches them, so that a save holds one rewritten sheet at a
// time: the styles part and the filled sheets when there are fills; the
// workbook part when the active tab moves; the sheets whose selection mark is
// set or removed.
class PartRewriter {
public:
    using ReadPart = std::function<std::string(const std::string&)>;
    using OpenSheet = std::function<std::shared_ptr<SheetText>(const std::string&)>;
    // `readPart` returns a part's stored text; `openSheet`, when given, a
    // sheet part's text to go through once (else the sheet is read whole by
    // `readPart`). Throws xml::XmlError for a fill or selection of a sheet the
    // layout lacks, or a fill without a styles part.
    PartRewriter(const PendingEdits& edits, const WorkbookLayout& layout, ReadPart readPart,
                 const std::atomic<bool>* cancel = nullptr, OpenSheet openSheet = {});
    ~PartRewriter();
    PartRewriter(const PartRewriter&) = delete;
    PartRewriter& operator=(const PartRewriter&) = delete;

    // True for the styles part of a save with fills: it gains the formats
    // the filled sheets ask for while their texts are made, so it is
    // rewritten after every other part was written.
    bool rewrittenLast(const std::string& part) const;
    // The part's new text, or nothing when it stays as stored; a filled
    // sheet's text is made as it is written. Throws xml::XmlError for a
    // damaged part, and WriteError (ECANCELED) soon after `*cancel` is set,
    // both also while the text is made.
    std::optional<EntryBytes> rewrite(const std::string& part);

private:
    std::optional<EntryBytes> rewriteSheet(const std::string& part);

    const PendingEdits& edits_;
    const WorkbookLayout& layout_;
    ReadPart readPart_;
    OpenSheet openSheet_;
    const std::atomic<bool>* cancel_;
    std::unique_ptr<YellowStyles> styles_;
};

} // namespace tallowin::engine
