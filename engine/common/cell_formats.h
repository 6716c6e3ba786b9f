#pragma once

#include "engine/common/sheet_types.h"
#include "engine/numfmt/number_format.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// The number format of every cell style (the xf records of <cellXfs>), each
// distinct format code parsed once per workbook.
class CellFormats {
public:
    // Every style General: a workbook without a styles part.
    CellFormats();
    // The formats of styles given by their number format ids in style order;
    // a custom code wins over the built-in code of the same id.
    static CellFormats fromFormatIds(const std::map<int, std::string>& customCodes,
                                     const std::vector<int>& styleFormatIds);

    // The format of a cell style; General for an index beyond the table.
    const numfmt::NumberFormat& numberFormat(std::uint32_t style) const {
        return formats_[formatIndexOf(style)];
    }
    // True when the style's format is General, which shows text unchanged.
    bool isGeneral(std::uint32_t style) const { return formatIndexOf(style) == 0; }

    // The text a cell of the style shows: a Number `number` through the
    // style's number format, SharedString and Text `text` through the
    // format's text section, a Boolean TRUE when `number` is not 0, an Error
    // `text` as it is, a Blank nothing. A view of `text` or of `buffer`.
    std::string_view shownText(CellKind kind, std::uint32_t style, double number, std::string_view text,
                               bool date1904, std::string& buffer) const;

private:
    std::uint32_t formatIndex(const std::string& code);
    std::uint32_t formatIndexOf(std::uint32_t style) const {
        return style < styleFormat_.size() ? styleFormat_[style] : 0;
    }

    std::vector<numfmt::NumberFormat> formats_; // [0] is General
    std::map<std::string, std::uint32_t> indexOfCode_;
    std::vector<std::uint32_t> styleFormat_; // style index -> formats_ index
};

} // namespace tallowin::engine
