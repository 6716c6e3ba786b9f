/*
 * Runs the queued events once, but only if an application object exists.
 */
#include "shell/yield.h"

#include <QCoreApplication>

namespace tallowin {

void YieldToEvents() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

} // namespace tallowin
