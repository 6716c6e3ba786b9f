#pragma once

#include <QString>
#include <QStringList>

namespace tallowin {
class Dialogs;
}

namespace tallowin::highlight {

// True when a spreadsheet application holds one of the workbooks open: it
// keeps a lock file beside the workbook while it does, ".~lock.NAME#"
// (LibreOffice) or "~$NAME" (Excel).
bool AnyWorkbookOpenElsewhere(const QStringList& workbookPaths);

// The question asked before a run when a spreadsheet application holds one of
// the workbooks open.
QString WorkbooksInUseQuestion();

// True when the run must not go on: a spreadsheet application holds one of the
// workbooks open and the user does not answer Yes to going on anyway. Asks
// nothing when none is open.
bool CancelForWorkbooksInUse(Dialogs& dialogs, const QStringList& workbookPaths);

} // namespace tallowin::highlight
