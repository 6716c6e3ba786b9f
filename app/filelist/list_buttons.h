#pragma once

#include "app/filelist/file_list_view.h"
#include "shell/dialogs.h"

#include <QString>

class QAbstractButton;
class QLineEdit;

// The click handlers of the buttons below the file list, each under the
// window's error convention with the location of its handler.
namespace tallowin {

// "Add Excel File(s)": appends the files chosen in the open-file dialog, in
// the dialog's order; a selection too large for the dialog adds nothing and says
// so.
void AddFilesByDialog(Dialogs& dialogs, FileListView& list);

// "Clear List": empties the list, unless the window is busy.
void ClearFileList(Dialogs& dialogs, FileListView& list);

// Records, under the setting "Snapshot", which files the samples folder beside the
// program holds, enciphered. Run at start-up while the record is empty.
void RecordSampleFiles(const QString& programFolder);

// Appends every recorded sample file that still exists and is not listed yet,
// then offers to show the samples folder in the file manager.
void LoadSampleFiles(FileListView& list, Dialogs& dialogs, const QString& programFolder);

// The condition the samples are made for: these characters at this position.
struct ExampleConditionControls {
    QAbstractButton* option;
    QLineEdit* characters;
    QLineEdit* position;
};

// "Load Sample/Example Files": loads the sample files and sets up the example
// condition "C1" at position 3, selecting its option as a click does.
void LoadSamplesWithExample(Dialogs& dialogs, FileListView& list, const QString& programFolder,
                            const ExampleConditionControls& condition);

} // namespace tallowin
