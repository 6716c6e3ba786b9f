#include "app/filelist/list_buttons.h"

#include "core/folder_walk.h"
#include "core/paths.h"
#include "shell/cipher.h"
#include "shell/error_report.h"
#include "shell/settings.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace tallowin {

using namespace Qt::StringLiterals;

namespace {

const QString kSnapshotKey = u"Snapshot"_s;
const QString kSnapshotCipherKey = u"quibbler"_s;
// Separates the paths of the sample record.
constexpr QChar kRecordSeparator = u'|';

QString samplesFolder(const QString& programFolder) {
    return programFolder + u"/Samples"_s;
}

} // namespace

void AddFilesByDialog(Dialogs& dialogs, FileListView& list) {
    ErrorTrap trap(dialogs, {u"Form1"_s, u"PushButton1_Click"_s});
    OpenFilesAnswer answer;
    trap.step(100, [&] {
        answer = dialogs.openFiles({u"Add File(s) - Hold Ctrl to select multiple files"_s,
                                    u"Excel and OpenDocument Files (*.xl* *.ods *.ots);;Excel Files (*.xl*);;"
                                    u"OpenDocument Spreadsheets (*.ods *.ots)"_s});
    });
    if (answer.overflow) {
        dialogs.inform(
            u"You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."_s);
        return;
    }
    // One file is taken as the dialog gives it; several are joined from the
    // folder and the names, whose doubled separators are collapsed.
    if (answer.paths.size() == 1) {
        trap.step(102, [&] { list.append(answer.paths.front()); });
        return;
    }
    for (const QString& path : std::as_const(answer.paths))
        trap.step(104, [&] { list.append(NormalizeBackslashes(path)); });
}

void ClearFileList(Dialogs& dialogs, FileListView& list) {
    ErrorTrap(dialogs, {u"Form1"_s, u"PushButton5_Click"_s}).step(100, [&] { list.clearUnlessBusy(); });
}

void RecordSampleFiles(const QString& programFolder) {
    const QString folder = samplesFolder(programFolder);
    QStringList paths;
    // A missing samples folder records nothing, like an empty one.
    if (IsFolder(folder) == true) {
        const FileNameArray names = ListFiles(folder, u"*.*"_s);
        for (qsizetype i = 1; i <= names.upperBound(); ++i) {
            // The record could not give such a name back whole.
            if (!names[i].contains(kRecordSeparator))
                paths.append(folder + u'/' + names[i]);
        }
    }
    WriteSetting(kSnapshotKey, ShiftEncipher(paths.join(kRecordSeparator), kSnapshotCipherKey));
}

void LoadSampleFiles(FileListView& list, Dialogs& dialogs, const QString& programFolder) {
    const QString record = ShiftDecipher(ReadSetting(kSnapshotKey), kSnapshotCipherKey);
    for (const QString& path : record.split(kRecordSeparator)) {
        if (FileExists(path) && !IsInList(list, path))
            list.append(path);
    }
    if (dialogs.askYesNo(
            u"Would you like this software to open the folder where these sample files are stored "
            "(so that you can view them before working with them)?"_s))
        dialogs.openFolder(samplesFolder(programFolder) + u'/');
}

void LoadSamplesWithExample(Dialogs& dialogs, FileListView& list, const QString& programFolder,
                            const ExampleConditionControls& condition) {
    ErrorTrap trap(dialogs, {u"Form1"_s, u"PushButton2_Click"_s});
    trap.step(100, [&] { LoadSampleFiles(list, dialogs, programFolder); });
    trap.step(102, [&] { condition.characters->setText(u"C1"_s); });
    trap.step(104, [&] { condition.position->setText(u"3"_s); });
    // A click, so that the option's own reaction to being chosen (the focus
    // moves to its first field) runs as it does for the user.
    trap.step(106, [&] { condition.option->click(); });
}

} // namespace tallowin
