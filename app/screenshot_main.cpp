// Starts the program as tallowin does and saves a picture of its window:
// tallowin-screenshot OUT.png. Run it on a display (xvfb-run) with a private
// HOME; scripts/screenshot.sh does both.
#include "app/main_program.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tallowin-screenshot OUT.png\n", stderr);
        return 2;
    }
    tallowin::MainProgram program;
    int status = 1;
    QTimer::singleShot(1500, [&] {
        tallowin::MainWindow& window = program.window();
        if (window.screen()->grabWindow(window.winId()).save(QString::fromLocal8Bit(argv[1])))
            status = 0;
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
