#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine {

// A formula's result as a spreadsheet application computes it on opening.
struct ComputedResult {
    enum class Kind : std::uint8_t { Number, Text, Boolean, Error };
    std::uint32_t row = 0; // 1-based
    std::uint32_t column = 0;
    Kind kind = Kind::Number;
    // The formula depends on a volatile function (TODAY, RAND ...), so
    // whatever result the file stores with it is stale.
    bool followsVolatile = false;
    double number = 0; // Number; 0 or 1 for Boolean
    std::string text;  // Text, Error
    // The text LibreOffice itself shows, through its own rendering of the
    // cell's format: what a user sees of a .ods file, which it opens.
    std::string shown;

    std::uint64_t positionKey() const { return std::uint64_t{row} << 32 | column; }
};

// The computed results of a workbook's formula cells, by sheet name.
class ComputedResults {
public:
    // Adds the results of a sheet, in any order.
    void addSheet(std::string name, std::vector<ComputedResult> results);
    // The results of the named sheet sorted row-major; nullptr for none.
    const std::vector<ComputedResult>* sheet(std::string_view name) const;
    // The result at a position of a sheet's sorted results; nullptr for none.
    static const ComputedResult* find(const std::vector<ComputedResult>& results, std::uint32_t row,
                                      std::uint32_t column);

private:
    std::map<std::string, std::vector<ComputedResult>, std::less<>> sheets_;
};

// Computes a workbook's formulas; gives nullptr when they cannot be computed.
using FormulaComputer = std::function<std::shared_ptr<const ComputedResults>()>;

// Which formula cells show a computed result: those whose stored result is
// not what the application shows on opening, or every one.
enum class RecalculatedFormulas { Stale, All };

// A book's part in showing computed formula results: which cells are to take
// them, the results (computed once, when the first such cell is read) and how
// many such cells were left with their stored results. Off until set(), so a
// book nobody asks this of reads its formulas as stored.
class FormulaRecalculation {
public:
    void set(FormulaComputer compute, RecalculatedFormulas which);
    bool enabled() const { return static_cast<bool>(compute_); }
    // The file asks the application to recalculate every formula on opening.
    void setWholeWorkbookStale() { wholeWorkbookStale_ = true; }
    // Whether every formula cell read is to take its computed result.
    bool everyFormula() const { return which_ == RecalculatedFormulas::All || wholeWorkbookStale_; }
    // The results, computed on the first call; nullptr when they cannot be
    // had. Call only when enabled().
    const ComputedResults* results();
    // The results if they were computed already, else nullptr.
    const ComputedResults* resultsSoFar() const { return results_.get(); }
    // Records how many formula cells of a sheet keep a stored result that is
    // not what the application shows; a sheet read again replaces its count.
    void setUnknown(int sheet, std::size_t count);
    std::size_t unknownCount() const;

private:
    FormulaComputer compute_;
    RecalculatedFormulas which_ = RecalculatedFormulas::Stale;
    bool wholeWorkbookStale_ = false;
    bool computed_ = false;
    std::shared_ptr<const ComputedResults> results_;
    std::map<int, std::size_t> unknown_;
};

// Whether a formula's text calls a function the application recalculates on
// every opening (NOW, TODAY, RAND, OFFSET, INDIRECT ...). Names inside string
// literals do not count.
bool callsVolatileFunction(std::string_view formula);

} // namespace tallowin::engine
