/*
 * Turns the window program's arguments into one action and a list of full workbook paths. It
 * queues those paths for the window's file list, so they arrive through the same drop handling
 * once the event loop runs.
 */
#include "app/window_arguments.h"

#include "app/main_window.h"

#include <QDir>
#include <QTimer>

namespace tallowin {

using namespace Qt::StringLiterals;

const std::string_view kWindowUsage =
    "usage: tallowin [--] [WORKBOOK|FOLDER...]\n"
    "       tallowin --help | --version\n"
    "\n"
    "Starts the window. The workbooks given are added to the file list in the\n"
    "order given, as if they were dropped on it; a folder adds every file of its tree.\n"
    "\n"
    "--help     print this text and end\n"
    "--version  print the version and end\n"
    "--         the arguments after it are workbooks, also when they begin with -\n";

WindowArguments ParseWindowArguments(const QStringList& arguments, const QString& currentFolder) {
    WindowArguments parsed;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // Help and version return at once, dropping any workbooks and any unknown option seen
        // before them.
        if (!optionsEnded && argument == u"--help"_s)
            return {WindowArguments::Action::ShowHelp, {}, {}};
        if (!optionsEnded && argument == u"--version"_s)
            return {WindowArguments::Action::ShowVersion, {}, {}};
        // Only the first -- ends the options; a second one is taken as a relative path. Empty
        // arguments are skipped.
        if (!optionsEnded && argument == u"--"_s) {
            optionsEnded = true;
        } else if (!optionsEnded && argument.startsWith(u'-') && argument != u"-"_s) {
            // Parsing goes on after an unknown option, so a later --help or --version still wins;
            // only the first unknown option is reported.
            if (parsed.error.isEmpty())
                parsed.error = u"unknown option "_s + argument;
        } else if (!argument.isEmpty()) {
            // The list holds full paths; an absolute path is kept as given, as a drop keeps it.
            parsed.workbooks.append(
                QDir::isAbsolutePath(argument) ? argument : QDir::cleanPath(currentFolder + u'/' + argument));
        }
    }
    if (!parsed.error.isEmpty()) {
        parsed.action = WindowArguments::Action::BadUsage;
        parsed.workbooks.clear();
    }
    return parsed;
}

void AddWorkbooksAfterStartUp(MainWindow& window, const QStringList& workbooks) {
    if (workbooks.isEmpty())
        return;
    FileListView* list = window.fileList;
    // The list is the timer's context, so the call is dropped if the list is gone before the loop
    // runs. The paths are captured by value, since the caller's list may not outlive the call.
    QTimer::singleShot(0, list, [list, workbooks] { list->addDroppedPaths(workbooks); });
}

} // namespace tallowin
