#pragma once

#include <QString>

namespace tallowin {

// Where a trapped failure happened, as the error report names it:
// "in <project>.<module>.<procedure> ".
struct ErrorLocation {
    QString module;
    QString procedure;
    QString project = QStringLiteral("Tallowin2021/08/31");
};

} // namespace tallowin
