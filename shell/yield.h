#pragma once

namespace tallowin {

// Lets the window handle its queued events (repaints, clicks) in the middle of
// long work. Does nothing when no application object exists.
void YieldToEvents();

} // namespace tallowin
