#pragma once

namespace tallowin::highlight {

// How many files a run works on at once when not told otherwise: one per
// core, and at least one where the number of cores is unknown.
int DefaultJobs();

} // namespace tallowin::highlight
