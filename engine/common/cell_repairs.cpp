/*
 * Collects notes about unreadable cells, keeping the first few as text and counting the rest, and
 * joins them into one message.
 */
#include "engine/common/cell_repairs.h"

#include "engine/common/a1_address.h"

namespace tallowin::engine {

void CellRepairs::keep(std::uint32_t row, std::uint32_t column, std::string_view description) {
    notes_.push_back(columnLetters(static_cast<int>(column)) + std::to_string(row) + " " +
                     std::string(description));
}

std::string CellRepairs::summary() const {
    std::string text;
    for (const std::string& note : notes_) {
        if (!text.empty())
            text += "; ";
        text += note;
    }
    // count_ counts every added cell, kept or not. With 17 added and 5 kept, this appends "; and
    // 12 more cells".
    if (const std::size_t more = count_ - notes_.size(); more > 0)
        text += "; and " + std::to_string(more) + (more == 1 ? " more cell" : " more cells");
    return text;
}

std::string sharedStringPastTheTable(std::string_view quotedIndex, std::size_t tableSize) {
    return "refers to shared string " + std::string(quotedIndex) + " of a table of " +
           std::to_string(tableSize) + ": shown empty";
}

} // namespace tallowin::engine
