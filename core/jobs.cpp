/*
 * Default job count: the hardware thread count, never less than one.
 */
#include "core/jobs.h"

#include <algorithm>
#include <thread>

namespace tallowin::highlight {

int DefaultJobs() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace tallowin::highlight
