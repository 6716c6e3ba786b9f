#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

namespace tallowin {

class MainWindow;

// What the window program's command line asks for. Qt's own options (such as
// -platform NAME) are taken out by QApplication before these are read.
struct WindowArguments {
    enum class Action { Start, ShowHelp, ShowVersion, BadUsage };
    Action action = Action::Start;
    // Start: the workbooks and folders to add to the list, as full paths, in the order given.
    QStringList workbooks;
    // BadUsage: what is wrong.
    QString error;
};

extern const std::string_view kWindowUsage;

// arguments: the command line without the program's name. Relative paths are
// taken from currentFolder. --help and --version win over anything else given.
WindowArguments ParseWindowArguments(const QStringList& arguments, const QString& currentFolder);

// Adds the workbooks to the window's file list as a drop of them would, once
// the event loop runs, so start-up and the first showing of the window come first.
void AddWorkbooksAfterStartUp(MainWindow& window, const QStringList& workbooks);

} // namespace tallowin
