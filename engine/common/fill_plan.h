#pragma once

#include "engine/common/a1_address.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace tallowin::engine {

// What the filler needs to know of the workbook's cell formats.
struct FillStyles {
    // A cell format index to the index of its yellow clone (see YellowStyles).
    std::function<int(int)> yellowOf;
    // A cell format index to its border: besides the fill, which the yellow
    // replaces, the one part of a format that shows in an empty cell.
    std::function<int(int)> borderOf;
};

// An inclusive run of row or column numbers.
struct Span {
    int first;
    int last;
};

// Sorted, non-overlapping, non-adjacent spans.
class SpanSet {
public:
    SpanSet() = default;
    explicit SpanSet(std::vector<Span> spans) {
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
        for (const Span& span : spans) {
            if (!spans_.empty() && span.first <= spans_.back().last + 1)
                spans_.back().last = std::max(spans_.back().last, span.last);
            else
                spans_.push_back(span);
        }
    }

    bool empty() const { return spans_.empty(); }
    const std::vector<Span>& spans() const { return spans_; }

    bool contains(int n) const {
        const auto it = firstEndingAtOrAfter(n);
        return it != spans_.end() && it->first <= n;
    }
    // The smallest member >= n, or 0 when there is none.
    int nextFrom(int n) const {
        const auto it = firstEndingAtOrAfter(n);
        return it == spans_.end() ? 0 : std::max(it->first, n);
    }
    SpanSet minus(const SpanSet& other) const {
        std::vector<Span> rest;
        for (Span span : spans_) {
            for (const Span& cut : other.spans_) {
                if (cut.last < span.first || cut.first > span.last)
                    continue;
                if (cut.first > span.first)
                    rest.push_back({span.first, cut.first - 1});
                span.first = cut.last + 1;
                if (span.first > span.last)
                    break;
            }
            if (span.first <= span.last)
                rest.push_back(span);
        }
        return SpanSet(std::move(rest));
    }
    SpanSet with(const SpanSet& other) const {
        std::vector<Span> all = spans_;
        all.insert(all.end(), other.spans_.begin(), other.spans_.end());
        return SpanSet(std::move(all));
    }

private:
    std::vector<Span>::const_iterator firstEndingAtOrAfter(int n) const {
        return std::lower_bound(spans_.begin(), spans_.end(), n,
                                [](const Span& span, int value) { return span.last < value; });
    }
    std::vector<Span> spans_;
};

// The areas of one fill, sorted for a pass from the first row to the last.
struct FillPlan {
    SpanSet wholeRows;
    SpanSet wholeColumns;
    std::vector<Area> blocks; // cells and rectangles, by first row

    explicit FillPlan(const std::vector<Area>& areas) {
        std::vector<Span> rows;
        std::vector<Span> columns;
        for (const Area& area : areas) {
            if (area.spansAllRows())
                columns.push_back({area.firstColumn, area.lastColumn});
            else if (area.spansAllColumns())
                rows.push_back({area.firstRow, area.lastRow});
            else
                blocks.push_back(area);
        }
        wholeRows = SpanSet(std::move(rows));
        wholeColumns = SpanSet(std::move(columns));
        std::sort(blocks.begin(), blocks.end(),
                  [](const Area& a, const Area& b) { return a.firstRow < b.firstRow; });
    }
};

// Walks the blocks of a plan row by row, in ascending row order.
class BlockCursor {
public:
    explicit BlockCursor(const std::vector<Area>& blocks) : blocks_(blocks) {}

    // The column spans the blocks cover in `row`; rows must not go backwards.
    SpanSet columnsIn(int row) {
        advanceTo(row);
        std::vector<Span> spans;
        for (const Area* block : active_)
            spans.push_back({block->firstColumn, block->lastColumn});
        return SpanSet(std::move(spans));
    }
    // The first row >= `row` that a block covers, or 0.
    int nextRowFrom(int row) {
        advanceTo(row);
        if (!active_.empty())
            return row;
        return next_ < blocks_.size() ? blocks_[next_].firstRow : 0;
    }

private:
    void advanceTo(int row) {
        while (next_ < blocks_.size() && blocks_[next_].firstRow <= row)
            active_.push_back(&blocks_[next_++]);
        std::erase_if(active_, [row](const Area* block) { return block->lastRow < row; });
    }
    const std::vector<Area>& blocks_;
    std::size_t next_ = 0;
    std::vector<const Area*> active_;
};

