#include "app/main_program.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tallowin::MainProgram program;
    return QApplication::exec();
}
