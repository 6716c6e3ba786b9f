#pragma once

#include "core/app_error.h"

#include <QByteArrayView>
#include <QString>

// The file-system questions the folder walk and the fillers of the file list
// ask: a path's attribute value, whether a file really opens, which names the
// walk refuses, and wildcard matching of file names.
namespace tallowin {

// Attribute bits in the classic numbering the program's rules are written in.
// This platform has no system or archive bit of its own: every regular file
// counts as archive, a leading dot as hidden, and a path the user cannot write
// as read-only.
namespace FileAttribute {
inline constexpr int ReadOnly = 1;
inline constexpr int Hidden = 2;
inline constexpr int System = 4;
inline constexpr int Directory = 16;
inline constexpr int Archive = 32;
inline constexpr int ReparsePoint = 1024;
} // namespace FileAttribute

// The AppError for a failed system call on path: permission denied -> 70, not
// found or not a folder -> 76, anything else -> 5, with the system's description.
AppError ErrorFromErrno(int errorCode, const QString& path);

// The attribute value of the file or folder the path names (symbolic links are
// followed): Directory for a folder, Archive for a regular file, plus Hidden when
// the last name begins with '.', plus ReadOnly when the user cannot write it.
// Throws AppError (76 not found, 70 permission denied) when the path cannot be
// examined.
int FileAttributes(const QString& path);

// True when the path consists of separators only: "/" and the "//" that arises
// when "/" is seeded with a trailing separator.
bool IsRootFolder(const QString& path);

// The walk's rule for whether a folder is listed and entered: the root always,
// any other folder unless its attribute value is exactly hidden + system +
// directory, with or without the reparse bit. Throws as FileAttributes does.
bool QualifiesForDescent(const QString& folder);

// True for an existing regular file that opens for reading; false for a folder,
// a missing path or any failure. Never throws.
bool FileIsReachable(const QString& path);

// True when the walk refuses a folder name as the file system gives it: the name
// holds a control character (below 32, or 127 to 159). Bytes that are not UTF-8
// are no reason: such a name is kept as its bytes (see file_names.h).
bool HasBadChars(QByteArrayView nativeName);

// Wildcard matching as file listings do it: '*' is any run of characters, '?' is
// one character, letters are compared without regard to case, and a pattern that
// ends in ".*" also matches a name without a dot, so "*.*" matches every name.
// Patterns separated by ';' are alternatives: "*.xl*;*.ods" matches either.
bool MatchesWildcard(const QString& name, const QString& pattern);

} // namespace tallowin
