#include "core/paths.h"

#include "core/app_error.h"
#include "core/file_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

namespace tallowin {

bool FileExists(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(FileNameBytes(path).constData(), &info) == 0;
}

QString FileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<bool> IsFolder(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(FileNameBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return S_ISDIR(info.st_mode);
}

QString NormalizeBackslashes(const QString& path) {
    QString result = path;
    return result.replace(QStringLiteral("//"), QStringLiteral("/"));
}

QString ProgramFolder() {
    // The executable's real path: started through a link on the PATH, the program
    // still finds the files it keeps beside itself.
    const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString ReadTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Path not found"));
        throw AppError(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied"));
    }
    return QString::fromUtf8(file.readAll());
}

QString DesktopFolder() {
    // The folder the user's desktop settings name, ~/Desktop when they name none.
    // Many accounts have no such folder, and a folder that does not exist would
    // only make the first run fail, so the home folder stands in for it.
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    return desktop + QLatin1Char('/');
}

} // namespace tallowin
