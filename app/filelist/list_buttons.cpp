#include "app/filelist/list_buttons.h"

#include "app/names/main_window_names.h"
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
    using namespace main_window_names::add_files;
    ErrorTrap trap(dialogs, main_window_names::handlerLocation(kProcedure));
    OpenFilesAnswer answer;
    trap.step(AskForFiles, [&] {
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
        trap.step(AppendChosenFile, [&] { list.append(answer.paths.front()); });
        return;
    }
    for (const QString& path : std::as_const(answer.paths))
        trap.step(AppendEachFile, [&] { list.append(NormalizeBackslashes(path)); });
}

void ClearFileList(Dialogs& dialogs, FileListView& list) {
    namespace clear_list = main_window_names::clear_list;
    ErrorTrap(dialogs, main_window_names::handlerLocation(clear_list::kProcedure))
        .step(clear_list::Clear, [&] { list.clearUnlessBusy(); });
}

void RecordSampleFiles(const QString& programFolder) {
    const QString folder = samplesFolder(programFolder);
    QStringList paths;
    // A missing samples folder records nothing, like an empty one.
    if (IsFolder(folder) == true) {
        for (const QString& name : ListFiles(folder, u"*.*"_s)) {
            // The record could not give such a name back whole.
            if (!name.contains(kRecordSeparator))
                paths.append(folder + u'/' + name);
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
    using namespace main_window_names::load_samples;
    ErrorTrap trap(dialogs, main_window_names::handlerLocation(kProcedure));
    trap.step(LoadSamples, [&] { LoadSampleFiles(list, dialogs, programFolder); });
    trap.step(SetExampleCharacters, [&] { condition.characters->setText(u"C1"_s); });
    trap.step(SetExamplePosition, [&] { condition.position->setText(u"3"_s); });
    // A click, so that the option's own reaction to being chosen (the focus
    // moves to its first field) runs as it does for the user.
    trap.step(SelectExample, [&] { condition.option->click(); });
}

} // namespace tallowin
