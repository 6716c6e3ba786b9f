#pragma once

#include <QIcon>

namespace tallowin {

// The program's icon: a small sheet with one row filled yellow.
QIcon ProgramIcon();

} // namespace tallowin
