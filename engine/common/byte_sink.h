#pragma once

#include <functional>
#include <string_view>

namespace tallowin::engine {

// Takes bytes piece by piece; a piece is valid during the call only.
using ByteSink = std::function<void(std::string_view bytes)>;
// Gives bytes to a sink, piece by piece.
using ByteSource = std::function<void(const ByteSink& sink)>;

} // namespace tallowin::engine
