/*
 * Maps each cell style to a shared, parsed number format and turns a cell's stored value into its
 * displayed text. fromFormatIds resolves each style's format id to a code once, and formatIndex
 * parses each distinct code once. shownText then finds a style's format through styleFormat_ in
 * formats_.
 */
#include "engine/common/cell_formats.h"

namespace tallowin::engine {

// Starts with one default format at index 0 and no styles, so formatIndexOf maps every style to 0.
CellFormats::CellFormats() : formats_(1) {}

std::uint32_t CellFormats::formatIndex(const std::string& code) {
    // The next free index is offered before parsing. A code already seen keeps its first index, so
    // two ids with the same code share one parsed format.
    const auto [entry, added] = indexOfCode_.emplace(code, static_cast<std::uint32_t>(formats_.size()));
    if (added)
        formats_.push_back(numfmt::NumberFormat::parse(code));
    return entry->second;
}

CellFormats CellFormats::fromFormatIds(const std::map<int, std::string>& customCodes,
                                       const std::vector<int>& styleFormatIds) {
    CellFormats formats;
    std::map<int, std::uint32_t> indexOfId;
    for (const int id : styleFormatIds) {
        auto known = indexOfId.find(id);
        if (known == indexOfId.end()) {
            // A custom code of the same id wins over the built-in one.
            const auto custom = customCodes.find(id);
            std::string code =
                custom != customCodes.end() ? custom->second : std::string(numfmt::builtinFormatCode(id));
            // An empty code, custom or built-in, takes index 0 instead of a parsed entry.
            known = indexOfId.emplace(id, code.empty() ? 0 : formats.formatIndex(code)).first;
        }
        formats.styleFormat_.push_back(known->second);
    }
    return formats;
}

std::string_view CellFormats::shownText(CellKind kind, std::uint32_t style, double number,
                                        std::string_view text, bool date1904, std::string& buffer) const {
    switch (kind) {
    case CellKind::Blank:
        return {};
    case CellKind::Number:
        // The buffer is cleared because formatting appends to it. The returned view is valid only
        // while the buffer stays unchanged.
        buffer.clear();
        numberFormat(style).appendFormatted(buffer, number, date1904);
        return buffer;
    case CellKind::SharedString:
    case CellKind::Text:
        // General has no text section.
        if (isGeneral(style))
            return text;
        buffer.clear();
        numberFormat(style).appendFormattedText(buffer, text);
        return buffer;
    case CellKind::Boolean:
        return number != 0 ? "TRUE" : "FALSE";
    case CellKind::Error:
        return text;
    }
    return {};
}

} // namespace tallowin::engine
