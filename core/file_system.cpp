#include "core/file_system.h"

#include "core/file_names.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowin {

namespace {

// Case-folded code points, so that '?' takes one whole character and letters
// compare without regard to case.
QList<uint> foldedCodePoints(const QString& text) {
    QList<uint> codePoints = text.toUcs4();
    for (uint& c : codePoints)
        c = QChar::toCaseFolded(c);
    return codePoints;
}

// Greedy match that backtracks only to the last '*' seen: at worst the name's
// length times the pattern's, never exponential.
bool matchCodePoints(const QList<uint>& name, const QList<uint>& pattern) {
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starInPattern = -1;
    qsizetype nameAtStar = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starInPattern = p++;
            nameAtStar = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (starInPattern >= 0) {
            p = starInPattern + 1;
            n = ++nameAtStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

bool lastNameIsHidden(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == QLatin1Char('/'))
        --end;
    const qsizetype start = path.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
    return start < end && path[start] == QLatin1Char('.');
}

} // namespace

AppError ErrorFromErrno(int errorCode, const QString& path) {
    int number = ErrorNumber::InvalidArgument;
    if (errorCode == EACCES || errorCode == EPERM)
        number = ErrorNumber::PermissionDenied;
    else if (errorCode == ENOENT || errorCode == ENOTDIR)
        number = ErrorNumber::PathNotFound;
    return AppError(number,
                    QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(std::strerror(errorCode)), path));
}

int FileAttributes(const QString& path) {
    const QByteArray native = FileNameBytes(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        throw ErrorFromErrno(errno, path);
    int attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FileAttribute::Directory;
    else if (S_ISREG(info.st_mode))
        attributes |= FileAttribute::Archive;
    if (lastNameIsHidden(path))
        attributes |= FileAttribute::Hidden;
    // The effective identity decides, as it does when the file is opened.
    if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
        attributes |= FileAttribute::ReadOnly;
    return attributes;
}

bool IsRootFolder(const QString& path) {
    return !path.isEmpty() && std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c == u'/'; });
}

bool QualifiesForDescent(const QString& folder) {
    if (IsRootFolder(folder))
        return true;
    constexpr int hiddenSystemFolder =
        FileAttribute::Directory | FileAttribute::System | FileAttribute::Hidden;
    const int attributes = FileAttributes(folder);
    return attributes != hiddenSystemFolder &&
           attributes != (hiddenSystemFolder | FileAttribute::ReparsePoint);
}

bool FileIsReachable(const QString& path) {
    if (path.isEmpty())
        return false;
    const QByteArray native = FileNameBytes(path);
    // The type first: opening a device or a FIFO can act on it (a FIFO's writer is
    // released, a tape rewinds), so only a regular file is opened.
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Non-blocking, and the type checked again on the opened file, in case the name
    // was replaced by something else in between.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

bool HasBadChars(QByteArrayView nativeName) {
    const QList<uint> codePoints = FileNameFromBytes(nativeName).toUcs4();
    return std::any_of(codePoints.cbegin(), codePoints.cend(),
                       [](uint c) { return c < 32 || (c >= 127 && c <= 159); });
}

bool MatchesWildcard(const QString& name, const QString& pattern) {
    if (pattern.contains(QLatin1Char(';'))) {
        const QStringList alternatives = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return std::any_of(alternatives.cbegin(), alternatives.cend(),
                           [&](const QString& alternative) { return MatchesWildcard(name, alternative); });
    }
    const QList<uint> foldedName = foldedCodePoints(name);
    if (matchCodePoints(foldedName, foldedCodePoints(pattern)))
        return true;
    const QLatin1String anyExtension(".*");
    return pattern.endsWith(anyExtension) && !name.contains(QLatin1Char('.')) &&
           matchCodePoints(foldedName, foldedCodePoints(pattern.chopped(anyExtension.size())));
}

} // namespace tallowin
