#pragma once

#include "core/error_location.h"

#include <QString>

// The main window's names as users and stored files see them. Inside the code
// the window and its controls have descriptive names; outside they keep the
// names they have always had: tests and accessibility tools find a control by
// its object name, the settings store keeps the output folder under the
// field's name, and error reports name the window's handlers
// ("Form1.Form_Load at line 132"). Changing any of these breaks those users.
namespace tallowin::main_window_names {

// Each control's object name, under the name of the MainWindow member that
// holds the control.
struct ObjectNames {
    const char* window = "Form1";
    const char* fileList = "ListView1";
    const char* addFilesButton = "PushButton1";
    const char* addFolderButton = "PushButton6";
    const char* clearListButton = "PushButton5";
    const char* loadSamplesButton = "PushButton2";
    const char* scopeFrame = "Frame1";
    const char* rowsOption = "Option1";
    const char* columnsOption = "Option2";
    const char* cellsOption = "Option3";
    const char* conditionFrame = "Frame2";
    const char* matchOption = "optMatch";
    const char* matchEdit = "txtMatch";
    const char* containsOption = "optContains";
    const char* containsEdit = "txtContains";
    const char* lengthOption = "optNumber";
    const char* lengthEdit = "txtNumber";
    const char* positionOption = "optPosition";
    const char* charactersEdit = "txtString";
    const char* positionEdit = "txtPosition";
    const char* outputFrame = "Frame3";
    const char* outputFolderEdit = "Text1";
    const char* browseOutputButton = "PushButton4";
    const char* startButton = "PushButton7";
};
inline constexpr ObjectNames kObjectNames;

// The settings key that stores the output folder's text.
inline constexpr const char* kOutputFolderSetting = "Text1";

// The error reports' module name for the window's handlers.
inline constexpr const char* kModule = "Form1";

// A handler's location in its error reports ("Form1.PushButton6_Click at line 116").
inline ErrorLocation handlerLocation(const char* procedure) {
    return {QString::fromLatin1(kModule), QString::fromLatin1(procedure)};
}

// MainWindow::startUp: its procedure name and step numbers.
namespace start_up {
inline constexpr const char* kProcedure = "Form_Load";
enum Step : int {
    ApplySkin = 102,
    FindHandCursor = 104,
    LoadHandCursor = 106,
    // The sample record is looked at twice: an empty samples folder leaves it
    // empty, so it is tried again.
    CheckSampleRecord = 108,
    CheckSampleRecordAgain = 124,
    SetTitleAndIcon = 126,
    ShowListHeader = 128,
    SetListColumnWidth = 130,
    ShowOutputFolder = 132,
    CheckEngine = 134,
};
} // namespace start_up

// A change of the output folder's text that the user typed and the store
// refused: its procedure name; the report gives line 0.
namespace output_folder_change {
inline constexpr const char* kProcedure = "Text1_Change";
enum Step : int { StoreText = 0 };
} // namespace output_folder_change

// The buttons' click handlers, each with its procedure name and step numbers.
namespace add_files {
inline constexpr const char* kProcedure = "PushButton1_Click";
enum Step : int { AskForFiles = 100, AppendChosenFile = 102, AppendEachFile = 104 };
} // namespace add_files

namespace load_samples {
inline constexpr const char* kProcedure = "PushButton2_Click";
enum Step : int {
    LoadSamples = 100,
    SetExampleCharacters = 102,
    SetExamplePosition = 104,
    SelectExample = 106
};
} // namespace load_samples

namespace browse_output {
inline constexpr const char* kProcedure = "PushButton4_Click";
enum Step : int { AskForFolder = 100, CheckFolderGiven = 102, StoreFolder = 104, SetOutputFolder = 106 };
} // namespace browse_output

namespace clear_list {
inline constexpr const char* kProcedure = "PushButton5_Click";
enum Step : int { Clear = 100 };
} // namespace clear_list

namespace add_folder {
inline constexpr const char* kProcedure = "PushButton6_Click";
enum Step : int {
    AskForExtension = 100,
    CheckExtensionGiven = 102,
    AskForFolder = 106,
    CheckFolderGiven = 108,
    ShowBusyPointer = 114,
    CollectFiles = 116,
    ShowDefaultPointer = 138,
    StoreFolder = 334,
};
} // namespace add_folder

// Start Highlighting: the whole run reports under this handler.
namespace start_run {
inline constexpr const char* kProcedure = "PushButton7_Click";
enum Step : int {
    CheckListNotEmpty = 100,
    CheckFolderExists = 102,
    CheckFolderWritable = 103,
    CheckCondition = 104,
    // A rejected condition input: its message, then the focus on its field.
    MatchMessage = 108,
    MatchFocus = 110,
    ContainsMessage = 118,
    ContainsFocus = 120,
    LengthMessage = 128,
    LengthFocus = 130,
    CharactersMessage = 138,
    CharactersFocus = 140,
    PositionMessage = 144,
    PositionFocus = 146,
    ConfirmOutputs = 151,
    CheckWorkbooksOpenElsewhere = 152,
    ShowBusyPointer = 154,
    ReadListedPath = 160,
    OpenFile = 162,
    ScanFile = 166,
    JoinOutputPath = 172,
    NormalizeOutputPath = 174,
    NormalizeOutputPathAgain = 176,
    SaveFile = 178,
    ShowSummary = 184,
    ShowDefaultPointer = 186,
    FolderMissingMessage = 188,
    FolderUnwritableMessage = 189,
    NoFilesMessage = 190,
};
} // namespace start_run

// Files or folders dropped on the list; the walk's reports give the line.
namespace list_drop {
inline constexpr const char* kProcedure = "ListView1_OLEDragDrop";
} // namespace list_drop

} // namespace tallowin::main_window_names
