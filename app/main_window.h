#pragma once

#include "app/filelist/file_list_view.h"
#include "core/paths.h"
#include "shell/dialogs.h"
#include "shell/pointer.h"

#include <QRect>
#include <QWidget>
#include <exception>
#include <vector>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tallowin {

namespace highlight {
class HighlightRun;
class OptionsPanel;
} // namespace highlight

// Geometry of the window's design is given in twips: 15 twips a pixel at 96 dpi.
int TwipsToPixels(int twips);

// The main window. The handlers of the folders that own a control's behaviour
// connect to its controls' members; the names users and stored files see are
// in app/names/main_window_names.h.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    // programFolder: where the optional files HAND-M.CUR and x/o.cjs are looked for.
    explicit MainWindow(Dialogs& dialogs, QString programFolder = ProgramFolder());
    ~MainWindow() override;

    // The start-up sequence, run once before the window is first shown.
    void startUp();
    // Shows the window centred on its screen, no larger than the screen's
    // available area.
    void showCentred();

    Dialogs& dialogs() const { return dialogs_; }
    WindowPointer& pointer() { return pointer_; }
    const QString& programFolder() const { return programFolder_; }
    // The run behind "Start Highlighting".
    highlight::HighlightRun& highlightRun() const { return *highlightRun_; }

    FileListView* fileList = nullptr;
    QPushButton* addFilesButton = nullptr;    // Add Excel File(s)
    QPushButton* addFolderButton = nullptr;   // Add All Excel File(s) In Folder
    QPushButton* clearListButton = nullptr;   // Clear List
    QPushButton* loadSamplesButton = nullptr; // Load Sample/Example Files
    QGroupBox* scopeFrame = nullptr;          // Highlight Options
    QRadioButton* rowsOption = nullptr;       // Entire Rows
    QRadioButton* columnsOption = nullptr;    // Entire Columns
    QRadioButton* cellsOption = nullptr;      // Cells
    QGroupBox* conditionFrame = nullptr;      // Condition Options
    QRadioButton* matchOption = nullptr;
    QLineEdit* matchEdit = nullptr;
    QRadioButton* containsOption = nullptr;
    QLineEdit* containsEdit = nullptr;
    QRadioButton* lengthOption = nullptr;
    QLineEdit* lengthEdit = nullptr;
    QRadioButton* positionOption = nullptr;
    QLineEdit* charactersEdit = nullptr;
    QLineEdit* positionEdit = nullptr;
    QGroupBox* outputFrame = nullptr;          // Save Results To This Folder
    QLineEdit* outputFolderEdit = nullptr;     // the output folder
    QPushButton* browseOutputButton = nullptr; // "...", picks the output folder
    QPushButton* startButton = nullptr;        // Start Highlighting

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Closing the window ends the program at once, also in the middle of work.
    void closeEvent(QCloseEvent* event) override;

private:
    // How a control follows the window's growth across and down.
    struct Growth {
        enum Rule { Stay, Width, LeftHalf, RightHalf, Right, Height, Down };
        Rule across;
        Rule down;
    };
    struct GrowingControl {
        QWidget* widget;
        QRect design;
        Growth rule;
    };

    void createControls();
    void recordGrowth();
    void showListCount();
    void fitInto(const QSize& room);
    static QSize designSize();
    // The height below the Start button that a window smaller than designed gives up first.
    static int spareBelowDesign();
    void drawFramesWithCaptionOnTheLine();
    void arrangeTabOrder();
    void watchPointerMoves();
    void connectFileListAndFolderButtons();
    void applySkin();
    void storeOutputFolder();
    void setOutputFolderText(const QString& text);
    void connectHighlighting();

    Dialogs& dialogs_;
    QString programFolder_;
    WindowPointer pointer_;
    // Set while code, not the user, changes the output folder's text: the change handler then
    // leaves a failure to store the text to the calling step's error trap.
    bool settingOutputFolderText_ = false;
    std::exception_ptr outputFolderStoreFailure_;
    // A failure to store the output folder's text has been reported and no store has
    // succeeded since, so typing on into an unwritable store reports nothing more.
    bool outputFolderStoreFailing_ = false;
    highlight::OptionsPanel* optionsPanel_ = nullptr;
    highlight::HighlightRun* highlightRun_ = nullptr;
    std::vector<GrowingControl> growth_;
};

} // namespace tallowin
