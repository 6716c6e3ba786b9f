#include "app/shell/paths.h"

#include "app/shell/app_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tallowin {

bool FileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

QString FileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<bool> IsFolder(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.isDir();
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
