#pragma once

#include <QString>
#include <optional>

// Path and file routines shared by every part of the program. Paths use the
// native separator '/'.
namespace tallowin {

// True when the path names an existing file or folder whose time of last change
// can be read; never fails.
bool FileExists(const QString& path);

// The text after the last separator; the whole path when it holds none.
QString FileNameOf(const QString& path);

// Tri-state: true for a folder, false for anything else that exists, and empty
// when the path's attributes cannot be read (a missing path, for instance).
std::optional<bool> IsFolder(const QString& path);

// Replaces, in one pass from left to right, every non-overlapping pair of
// separators by one: "a//b" -> "a/b", "a///b" -> "a//b". A leading run is
// collapsed like any other run.
QString NormalizeBackslashes(const QString& path);

// The folder of the running executable, without a trailing separator. The
// program keeps its optional files beside itself: ProgramFolder() + "/HAND-M.CUR".
QString ProgramFolder();

// The whole file as UTF-8 text. Throws AppError: path not found (76) when the
// file is missing, permission denied (70) when it cannot be read.
QString ReadTextFile(const QString& path);

// The user's desktop folder followed by one separator: the folder the XDG user
// directories name, ~/Desktop when they name none, and the home folder when that
// folder does not exist.
QString DesktopFolder();

} // namespace tallowin
