#include "core/folder_walk.h"

#include "core/file_names.h"
#include "core/file_system.h"
#include "core/paths.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tallowin {

namespace {

// Longest path, in bytes with its terminator, that the system accepts.
constexpr qsizetype kPathLimit = 4096;

// Step labels of the walk's final pass, as its error report shows them.
constexpr int kQualifyLine = 158;
// Step labels of the collector, as the caller's error report shows them.
constexpr int kListFilesLine = 124;
constexpr int kAttributesLine = 132;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openFolder(const QString& folder) {
    DirHandle dir(::opendir(FileNameBytes(folder).constData()));
    if (!dir)
        throw ErrorFromErrno(errno, folder);
    return dir;
}

// The next entry of dir other than "." and "..", or null at the end. Throws when
// reading the folder fails.
const dirent* nextEntry(DIR* dir, const QString& folder) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                throw ErrorFromErrno(errno, folder);
            return nullptr;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return entry;
    }
}

// The order a person sees in a file manager: by name regardless of letter case,
// and names that differ only in case by their exact text, so the order is total.
// The system's own listing order looks random and differs between copies of a tree.
bool nameBefore(const QString& left, const QString& right) {
    const int folded = QString::compare(left, right, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : left < right;
}

void callReport(const ErrorHook& report, const AppError& error, int line) {
    if (report)
        report(error, line);
}

// Removes from list, for each name in removed, the first entry equal to it, as
// one removal after the other would, in one pass over the list.
void removeFirstOccurrences(QStringList& list, const QStringList& removed) {
    if (removed.isEmpty())
        return;
    QHash<QString, qsizetype> pending;
    for (const QString& name : removed)
        ++pending[name];
    QStringList kept;
    kept.reserve(list.size() - removed.size());
    for (QString& entry : list) {
        const auto found = pending.find(entry);
        if (found != pending.end() && found.value() > 0)
            --found.value();
        else
            kept.append(std::move(entry));
    }
    list = std::move(kept);
}

class FolderWalk {
public:
    explicit FolderWalk(const WalkHooks& hooks) : hooks_(hooks) {}

    void extend(QStringList& folders, bool recurse);

private:
    void yield() const {
        if (hooks_.yield)
            hooks_.yield();
    }
    // The qualifying subfolders of every entry of level, in the entries' order.
    // Entries whose listing is refused or that have vanished are removed from level.
    QStringList listLevel(QStringList& level);
    // Appends the qualifying subfolders of folder to found. Throws AppError when
    // folder cannot be opened, examined or listed; the subfolders found up to
    // then are appended all the same.
    void listSubfolders(const QString& folder, QStringList& found);
    // False when the folder has been entered before in this walk.
    bool firstVisit(const struct stat& info) { return visited_.emplace(info.st_dev, info.st_ino).second; }

    const WalkHooks& hooks_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

void FolderWalk::extend(QStringList& folders, bool recurse) {
    // Each level is listed from the one before it; a deque keeps the levels in
    // place while the next one is added.
    std::deque<QStringList> levels;
    QStringList* parents = &folders;
    do {
        QStringList found = listLevel(*parents);
        if (found.isEmpty())
            break;
        levels.push_back(std::move(found));
        parents = &levels.back();
    } while (recurse);

    // Every new folder is tested once, after all levels are listed, and taken
    // level after level.
    for (const QStringList& level : levels) {
        for (const QString& subfolder : level) {
            if (IsFolder(subfolder) != true)
                continue;
            yield();
            bool qualifies = true;
            try {
                qualifies = QualifiesForDescent(subfolder);
            } catch (const AppError& error) {
                // The report is shown and the folder is kept, as when the test passes.
                callReport(hooks_.report, error, kQualifyLine);
            }
            if (qualifies)
                folders.append(subfolder);
        }
    }
}

QStringList FolderWalk::listLevel(QStringList& level) {
    QStringList found;
    QStringList gone;
    for (const QString& folder : std::as_const(level)) {
        if (IsFolder(folder) != true || FileNameBytes(folder).size() >= kPathLimit)
            continue;
        try {
            listSubfolders(folder, found);
        } catch (const AppError& error) {
            if (error.number() == ErrorNumber::PermissionDenied ||
                error.number() == ErrorNumber::PathNotFound)
                gone.append(folder);
        }
    }
    removeFirstOccurrences(level, gone);
    return found;
}

void FolderWalk::listSubfolders(const QString& folder, QStringList& found) {
    const DirHandle dir = openFolder(folder);
    const int dirFd = ::dirfd(dir.get());
    struct stat self {};
    if (::fstat(dirFd, &self) != 0)
        throw ErrorFromErrno(errno, folder);
    firstVisit(self);
    yield();
    if (!QualifiesForDescent(folder))
        return;

    struct Subfolder {
        QString name;
        struct stat info;
    };
    std::vector<Subfolder> subfolders;
    // Marked as visited in name order, so that of two ways into one folder the
    // first by name is the one kept.
    const auto appendInNameOrder = [&] {
        std::sort(subfolders.begin(), subfolders.end(), [](const Subfolder& left, const Subfolder& right) {
            return nameBefore(left.name, right.name);
        });
        for (const Subfolder& subfolder : subfolders) {
            if (firstVisit(subfolder.info))
                found.append(folder + subfolder.name + QLatin1Char('/'));
        }
    };
    try {
        while (const dirent* entry = nextEntry(dir.get(), folder)) {
            // Plain files cannot be folders; only folders, links and unknown types
            // need a look at what they lead to.
            if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            struct stat info {};
            // An entry that cannot be examined (a link into a folder the user may
            // not enter, a dangling or looping link, a name gone since the
            // listing) costs only itself.
            if (::fstatat(dirFd, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
                continue;
            yield();
            const QByteArrayView name(entry->d_name);
            if (!HasBadChars(name))
                subfolders.push_back({FileNameFromBytes(name), info});
        }
    } catch (const AppError&) {
        appendInNameOrder();
        throw;
    }
    appendInNameOrder();
}

} // namespace

ErrorLocation WalkErrorLocation() {
    return {QStringLiteral("AddFolder"), QStringLiteral("GetSubDirectories2016"),
            QStringLiteral("VarnikTitle2021/08/31")};
}

QStringList ListFiles(const QString& folder, const QString& pattern, const std::function<void()>& yield) {
    constexpr qsizetype initialRoom = 100;
    constexpr qsizetype leastGrowth = 50;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList candidates;
    {
        const DirHandle dir = openFolder(prefix);
        while (const dirent* entry = nextEntry(dir.get(), prefix)) {
            if (yield)
                yield();
            if (entry->d_type == DT_DIR)
                continue;
            QString name = FileNameFromBytes(entry->d_name);
            if (MatchesWildcard(name, pattern))
                candidates.append(std::move(name));
        }
    }
    std::sort(candidates.begin(), candidates.end(), nameBefore);

    QStringList names;
    names.reserve(initialRoom);
    for (QString& name : candidates) {
        if (yield)
            yield();
        if (!FileIsReachable(prefix + name))
            continue;
        // Growing by a share of the room, not by a fixed step, keeps the copying
        // linear in the number of names, also for a folder of 100,000 files.
        if (names.size() == names.capacity())
            names.reserve(names.size() + std::max(leastGrowth, names.size() / 2));
        names.append(std::move(name));
    }
    names.squeeze();
    return names;
}

void ListSubfolders(QStringList& folders, bool recurse, const WalkHooks& hooks) {
    FolderWalk(hooks).extend(folders, recurse);
}

QString DefaultExtension() {
    return QStringLiteral("xl*;ods;ots");
}

QString ExtensionPattern(const QString& extension) {
    QStringList patterns;
    for (const QString& one : extension.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.append(QStringLiteral("*.") + one);
    return patterns.isEmpty() ? QStringLiteral("*.") + extension : patterns.join(QLatin1Char(';'));
}

void CollectFolderFiles(const QString& folder, const QString& pattern, const WalkHooks& walkHooks,
                        const ErrorHook& report, const std::function<void(const QString& path)>& sink) {
    constexpr int writableHiddenFile = FileAttribute::Archive | FileAttribute::Hidden;
    QStringList folders{folder + QLatin1Char('/')};
    ListSubfolders(folders, true, walkHooks);
    for (const QString& entry : std::as_const(folders)) {
        if (walkHooks.yield)
            walkHooks.yield();
        const QString parent = entry.chopped(1);
        QStringList names;
        try {
            names = ListFiles(parent, pattern, walkHooks.yield);
        } catch (const AppError& error) {
            callReport(report, error, kListFilesLine);
            continue;
        }
        for (const QString& name : std::as_const(names)) {
            if (walkHooks.yield)
                walkHooks.yield();
            if (name.startsWith(QLatin1Char('~')))
                continue;
            const QString path = parent + QLatin1Char('/') + name;
            bool take = true;
            try {
                take = FileIsReachable(path) && FileAttributes(path) != writableHiddenFile;
            } catch (const AppError& error) {
                // As with a test that passed: the report is shown and the file is taken.
                callReport(report, error, kAttributesLine);
            }
            if (take)
                sink(NormalizeBackslashes(path));
        }
    }
}

} // namespace tallowin