// The column formats as the runs of columns up to `lastColumn` that share
// one, gaps (`gapStyle`) included, from column ranges (first, last, format)
// sorted by first column.
struct ColumnFormatRange {
    int first;
    int last;
    int style;
};
// The format of `column` among column ranges (first, last, style) sorted by
// first column and not overlapping; 0 where no range covers it.
template <class Range> int columnFormatAt(const std::vector<Range>& ranges, int column) {
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), column,
                                     [](int value, const Range& range) { return value < range.first; });
    if (it == ranges.begin())
        return 0;
    const Range& range = *std::prev(it);
    return column <= range.last ? range.style : 0;
}
inline std::vector<std::pair<Span, int>> columnFormatRuns(const std::vector<ColumnFormatRange>& ranges,
                                                          int lastColumn = kMaxColumn, int gapStyle = 0) {
    std::vector<std::pair<Span, int>> runs;
    int next = 1;
    for (const ColumnFormatRange& range : ranges) {
        const int first = std::max(range.first, next);
        if (first > range.last)
            continue;
        if (first > next)
            runs.push_back({{next, first - 1}, gapStyle});
        runs.push_back({{first, range.last}, range.style});
        next = range.last + 1;
    }
    if (next <= lastColumn)
        runs.push_back({{next, lastColumn}, gapStyle});
    return runs;
}

// A filled row without a format of its own shows, in the cells that are not
// stored, its columns' formats; filled, it shows its new row format there
// instead. That is the yellow clone of the format most of its columns show
// (the format of the whole sheet, when it has one), and cells are stored
// only under the columns whose border would change, so that the cost of a
// filled row does not grow with the column formats of a sheet formatted as a
// whole.
struct RowsWithoutFormat {
    int baseStyle = 0;   // what such a row's format is cloned from
    SpanSet cellColumns; // the columns where such a row gets cells
};
inline RowsWithoutFormat planRowsWithoutFormat(const std::vector<std::pair<Span, int>>& runs,
                                               const FillStyles& styles, const SpanSet& wholeColumns) {
    std::vector<std::pair<int, int>> widthOfStyle; // style, columns
    for (const auto& [span, style] : runs) {
        const int shown = style;
        const auto known = std::find_if(widthOfStyle.begin(), widthOfStyle.end(),
                                        [shown](const auto& entry) { return entry.first == shown; });
        if (known == widthOfStyle.end())
            widthOfStyle.emplace_back(style, span.last - span.first + 1);
        else
            known->second += span.last - span.first + 1;
    }
    std::sort(widthOfStyle.begin(), widthOfStyle.end());
    RowsWithoutFormat plan;
    plan.baseStyle =
        std::max_element(widthOfStyle.begin(), widthOfStyle.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    const int baseBorder = styles.borderOf(plan.baseStyle);
    std::vector<Span> differing;
    for (const auto& [span, style] : runs)
        if (style != plan.baseStyle && styles.borderOf(style) != baseBorder)
            differing.push_back(span);
    plan.cellColumns = SpanSet(std::move(differing)).minus(wholeColumns);
    return plan;
}

// The first row >= `from` that the plan fills (whole or in part), or 0.
inline int nextFilledRow(const FillPlan& plan, BlockCursor& blocks, int from) {
    if (from > kMaxRow)
        return 0;
    const int byRows = plan.wholeRows.nextFrom(from);
    const int byBlocks = blocks.nextRowFrom(from);
    if (byRows == 0 || byBlocks == 0)
        return std::max(byRows, byBlocks);
    return std::min(byRows, byBlocks);
}

// The width of a column without a width of its own, in 1/256 of a character:
// Excel's rule for the standard 11-point font (7 pixels a digit), the base
// characters plus 5 pixels of padding, rounded up to a multiple of 8 pixels.
inline long long defaultColumnWidth256(long long baseCharacters) {
    const long long pixels = (std::min(baseCharacters, 255LL) * 7 + 5 + 7) / 8 * 8;
    return pixels * 256 / 7;
}

// One column range of a sheet after the filled columns are cut out of its
// ranges: part of the range at `source` (filled or not), or a filled run no
// range covers (source -1).
struct ColumnPiece {
    Span span;
    int source;
    bool filled;
};
// The pieces of the sheet's column ranges (first, last) and the filled
// columns, by first column.
inline std::vector<ColumnPiece> splitColumnRanges(const std::vector<Span>& ranges, const SpanSet& filled) {
    std::vector<ColumnPiece> pieces;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const SpanSet own({ranges[i]});
        const SpanSet outside = own.minus(filled);
        const SpanSet inside = own.minus(outside);
        for (const Span& span : outside.spans())
            pieces.push_back({span, static_cast<int>(i), false});
        for (const Span& span : inside.spans())
            pieces.push_back({span, static_cast<int>(i), true});
    }
    const SpanSet uncovered = filled.minus(SpanSet(ranges));
    for (const Span& span : uncovered.spans())
        pieces.push_back({span, -1, true});
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const ColumnPiece& a, const ColumnPiece& b) { return a.span.first < b.span.first; });
    return pieces;
}

} // namespace tallowin::engine
