#pragma once

#include "engine/common/read_limits.h"
#include "engine/common/sheet_types.h"
#include "engine/ods/ods_data_styles.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tallowin::engine::ods {

// An element's place in the text of a part: [begin, end).
struct PartRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A table (worksheet) of content.xml.
struct OdsTable {
    std::string name;
    bool hidden = false;
    PartRange element; // the whole <table:table> element
};

// What opening needs of content.xml: its tables, the automatic cell styles
// (which a fill clones) and where new automatic styles go.
struct OdsContent {
    std::vector<OdsTable> tables;
    // Automatic styles of family table-cell, by name, as elements of content.xml.
    std::unordered_map<std::string, PartRange> cellStyles;
    // Where an added automatic style goes: just before </office:automatic-styles>;
    // when the part has no such element, where one is to be inserted (before
    // <office:body>), or the empty <office:automatic-styles/> it replaces.
    std::size_t automaticStylesInsert = 0;
    bool hasAutomaticStyles = false;
    std::optional<PartRange> emptyAutomaticStyles;
    // The root element's start tag, where namespaces an added style uses are declared.
    PartRange rootStartTag;
    // The null date is 1904-01-01 (table:null-date), as in workbooks of the 1904 date system.
    bool date1904 = false;
    // The cell styles (automatic ones and those of styles.xml) whose numbers show
    // in the standard format; "" stands for a cell that names no style.
    std::unordered_set<std::string> standardNumberStyles;
    // How each cell style shows a value its cell stores no text for, as
    // NumberStyles::cellFormats gives them.
    std::unordered_map<std::string, DataFormat> cellFormats;
    // Formula cells show the text stored with them, not their value through
    // their style: LibreOffice keeps the cached results of the documents it or
    // OpenOffice.org wrote as they were saved, and recalculates those of other
    // producers on loading.
    bool formulasShowStoredText = false;
};

// True when meta.xml names LibreOffice or its forebears (OpenOffice.org,
// StarOffice) as the document's generator.
bool writtenByLibreOfficeFamily(std::string_view metaXml);

// Reads the structure of content.xml without reading any cell, and the styles of
// both parts that decide how numbers show (stylesXml empty for a document without
// styles.xml). Throws Error(Damaged) for a content part that is not a well-formed
// spreadsheet document, Error(Cancelled) once `*cancel` is set; a malformed or
// unreadable (nullopt) styles part leaves every cell its stored text.
OdsContent readContent(std::string_view xml, std::optional<std::string_view> stylesXml = std::string_view(),
                       const std::atomic<bool>* cancel = nullptr);

// Whether the element of this local name in a table only groups its rows or
// columns: read into, where any other element but a row or a column is passed
// over whole (by the reader and the fill alike).
bool groupsRowsOrColumns(std::string_view localName);

// Calls visit(row, column, text) for every cell of the table that holds a
// value or text, in row-major order, 1-based, with its displayed text: a number
// whose style shows the standard format as LibreOffice renders it, any other
// cell with the text the producing application stored in its paragraphs, and a
// cell that stores none with its value through its data style. A run
// of repeated empty rows or cells costs one step however long it is. Throws Error(Damaged)
// for malformed XML, Error(TooLarge) for a table whose repeated cells with
// content pass the engine's limit, Error(Cancelled) once `*cancel` is set.
// `formulaText`, when given, is asked for every formula cell with content:
// (row, column, whether its stored result is stale: LibreOffice recalculates
// it on loading, or calls a volatile function), and the text it gives, if
// any, shows instead of the stored one.
using FormulaText =
    std::function<std::optional<std::string_view>(std::uint32_t row, std::uint32_t column, bool stale)>;
void visitCells(std::string_view xml, const OdsContent& content, const OdsTable& table,
                const std::function<void(std::uint32_t, std::uint32_t, std::string_view)>& visit,
                const std::atomic<bool>* cancel = nullptr, const FormulaText* formulaText = nullptr);

// The cells with content in a table of at most this many rows and columns.
inline constexpr std::uint32_t kOdsRows = 1048576;
inline constexpr std::uint32_t kOdsColumns = 16384;
// Cells with content a table may hold once its repeated runs are expanded.
inline constexpr std::uint64_t kMaxExpandedCells = std::uint64_t{1} << 26;

} // namespace tallowin::engine::ods
