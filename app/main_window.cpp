#include "app/main_window.h"

#include "app/filelist/list_buttons.h"
#include "app/folders/folder_buttons.h"
#include "app/highlight/availability.h"
#include "app/highlight/highlight_run.h"
#include "app/highlight/options_panel.h"
#include "app/names/main_window_names.h"
#include "app/option_button.h"
#include "app/program_icon.h"
#include "shell/app_title.h"
#include "shell/error_report.h"
#include "shell/program_end.h"
#include "shell/settings.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <utility>

namespace tallowin {

using namespace Qt::StringLiterals;
using main_window_names::kObjectNames;

int TwipsToPixels(int twips) {
    constexpr int twipsPerPixel = 15;
    return (twips + twipsPerPixel / 2) / twipsPerPixel;
}

namespace {

constexpr int kClientWidthTwips = 8040;
constexpr int kClientHeightTwips = 9015;
constexpr int kListColumnTwips = 7000;
// The space kept below the last control when the window has to be smaller
// than designed, and the least height of the list then (its header and two
// entries).
constexpr int kMarginPixels = 8;
constexpr int kSmallestListPixels = 56;
constexpr int kListHeightTwips = 1575;
constexpr int kStartButtonBottomTwips = 7980 + 405;

struct Twips {
    int left;
    int top;
    int width;
    int height;
};

// Creates a control of the design: its name, its parent (the window or a
// frame) and its place in twips relative to that parent.
template <typename Control> Control* place(QWidget* parent, const char* name, Twips where) {
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(TwipsToPixels(where.left), TwipsToPixels(where.top), TwipsToPixels(where.width),
                         TwipsToPixels(where.height));
    return control;
}

template <typename Control>
Control* place(QWidget* parent, const char* name, Twips where, const QString& caption) {
    auto* control = place<Control>(parent, name, where);
    if constexpr (std::is_base_of_v<QGroupBox, Control>)
        control->setTitle(caption);
    else
        control->setText(caption);
    return control;
}

QLineEdit* placeTextBox(QWidget* parent, const char* name, Twips where, const QString& toolTip) {
    auto* box = place<QLineEdit>(parent, name, where);
    box->setToolTip(toolTip);
    return box;
}

void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

MainWindow::MainWindow(Dialogs& dialogs, QString programFolder)
    : dialogs_(dialogs), programFolder_(std::move(programFolder)), pointer_(this) {
    setObjectName(QLatin1String(kObjectNames.window));
    resize(TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips));
    setMinimumSize(size());
    setBackground(this, Qt::white);
    QFont font(u"Arial"_s);
    font.setPointSize(9);
    font.setWeight(QFont::Bold);
    setFont(font);

