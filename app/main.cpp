#include "app/main_program.h"
#include "app/window_arguments.h"
#include "core/file_names.h"
#include "core/version.h"

#include <QApplication>
#include <QDir>
#include <iostream>

namespace {

// Workbook paths keep the bytes they are given, UTF-8 or not.
QStringList rawArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(tallowin::FileNameFromBytes(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    using tallowin::WindowArguments;
    // --help and --version answer before Qt starts, so they need no display.
    const WindowArguments early =
        tallowin::ParseWindowArguments(rawArguments(argc, argv), QDir::currentPath());
    if (early.action == WindowArguments::Action::ShowHelp) {
        std::cout << tallowin::kWindowUsage;
        return 0;
    }
    if (early.action == WindowArguments::Action::ShowVersion) {
        std::cout << "tallowin " << tallowin::ProgramVersion() << '\n';
        return 0;
    }

    QApplication application(argc, argv);
    // QApplication took its own options out of argv.
    const WindowArguments parsed =
        tallowin::ParseWindowArguments(rawArguments(argc, argv), QDir::currentPath());
    if (parsed.action == WindowArguments::Action::BadUsage) {
        std::cerr << "tallowin: " << parsed.error.toStdString() << "\n\n" << tallowin::kWindowUsage;
        return 2;
    }
    tallowin::MainProgram program;
    tallowin::AddWorkbooksAfterStartUp(program.window(), parsed.workbooks);
    return QApplication::exec();
}
