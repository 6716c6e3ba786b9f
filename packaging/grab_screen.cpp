// Saves a picture of the whole display: tallowin-grab-screen OUT.png
// Run on the display (DISPLAY) where the window to be seen is shown.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tallowin-grab-screen OUT.png\n", stderr);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
        std::fputs("tallowin-grab-screen: no picture of the display could be saved\n", stderr);
        return 1;
    }
    return 0;
}