    createControls();
    recordGrowth();
    arrangeTabOrder();
    watchPointerMoves();
    connectHighlighting();
    connect(outputFolderEdit, &QLineEdit::textChanged, this, [this] { storeOutputFolder(); });
    connectFileListAndFolderButtons();
}

void MainWindow::createControls() {
    fileList = place<FileListView>(this, kObjectNames.fileList, {120, 120, 7800, kListHeightTwips});
    fileList->setColumnCount(0);
    fileList->setRootIsDecorated(false);
    fileList->setUniformRowHeights(true);
    // The one column takes the list's width; a long path loses its middle,
    // so that its file name stays in view.
    fileList->header()->setStretchLastSection(true);
    fileList->setTextElideMode(Qt::ElideMiddle);
    fileList->setToolTip(
        u"Drag and drop files here. Double-click item to remove it. Move | line to right and "
        "out of window to reveal full names."_s);

    addFilesButton =
        place<QPushButton>(this, kObjectNames.addFilesButton, {120, 1770, 3840, 405}, u"Add Excel File(s)"_s);
    addFolderButton = place<QPushButton>(this, kObjectNames.addFolderButton, {4080, 1770, 3840, 405},
                                         u"Add All Excel File(s) In Folder"_s);
    clearListButton =
        place<QPushButton>(this, kObjectNames.clearListButton, {120, 2280, 3840, 405}, u"Clear List"_s);
    loadSamplesButton = place<QPushButton>(this, kObjectNames.loadSamplesButton, {4080, 2280, 3840, 405},
                                           u"Load Sample/Example Files"_s);

    scopeFrame =
        place<QGroupBox>(this, kObjectNames.scopeFrame, {120, 2760, 7800, 1360}, u"Highlight Options"_s);
    rowsOption =
        place<OptionButton>(scopeFrame, kObjectNames.rowsOption, {240, 300, 1380, 225}, u"Entire Rows"_s);
    columnsOption = place<OptionButton>(scopeFrame, kObjectNames.columnsOption, {240, 650, 1650, 225},
                                        u"Entire Columns"_s);
    cellsOption =
        place<OptionButton>(scopeFrame, kObjectNames.cellsOption, {240, 1000, 1050, 225}, u"Cells"_s);
    rowsOption->setChecked(true);

    const QString characters = u"Input characters here."_s;
    conditionFrame =
        place<QGroupBox>(this, kObjectNames.conditionFrame, {120, 4230, 7800, 2715}, u"Condition Options"_s);
    matchOption = place<OptionButton>(conditionFrame, kObjectNames.matchOption, {240, 300, 4770, 225},
                                      u"Cell Matches These Character(s) Exactly:"_s);
    matchEdit = placeTextBox(conditionFrame, kObjectNames.matchEdit, {5040, 240, 2535, 345}, characters);
    containsOption = place<OptionButton>(conditionFrame, kObjectNames.containsOption, {240, 780, 4770, 225},
                                         u"Cells Contains These Character(s):"_s);
    containsEdit =
        placeTextBox(conditionFrame, kObjectNames.containsEdit, {5040, 720, 2535, 345}, characters);
    lengthOption = place<OptionButton>(conditionFrame, kObjectNames.lengthOption, {240, 1260, 4770, 225},
                                       u"Cell Has This Number Of Characters:"_s);
    lengthEdit = placeTextBox(conditionFrame, kObjectNames.lengthEdit, {5040, 1200, 2535, 345},
                              u"Input number of characters here."_s);
    positionOption = place<OptionButton>(conditionFrame, kObjectNames.positionOption, {240, 1920, 4170, 465},
                                         u"Cell Has These Character(s) At This Number Position:"_s);
    charactersEdit =
        placeTextBox(conditionFrame, kObjectNames.charactersEdit, {5040, 1680, 2535, 345}, characters);
    positionEdit = placeTextBox(conditionFrame, kObjectNames.positionEdit, {5040, 2160, 2535, 345},
                                u"Input position here."_s);
    matchOption->setChecked(true);

    outputFrame = place<QGroupBox>(this, kObjectNames.outputFrame, {120, 7050, 7800, 810},
                                   u"Save Results To This Folder"_s);
    outputFolderEdit = place<QLineEdit>(outputFrame, kObjectNames.outputFolderEdit, {240, 300, 6630, 345});
    browseOutputButton =
        place<QPushButton>(outputFrame, kObjectNames.browseOutputButton, {6960, 300, 600, 345}, u"..."_s);

    startButton =
        place<QPushButton>(this, kObjectNames.startButton, {120, kStartButtonBottomTwips - 405, 7800, 405},
                           u"Start Highlighting"_s);

    drawFramesWithCaptionOnTheLine();
}

// The layout puts the first control of a frame 16 pixels below the frame's top,
// as for a frame whose line runs through the middle of its caption. Styles that
// draw the line below the caption put it behind those controls, so the frames
// take the style that draws it through the caption.
void MainWindow::drawFramesWithCaptionOnTheLine() {
    QStyle* captionOnTheLine = QStyleFactory::create(u"Windows"_s);
    if (captionOnTheLine == nullptr)
        return;
    captionOnTheLine->setParent(this);
    for (QGroupBox* frame : {scopeFrame, conditionFrame, outputFrame})
        frame->setStyle(captionOnTheLine);
}

// How each control follows the window's size beyond the design: the list
// takes the extra height and everything below it moves down; the full-width
// controls and the fields take the extra width, the button pairs share it.
void MainWindow::recordGrowth() {
    const std::pair<QWidget*, Growth> growth[] = {
        {fileList, {Growth::Width, Growth::Height}},
        {addFilesButton, {Growth::LeftHalf, Growth::Down}},
        {clearListButton, {Growth::LeftHalf, Growth::Down}},
        {addFolderButton, {Growth::RightHalf, Growth::Down}},
        {loadSamplesButton, {Growth::RightHalf, Growth::Down}},
        {scopeFrame, {Growth::Width, Growth::Down}},
        {conditionFrame, {Growth::Width, Growth::Down}},
        {outputFrame, {Growth::Width, Growth::Down}},
        {startButton, {Growth::Width, Growth::Down}},
        {matchEdit, {Growth::Width, Growth::Stay}},
        {containsEdit, {Growth::Width, Growth::Stay}},
        {lengthEdit, {Growth::Width, Growth::Stay}},
        {charactersEdit, {Growth::Width, Growth::Stay}},
        {positionEdit, {Growth::Width, Growth::Stay}},
        {outputFolderEdit, {Growth::Width, Growth::Stay}},
        {browseOutputButton, {Growth::Right, Growth::Stay}},
    };
    for (const auto& [control, rule] : growth)
        growth_.push_back({control, control->geometry(), rule});
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize design = designSize();
    const int extraWidth = std::max(0, width() - design.width());
    // Below the design height (a screen smaller than the window) the space
    // under the Start button goes first, then the list's height.
    int extraHeight = height() - design.height();
    if (extraHeight < 0)
        extraHeight = std::min(0, extraHeight + spareBelowDesign());
    for (const GrowingControl& control : growth_) {
        QRect place = control.design;
        switch (control.rule.across) {
        case Growth::Width:
            place.setWidth(place.width() + extraWidth);
            break;
        case Growth::LeftHalf:
            place.setWidth(place.width() + extraWidth / 2);
            break;
        case Growth::RightHalf:
            place.translate(extraWidth / 2, 0);
            place.setWidth(place.width() + extraWidth - extraWidth / 2);
            break;
        case Growth::Right:
            place.translate(extraWidth, 0);
            break;
        default:
            break;
        }
        if (control.rule.down == Growth::Height)
            place.setHeight(place.height() + extraHeight);
        else if (control.rule.down == Growth::Down)
            place.translate(0, extraHeight);
        control.widget->setGeometry(place);
    }
}

// Tab follows the window from top to bottom: the list and its buttons, the
// scopes, the conditions each with its fields, the output folder and Start.
// The cursor starts in the first condition's field.
void MainWindow::arrangeTabOrder() {
    QWidget* const order[] = {fileList,          addFilesButton,   addFolderButton,    clearListButton,
                              loadSamplesButton, rowsOption,       columnsOption,      cellsOption,
                              matchOption,       matchEdit,        containsOption,     containsEdit,
                              lengthOption,      lengthEdit,       positionOption,     charactersEdit,
                              positionEdit,      outputFolderEdit, browseOutputButton, startButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    matchEdit->setFocus();
}

// The hand over the push buttons, the arrow over the background and the
// frames; moves over a button stop there and never reach the frame or window
// below it.
void MainWindow::watchPointerMoves() {
    setMouseTracking(true);
    for (QPushButton* button : {addFilesButton, loadSamplesButton, browseOutputButton, clearListButton,
                                addFolderButton, startButton}) {
        button->setMouseTracking(true);
        button->setAttribute(Qt::WA_NoMousePropagation);
        button->installEventFilter(this);
    }
    for (QGroupBox* frame : {scopeFrame, conditionFrame, outputFrame}) {
        frame->setMouseTracking(true);
        frame->installEventFilter(this);
    }
}

void MainWindow::connectFileListAndFolderButtons() {
    fileList->attachToWindow(pointer_, dialogs_, programFolder_);
    connect(addFilesButton, &QPushButton::clicked, this, [this] { AddFilesByDialog(dialogs_, *fileList); });
    connect(clearListButton, &QPushButton::clicked, this, [this] { ClearFileList(dialogs_, *fileList); });
    connect(loadSamplesButton, &QPushButton::clicked, this, [this] {
        LoadSamplesWithExample(dialogs_, *fileList, programFolder_,
                               {positionOption, charactersEdit, positionEdit});
    });
    connect(addFolderButton, &QPushButton::clicked, this, [this] {
        const FileListView::BulkAppend bulk(*fileList);
        AddAllFilesInFolder(dialogs_, pointer_, [this](const QString& path) { fileList->append(path); });
    });
    connect(browseOutputButton, &QPushButton::clicked, this, [this] {
        BrowseForOutputFolder(dialogs_, [this](const QString& folder) { setOutputFolderText(folder); });
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter presses the focused button, as Space does.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove) {
        if (qobject_cast<QPushButton*>(watched) != nullptr)
            pointer_.overButton();
        else if (qobject_cast<QGroupBox*>(watched) != nullptr)
            pointer_.overBackground();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    pointer_.overBackground();
    QWidget::mouseMoveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* /*event*/) {
    EndProgram(0);
}

void MainWindow::startUp() {
    using namespace main_window_names::start_up;
    ErrorTrap trap(dialogs_, main_window_names::handlerLocation(kProcedure));
    trap.step(ApplySkin, [&] { applySkin(); });
    const QString handCursor = programFolder_ + u"/HAND-M.CUR"_s;
    if (trap.test(FindHandCursor, [&] { return FileExists(handCursor); }))
        trap.step(LoadHandCursor, [&] { pointer_.setCustomCursor(LoadCursorFile(handCursor)); });
    for (const Step step : {CheckSampleRecord, CheckSampleRecordAgain}) {
        if (trap.test(step, [&] { return ReadSetting(u"Snapshot"_s).isEmpty(); }))
            trap.step(step, [&] { RecordSampleFiles(programFolder_); });
    }
    trap.step(SetTitleAndIcon, [&] {
        setWindowTitle(kProductTitle);
        setWindowIcon(ProgramIcon());
        SetApplicationTitle();
    });
    trap.step(ShowListHeader, [&] {
        fileList->setHeaderLabels({u"Excel File(s)"_s});
        showListCount();
    });
    trap.step(SetListColumnWidth, [&] { fileList->setColumnWidth(0, TwipsToPixels(kListColumnTwips)); });
    trap.step(ShowOutputFolder, [&] {
        setOutputFolderText(
            ReadSetting(QLatin1String(main_window_names::kOutputFolderSetting), DesktopFolder()));
    });
    // Ends the program, before the window shows, when the workbook engine cannot work.
    trap.step(CheckEngine, [&] { highlight::EndUnlessEngineWorks(dialogs_); });
}

void MainWindow::connectHighlighting() {
    optionsPanel_ = new highlight::OptionsPanel({matchOption, containsOption, lengthOption, positionOption,
                                                 matchEdit, containsEdit, lengthEdit, charactersEdit,
                                                 positionEdit, rowsOption, columnsOption, cellsOption},
                                                this);
    highlightRun_ = new highlight::HighlightRun(
        {fileList, outputFolderEdit, startButton, optionsPanel_, &pointer_, &dialogs_}, this);
    connect(startButton, &QPushButton::clicked, highlightRun_, &highlight::HighlightRun::startClicked);
}

// The optional skin: when x/o.cjs exists beside the program, the window and
// its option buttons, check boxes, frames and labels take the button colour,
// and the file's style sheet is applied to the window.
void MainWindow::applySkin() {
    const QString skinFile = programFolder_ + u"/x/o.cjs"_s;
    if (!QFileInfo(skinFile).isFile())
        return;
    const QColor buttonFace = palette().color(QPalette::Button);
    setBackground(this, buttonFace);
    for (QWidget* control : findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(control) || qobject_cast<QCheckBox*>(control) ||
            qobject_cast<QGroupBox*>(control) || qobject_cast<QLabel*>(control))
            setBackground(control, buttonFace);
    }
    setStyleSheet(ReadTextFile(skinFile));
}

// Every change of the output folder's text is stored at once; the text stays as
// it is when storing fails. A change made by code leaves that failure to the
// calling step's trap. A change the user types is reported here, but only the
// first of a row of failures: the store stays unwritable from one keystroke to
// the next, and a report after each one would make typing impossible.
void MainWindow::storeOutputFolder() {
    try {
        WriteSetting(QLatin1String(main_window_names::kOutputFolderSetting), outputFolderEdit->text());
        outputFolderStoreFailing_ = false;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const bool reportedBefore = std::exchange(outputFolderStoreFailing_, true);
        if (settingOutputFolderText_)
            outputFolderStoreFailure_ = failure;
        else if (!reportedBefore) {
            using namespace main_window_names::output_folder_change;
            ErrorTrap(dialogs_, main_window_names::handlerLocation(kProcedure)).step(StoreText, [&] {
                std::rethrow_exception(failure);
            });
        }
    }
}

// Sets the output folder's text; a failure of the change handler to store it is raised
// here, so that the calling step reports it.
void MainWindow::setOutputFolderText(const QString& text) {
    settingOutputFolderText_ = true;
    outputFolderStoreFailure_ = nullptr;
    outputFolderEdit->setText(text);
    settingOutputFolderText_ = false;
    if (outputFolderStoreFailure_)
        std::rethrow_exception(std::exchange(outputFolderStoreFailure_, nullptr));
}

// The list's entries are removed after this window's own part is gone, while
// its children are destroyed: the count must not be updated then.
MainWindow::~MainWindow() {
    fileList->model()->disconnect(this);
}

// The header names how many files are listed.
void MainWindow::showListCount() {
    const QString caption = u"Excel File(s)"_s;
    auto update = [this, caption] {
        const int count = fileList->topLevelItemCount();
        fileList->headerItem()->setText(
            0, count == 0 ? caption : u"%1: %2"_s.arg(caption, QLocale(QLocale::English).toString(count)));
    };
    QAbstractItemModel* entries = fileList->model();
    connect(entries, &QAbstractItemModel::rowsInserted, this, update);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, update);
    connect(entries, &QAbstractItemModel::modelReset, this, update);
    update();
}

// The window opens at its design size, centred, but never larger than the
// screen's available area: on a small screen (or at a large scale) it gives
// up the list's height first, so that every control stays in view.
void MainWindow::showCentred() {
    const QRect available = screen()->availableGeometry();
    fitInto(available.size());
    move(available.center() - rect().center());
    show();
    // The window manager's frame is known only now.
    const QSize frame = frameGeometry().size() - size();
    if (frameGeometry().height() > available.height() || frameGeometry().width() > available.width()) {
        fitInto(available.size() - frame);
        move(available.topLeft() + QPoint(std::max(0, (available.width() - frameGeometry().width()) / 2),
                                          std::max(0, (available.height() - frameGeometry().height()) / 2)));
    }
}

QSize MainWindow::designSize() {
    return {TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips)};
}

int MainWindow::spareBelowDesign() {
    const int startBottom = TwipsToPixels(kStartButtonBottomTwips);
    return std::max(0, designSize().height() - startBottom - kMarginPixels);
}

void MainWindow::fitInto(const QSize& room) {
    const QSize design = designSize();
    const int listShrink = std::max(0, TwipsToPixels(kListHeightTwips) - kSmallestListPixels);
    const int smallest = design.height() - spareBelowDesign() - listShrink;
    const QSize fitting(std::min(design.width(), room.width()),
                        std::clamp(room.height(), std::min(smallest, design.height()), design.height()));
    setMinimumSize(fitting);
    resize(fitting);
}

} // namespace tallowin
