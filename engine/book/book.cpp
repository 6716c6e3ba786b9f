/*
 * Runs the checks every format shares before its own fillAreas or selectSheet, plus the
 * cancellation test the formats call.
 */
#include "engine/book/book.h"

#include <stdexcept>

namespace tallowin::engine {

void BookSheet::fillYellow(std::string_view addressList) {
    // The whole list is parsed first, so a malformed one throws before fillAreas sees any area.
    fillAreas(parseAddressList(addressList));
}

void BookSheet::select() {
    if (visibility() != SheetVisibility::Visible)
        throw std::invalid_argument("the hidden sheet \"" + name() + "\" cannot be selected");
    selectSheet();
}

void BookSheet::throwIfCancelled(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Error(ErrorCode::Cancelled, "the run was interrupted");
}

} // namespace tallowin::engine
