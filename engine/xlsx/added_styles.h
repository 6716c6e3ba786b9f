#pragma once

#include <string>
#include <string_view>

// What a package gains when a highlight needs a styles part and the workbook
// has none (some generators write none): the part itself, its content type and
// the workbook's relationship to it. The edits insert before the root's end tag
// and keep every other byte. Each throws xml::XmlError for a part whose root
// element cannot be found.
namespace tallowin::engine {

// A styles part as small as spreadsheet applications accept: the default
// font, the two fills every styles part starts with (none, gray125), one
// border and one cell format, number 0, the format of cells without a style.
// `mainNamespace` is the workbook's (transitional or strict).
std::string minimalStylesPart(std::string_view mainNamespace);

// [Content_Types].xml with an Override giving `partName` (without a leading
// "/") `contentType`; the text unchanged when the part has an Override already.
std::string withContentTypeOverride(std::string_view contentTypesXml, std::string_view partName,
                                    std::string_view contentType);

// A relationships part (empty text: none yet) with one more internal
// relationship of `type` to `target`, under an Id the part does not use.
std::string withRelationship(std::string_view relationshipsXml, std::string_view type,
                             std::string_view target);

} // namespace tallowin::engine
