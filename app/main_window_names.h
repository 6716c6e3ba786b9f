#pragma once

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

// The error reports' module name for the window's own handlers.
inline constexpr const char* kModule = "Form1";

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

} // namespace tallowin::main_window_names
