#include "app/main_program.h"

namespace tallowin {

MainProgram::MainProgram() : window_(dialogs_) {
    dialogs_.setOwner(&window_);
    window_.Form_Load();
    window_.showCentred();
}

} // namespace tallowin
