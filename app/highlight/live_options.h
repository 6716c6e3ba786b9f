#pragma once

#include "core/conditions.h"

#include <atomic>

namespace tallowin::highlight {

// The selected condition and scope as a scan running off the window's thread
// reads them: the window mirrors its option buttons here whenever they change,
// so a change made during a run takes effect from the next cell on.
class LiveOptions {
public:
    Condition condition() const { return condition_.load(std::memory_order_relaxed); }
    Scope scope() const { return scope_.load(std::memory_order_relaxed); }
    void setCondition(Condition condition) { condition_.store(condition, std::memory_order_relaxed); }
    void setScope(Scope scope) { scope_.store(scope, std::memory_order_relaxed); }

private:
    std::atomic<Condition> condition_{Condition::Match};
    std::atomic<Scope> scope_{Scope::Rows};
};

} // namespace tallowin::highlight
