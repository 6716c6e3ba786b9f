#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

class XmlScanner;

// Appends the visible text of the rich string element whose start tag the
// scanner just read (<si> or <is>) and consumes it up to its end tag.
void appendRichText(XmlScanner& scanner, std::string& out);

// The shared string table of a workbook, held as one character buffer. Rich
// text runs are joined; phonetic runs (ruby text) are left out, as a cell
// shows them only on request.
class SharedStrings {
public:
    // Throws Error(Damaged) for a malformed part.
    static SharedStrings parse(std::string_view xml, std::string_view partName);

    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(chars_).substr(begin, ends_[index] - begin);
    }

private:
    std::string chars_;
    std::vector<std::size_t> ends_;
};

} // namespace tallowin::engine
