#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tallowin::engine {

// The bytes of the sheet part read last, kept until another part is read or
// a save takes them, so that a scan followed by a save inflates that sheet
// once.
class LastReadPart {
public:
    void keep(std::string entryName, std::string bytes) {
        kept_.emplace(std::move(entryName), std::move(bytes));
    }
    void forget() { kept_.reset(); }
    // The bytes kept for `entryName`, given up; nothing when they are another
    // part's.
    std::optional<std::string> take(std::string_view entryName) {
        if (!kept_ || kept_->first != entryName)
            return std::nullopt;
        std::string bytes = std::move(kept_->second);
        kept_.reset();
        return bytes;
    }

private:
    std::optional<std::pair<std::string, std::string>> kept_; // entry name, bytes
};

} // namespace tallowin::engine
