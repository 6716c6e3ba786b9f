#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// The cells of a sheet whose stored value could not be read and that show
// what a spreadsheet application's repair shows instead. Notes are kept for
// the first few only, so that a badly damaged sheet cannot fill memory.
class CellRepairs {
public:
    static constexpr std::size_t kNotesKept = 5;

    // Notes the cell; `describe` gives what was wrong and what shows ("holds
    // ... shown as ..."), and is called only for a note that is kept.
    template <class Describe> void add(std::uint32_t row, std::uint32_t column, Describe&& describe) {
        if (count_++ < kNotesKept)
            keep(row, column, describe());
    }

    bool empty() const { return count_ == 0; }
    // "A1 holds ...; C7 holds ...; and 12 more cells", or empty.
    std::string summary() const;

private:
    void keep(std::uint32_t row, std::uint32_t column, std::string_view description);

    std::vector<std::string> notes_;
    std::size_t count_ = 0;
};

// The description of a cell naming a shared string past the table, which
// shows nothing: "refers to shared string "12" of a table of 10: shown empty".
std::string sharedStringPastTheTable(std::string_view quotedIndex, std::size_t tableSize);

} // namespace tallowin::engine
