/*
 * Returns the version string that the build defines as TALLOWIN_VERSION.
 */
#include "core/version.h"

namespace tallowin {

std::string_view ProgramVersion() {
    return TALLOWIN_VERSION;
}

} // namespace tallowin
