#pragma once

#include <string_view>

namespace tallowin {

// The version of the window program and of tallowin-batch, as the build sets it.
std::string_view ProgramVersion();

} // namespace tallowin
