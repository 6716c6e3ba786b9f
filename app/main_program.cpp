/*
 * Builds the main window on the Qt dialogs, runs its start-up, then shows it centred.
 */
#include "app/main_program.h"

namespace tallowin {

MainProgram::MainProgram() : window_(dialogs_) {
    dialogs_.setOwner(&window_);
    // Start-up runs before showing, since its engine check may end the program before the window
    // appears.
    window_.startUp();
    window_.showCentred();
}

} // namespace tallowin
