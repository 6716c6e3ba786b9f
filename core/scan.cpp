#include "core/scan.h"

#include "engine/book/book.h"
#include "engine/common/error.h"

#include <exception>
#include <string>

namespace tallowin::highlight {
namespace {

// Step numbers of the scan, as its error reports quote them.
enum Step {
    kWorksheets = 102,
    kUsedRows = 104,
    kSelect = kSelectWorksheetStep,
    kFill = 208,
};

// The step that appends the address entry of a match: per condition the rows
// entry, then the columns and the cells entries four steps apart each.
int appendStep(Condition condition, Scope scope) {
    int rowsStep = 0;
    switch (condition) {
    case Condition::Match:
        rowsStep = 124;
        break;
    case Condition::Contains:
        rowsStep = 146;
        break;
    case Condition::Number:
        rowsStep = 166;
        break;
    case Condition::Position:
        rowsStep = 188;
        break;
    case Condition::None:
        break;
    }
    return rowsStep + (scope == Scope::Columns ? 4 : scope == Scope::Cells ? 8 : 0);
}

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString unreadable(const engine::BookSheet& worksheet, const std::exception& error) {
    return QStringLiteral("the worksheet \"%1\" cannot be read: %2")
        .arg(QString::fromStdString(worksheet.name()), describe(error));
}

} // namespace

std::string SheetAddressList(const engine::BookSheet& worksheet, int worksheetIndex, int number,
                             const QString& searchText, ScanControls& controls) {
    const QString worksheetName = QString::fromStdString(worksheet.name());
    std::string addressList;
    const CellMatcher matcher(searchText);
    // Cells that are not stored are empty and can never match, so visiting the
    // stored cells gives the same matches as testing every cell from A1 to the
    // end of the used range, at a cost that follows the stored cells.
    worksheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view utf8) {
        const Condition condition = controls.condition();
        if (condition == Condition::None || utf8.empty())
            return;
        if (!matcher.matches(condition, utf8, number))
            return;
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        controls.matched(
            ScanMatch{worksheetIndex, worksheetName, static_cast<int>(row), static_cast<int>(column), text});
        const Scope scope = controls.scope();
        try {
            const QString entry = AddressEntry(scope, static_cast<int>(row), static_cast<int>(column));
            if (entry.isEmpty())
                return;
            addressList += entry.toStdString();
            addressList += ',';
        } catch (const std::exception& error) {
            controls.reportError(appendStep(condition, scope), describe(error));
        }
    });
    if (!addressList.empty())
        addressList.pop_back();
    return addressList;
}

QString RepairedCellsNote(const engine::BookSheet& worksheet) {
    const std::string repaired = worksheet.repairedCells();
    if (repaired.empty())
        return {};
    return QStringLiteral("the worksheet \"%1\" has cells that could not be read: %2")
        .arg(QString::fromStdString(worksheet.name()), QString::fromStdString(repaired));
}

void HighlightMatches(engine::Book& workbook, int number, const QString& searchText, ScanControls& controls) {
    int worksheetCount = 0;
    try {
        worksheetCount = workbook.worksheetCount();
    } catch (const std::exception& error) {
        controls.reportError(kWorksheets, describe(error));
        return;
    }

    for (int index = 0; index < worksheetCount; ++index) {
        engine::BookSheet& worksheet = workbook.worksheet(index);
        std::string addressList;
        QString repaired;
        try {
            addressList = SheetAddressList(worksheet, index, number, searchText, controls);
            repaired = RepairedCellsNote(worksheet);
        } catch (const engine::Error& error) {
            if (error.code() == engine::ErrorCode::Cancelled)
                throw; // the whole run ends
            // The sheet's cells could not be read: nothing of it can match.
            controls.reportError(kUsedRows, unreadable(worksheet, error));
            continue;
        } catch (const std::exception& error) {
            controls.reportError(kUsedRows, unreadable(worksheet, error));
            continue;
        }
        worksheet.unload();
        if (!repaired.isEmpty())
            controls.cellsRepaired(repaired);
        if (addressList.empty())
            continue;
        try {
            worksheet.select();
        } catch (const std::exception& error) {
            controls.reportError(kSelect, describe(error));
        }
        try {
            worksheet.fillYellow(addressList);
        } catch (const std::exception& error) {
            controls.reportError(kFill, describe(error));
        }
    }
}

} // namespace tallowin::highlight
