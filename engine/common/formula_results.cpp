/*
 * Holds formula results computed outside the file, indexed by sheet and position, and decides from
 * a formula's text whether its stored result goes stale on opening. FormulaRecalculation runs its
 * computer only on the first results() call and keeps per-sheet counts of cells left with stored
 * results.
 */
#include "engine/common/formula_results.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace tallowin::engine {

void ComputedResults::addSheet(std::string name, std::vector<ComputedResult> results) {
    // positionKey puts the row in the high 32 bits and the column in the low bits, so sorting by
    // it gives row-major order, which find's binary search needs. A sheet added again under the
    // same name replaces its results.
    std::sort(results.begin(), results.end(), [](const ComputedResult& a, const ComputedResult& b) {
        return a.positionKey() < b.positionKey();
    });
    sheets_[std::move(name)] = std::move(results);
}

const std::vector<ComputedResult>* ComputedResults::sheet(std::string_view name) const {
    const auto found = sheets_.find(name);
    return found == sheets_.end() ? nullptr : &found->second;
}

const ComputedResult* ComputedResults::find(const std::vector<ComputedResult>& results, std::uint32_t row,
                                            std::uint32_t column) {
    const std::uint64_t key = std::uint64_t{row} << 32 | column;
    const auto found =
        std::lower_bound(results.begin(), results.end(), key,
                         [](const ComputedResult& r, std::uint64_t k) { return r.positionKey() < k; });
    return found != results.end() && found->positionKey() == key ? &*found : nullptr;
}

void FormulaRecalculation::set(FormulaComputer compute, RecalculatedFormulas which) {
    compute_ = std::move(compute);
    which_ = which;
}

const ComputedResults* FormulaRecalculation::results() {
    if (!computed_) {
        // Set before computing, so a computation that gives nullptr or throws is not tried again.
        computed_ = true;
        results_ = compute_();
    }
    return results_.get();
}

void FormulaRecalculation::setUnknown(int sheet, std::size_t count) {
    // A zero count is erased, so the map holds only sheets with stale cells.
    if (count == 0)
        unknown_.erase(sheet);
    else
        unknown_[sheet] = count;
}

std::size_t FormulaRecalculation::unknownCount() const {
    return std::accumulate(unknown_.begin(), unknown_.end(), std::size_t{0},
                           [](std::size_t sum, const auto& entry) { return sum + entry.second; });
}

namespace {

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool isVolatileName(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kVolatile = {
        "NOW", "TODAY", "RAND", "RANDBETWEEN", "RANDARRAY", "OFFSET", "INDIRECT", "CELL", "INFO"};
    // Functions newer than the file format carry a prefix: _xlfn.RANDARRAY.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    return std::any_of(kVolatile.begin(), kVolatile.end(), [&](std::string_view known) {
        return known.size() == name.size() &&
               std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                   // The known names are upper case, so only the formula's character is folded:
                   // "today" matches "TODAY".
                   return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : b);
               });
    });
}

} // namespace

bool callsVolatileFunction(std::string_view formula) {
    if (formula.find('(') == std::string_view::npos)
        return false;
    // nameStart marks the start of the current run of name characters. A '(' right after a run
    // checks that run as a function name.
    std::size_t nameStart = std::string_view::npos;
    bool inString = false;
    for (std::size_t i = 0; i < formula.size(); ++i) {
        const char c = formula[i];
        if (inString) {
            // A doubled quote inside a literal ends it and at once starts another, so in
            // "a""NOW()" the NOW stays inside the string.
            inString = c != '"';
            continue;
        }
        if (c == '"') {
            inString = true;
            nameStart = std::string_view::npos;
        } else if (isNameCharacter(c)) {
            if (nameStart == std::string_view::npos)
                nameStart = i;
        } else {
            if (c == '(' && nameStart != std::string_view::npos &&
                isVolatileName(formula.substr(nameStart, i - nameStart)))
                return true;
            nameStart = std::string_view::npos;
        }
    }
    return false;
}

} // namespace tallowin::engine
