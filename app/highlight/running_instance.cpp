/*
 * Looks for a spreadsheet application's lock file beside each workbook of a run. When one is
 * found, it asks the user whether to go on anyway.
 */
#include "app/highlight/running_instance.h"

#include "core/paths.h"
#include "shell/dialogs.h"

#include <QFileInfo>

namespace tallowin::highlight {

bool AnyWorkbookOpenElsewhere(const QStringList& workbookPaths) {
    for (const QString& path : workbookPaths) {
        const QFileInfo workbook(path);
        // QFileInfo::path gives "." for a bare file name, so the lock files of such a name are
        // looked for in the current folder.
        const QString folder = workbook.path() + QLatin1Char('/');
        const QString name = workbook.fileName();
        if (FileExists(folder + QStringLiteral(".~lock.") + name + QLatin1Char('#')) ||
            FileExists(folder + QStringLiteral("~$") + name))
            return true;
    }
    return false;
}

QString WorkbooksInUseQuestion() {
    return QStringLiteral("Excel may be open. It is recommended that you close Excel first.\r"
                          "Use Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary.\r\n\r\n"
                          "Would you like to proceed anyway?");
}

bool CancelForWorkbooksInUse(Dialogs& dialogs, const QStringList& workbookPaths) {
    if (!AnyWorkbookOpenElsewhere(workbookPaths))
        return false;
    // Yes means go on, so the answer is negated.
    return !dialogs.askYesNo(WorkbooksInUseQuestion());
}

} // namespace tallowin::highlight
