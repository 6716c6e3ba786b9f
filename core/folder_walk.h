#pragma once

#include "core/app_error.h"
#include "core/error_location.h"

#include <QString>
#include <QStringList>
#include <functional>

// The folder walk that feeds the file list: the subfolders of a folder list,
// level by level; the files of one folder that match a pattern; and the files of
// a whole folder tree, as "Add All", a dropped folder and the batch command's
// folder arguments take them.
namespace tallowin {

// A failure a walk reports and then goes past: the error and the label of the
// failing step.
using ErrorHook = std::function<void(const AppError& error, int line)>;

struct WalkHooks {
    // Called where the walk lets the window repaint and take input; the window
    // passes its event processing, tests and the batch command pass nothing.
    std::function<void()> yield;
    // The walk's own error report, shown under WalkErrorLocation().
    ErrorHook report;
};

// Where the walk's own error report says the failure happened.
ErrorLocation WalkErrorLocation();

// The bare names of the files in folder (with or without a trailing separator)
// that match the wildcard pattern and open for reading, by name (letter case
// ignored, then exact); hidden files included, folders not. Room is made for 100
// names at first, grows by half (at least 50) when full, and is trimmed at the
// end. Calls yield, when given, before each entry of the folder is looked at
// and before each name is tested. Throws AppError when the folder cannot be
// listed.
QStringList ListFiles(const QString& folder, const QString& pattern, const std::function<void()>& yield = {});

// Extends folders, whose entries end in a separator, with their subfolders: with
// recurse, every level below them, one level after the other; without, the first
// level only. Each new entry is its parent's path, the subfolder's name and a
// separator; subfolders follow their parents' order and, within one parent, go
// by name (letter case ignored, then exact). Symbolic links to folders are followed, but no
// folder is entered twice, so a link loop ends. Names HasBadChars refuses are
// skipped, and so is a name that cannot be examined (a link into a folder the
// user may not enter, a dangling link): it costs only itself. An entry whose
// listing is refused (70) or that has vanished (76) is removed; other failures
// to list an entry leave it in place; either way the subfolders found in it
// before the failure are kept. Every new folder is tested once, so the time
// grows with the number of folders, however deep the tree.
void ListSubfolders(QStringList& folders, bool recurse, const WalkHooks& hooks = {});

// The default extension of "Add All" and of the batch command's folder arguments.
QString DefaultExtension();

// The pattern for an extension as the user typed it: "*." and the extension,
// untouched ("xl*" -> "*.xl*", "*" -> "*.*"); several extensions separated by
// ';' give one alternative each ("xl*;ods" -> "*.xl*;*.ods").
QString ExtensionPattern(const QString& extension);

// Hands sink, in walk order, the path of every file in folder and in all folders
// below it whose name matches pattern: a folder's own files before those of its
// subfolders, level by level. Names beginning with '~' and writable hidden files
// (attribute value exactly archive + hidden) are left out: these are the lock
// files spreadsheet applications keep beside open workbooks. Doubled separators
// are collapsed, so a root folder gives "/name". A folder that cannot be listed
// is reported to report with line 124 and skipped; a file whose attributes cannot
// be read is reported with line 132 and taken. Yields before each folder and
// before each file, so a folder of many files does not stop the window.
void CollectFolderFiles(const QString& folder, const QString& pattern, const WalkHooks& walkHooks,
                        const ErrorHook& report, const std::function<void(const QString& path)>& sink);

} // namespace tallowin
