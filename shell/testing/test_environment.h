#pragma once

#include <QString>

namespace tallowin::testing {

// The private home folder every test process runs in (HOME and the XDG
// folders point into it), so tests never touch the real user's settings or
// desktop. Made fresh for each test process and removed when it ends.
QString TestHome();

} // namespace tallowin::testing
