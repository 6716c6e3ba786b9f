#pragma once

#include "app/main_window.h"
#include "shell/qt_dialogs.h"

namespace tallowin {

// The program as it starts: the main window with the Qt dialogs, its start-up
// sequence run, shown centred on the screen.
class MainProgram {
public:
    MainProgram();
    MainWindow& window() { return window_; }

private:
    QtDialogs dialogs_;
    MainWindow window_;
};

} // namespace tallowin
