#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

class Package;

struct Relationship {
    std::string id;
    std::string type;   // the full type URI (transitional or strict)
    std::string target; // for internal targets: the resolved part name
    bool external = false;
};

// The name of the relationships part of a part ("" is the package itself):
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string relationshipsPartName(std::string_view sourcePart);

// Resolves a relationship target against the part it belongs to: relative to
// the source part's folder, or from the package root when it starts with "/";
// "." and ".." segments and %-escapes are resolved.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

// The relationships of a part; empty when it has no relationships part.
// Throws Error(Damaged) for a malformed one.
std::vector<Relationship> readRelationships(const Package& package, std::string_view sourcePart);

// True when the relationship type ends with the given kind ("worksheet",
// "officeDocument"): transitional and strict types differ only before it.
bool relationshipIs(const Relationship& relationship, std::string_view kind);

} // namespace tallowin::engine
