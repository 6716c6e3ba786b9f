/*
 * Checks an output folder before a run writes to it. OutputPathFor builds each source's output
 * path, and CannotCreateFilesIn tries to make a file there and removes it again.
 * SourcesReplacedByOutput and NamesSharedByDifferentFiles compare files by device and inode
 * through fileIdentity, so two paths to one file count as one file. FirstNames shortens a result
 * list for a message. The functions share no state and can be called in any order.
 */
#include "core/output_checks.h"

#include "core/file_names.h"
#include "core/paths.h"

#include <QHash>
#include <QSet>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowin::highlight {

using namespace Qt::StringLiterals;

namespace {

// The device and inode of an existing file; empty for anything that cannot be examined.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString& path) {
    // stat follows links, so a link and its target give one identity; folders and other
    // non-regular files give empty.
    struct stat status {};
    if (::stat(FileNameBytes(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

} // namespace

QString OutputPathFor(const QString& outputFolder, const QString& source) {
    return NormalizeBackslashes(NormalizeBackslashes(outputFolder + u'/' + FileNameOf(source)));
}

std::optional<QString> CannotCreateFilesIn(const QString& folder) {
    // A file without a name, as a save makes first, vanishes when closed.
    const QByteArray native = FileNameBytes(folder);
    const int fd = ::open(native.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // These three errors mean the folder's file system or the kernel cannot make unnamed files, so
    // a named probe is tried instead; any other error, such as EACCES or EROFS, is the answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return QString::fromLocal8Bit(std::strerror(errno));
    QByteArray probe = native + "/.tallowin-XXXXXX";
    const int named = ::mkostemp(probe.data(), O_CLOEXEC);
    if (named < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(named);
    ::unlink(probe.constData());
    return std::nullopt;
}

QStringList SourcesReplacedByOutput(const QStringList& sources, const QString& outputFolder) {
    QStringList replaced;
    QSet<QString> seen;
    for (const QString& source : sources) {
        if (seen.contains(source))
            continue;
        seen.insert(source);
        const auto sourceFile = fileIdentity(source);
        // For folder "/in" and source "/in/a.xlsx" the output is "/in/a.xlsx", the same inode, so
        // the source is listed; a source that cannot be examined is never listed.
        if (sourceFile && sourceFile == fileIdentity(OutputPathFor(outputFolder, source)))
            replaced.append(source);
    }
    return replaced;
}

QStringList NamesSharedByDifferentFiles(const QStringList& sources) {
    // Per name, the first file of that name; a file that cannot be examined
    // counts by its path.
    QHash<QString, QString> firstOfName;
    QStringList shared;
    QSet<QString> sharedNames;
    for (const QString& source : sources) {
        const QString name = FileNameOf(source);
        const auto first = firstOfName.constFind(name);
        if (first == firstOfName.cend()) {
            firstOfName.insert(name, source);
            continue;
        }
        if (sharedNames.contains(name) || first.value() == source)
            continue;
        const auto firstFile = fileIdentity(first.value());
        if (!firstFile || firstFile != fileIdentity(source)) {
            shared.append(name);
            sharedNames.insert(name);
        }
    }
    return shared;
}

QString FirstNames(const QStringList& names) {
    QString text = ShownFileName(names.value(0));
    if (names.size() > 1)
        text += u", "_s + ShownFileName(names[1]);
    if (names.size() > 2)
        text += u" and %1 more"_s.arg(names.size() - 2);
    return text;
}

} // namespace tallowin::highlight
