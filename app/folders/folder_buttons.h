#pragma once

#include "core/folder_walk.h"
#include "shell/dialogs.h"
#include "shell/pointer.h"

#include <QString>
#include <functional>

// The main window's two folder buttons: "Add All Excel File(s) In Folder" and
// the output folder's "...". Each runs under the window's error convention with
// the location of its click handler.
namespace tallowin {

// The walk hooks of a walk the window runs: the window repaints and takes input
// at every yield, and the walk's own failures show the error report.
WalkHooks WindowWalkHooks(Dialogs& dialogs);

// The folder picker as both buttons show it, opening at startFolder; the chosen
// folder, or empty when cancelled.
QString BrowseForFolder(Dialogs& dialogs, const QString& startFolder);

// "Add All Excel File(s) In Folder": asks for an extension (stored as "Extension") and a
// folder (stored as "LastFolder"), then hands append every file of the folder
// tree whose name matches "*." and the extension, in walk order, with the busy
// pointer showing meanwhile.
void AddAllFilesInFolder(Dialogs& dialogs, WindowPointer& pointer,
                         const std::function<void(const QString& path)>& append);

// The output folder's "...": picks the output folder (stored as "LastFolderDot")
// and hands setOutputFolder the folder with a trailing separator.
void BrowseForOutputFolder(Dialogs& dialogs,
                           const std::function<void(const QString& folder)>& setOutputFolder);

} // namespace tallowin
