#pragma once

#include <string>
#include <string_view>

namespace tallowin::engine::ods::testing {

// The bytes of an .ods package whose content.xml holds the given automatic
// styles and tables (the children of <office:automatic-styles> and of
// <office:spreadsheet>); settings.xml names `activeTable` when not empty.
std::string odsBytes(std::string_view automaticStyles, std::string_view tables,
                     std::string_view activeTable = {});

// The content.xml odsBytes writes for the same arguments.
std::string contentXml(std::string_view automaticStyles, std::string_view tables);

} // namespace tallowin::engine::ods::testing
