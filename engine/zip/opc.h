#pragma once

#include "engine/zip/relationships.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

class Package;

// The first internal relationship of the kind (see relationshipIs); null
// when there is none.
const Relationship* findRelationship(const std::vector<Relationship>& relationships, std::string_view kind);

// The package's main part: the target of its main document relationship;
// none when the package names none. Throws Error(Damaged) for a malformed
// relationships part.
std::optional<std::string> mainPartName(const Package& package);
// The same for a package that must hold a workbook: throws Error(NotAWorkbook)
// when it names no main part.
std::string workbookPartName(const Package& package);

// The content type [Content_Types].xml gives a part; empty when it gives none
// or cannot be read.
std::string contentTypeOf(const Package& package, const std::string& partName);

// What a workbook's main part relates to. A styles or shared strings part
// that a relationship names but the package lacks counts as none, as
// spreadsheet applications take it.
struct WorkbookRelations {
    std::vector<Relationship> relationships; // all of the main part's
    std::string stylesPart;                  // empty when none
    std::string sharedStringsPart;           // empty when none

    // The relationship of the sheet with this relationship id. Throws
    // Error(Damaged) naming the sheet when it has none or an external one.
    const Relationship& sheet(std::string_view id, const std::string& sheetName) const;
};
// Throws Error(Damaged) for a malformed relationships part.
WorkbookRelations readWorkbookRelations(const Package& package, const std::string& workbookPart);

} // namespace tallowin::engine
