#include "app/form1.h"

#include "app/filelist/list_buttons.h"
#include "app/folders/folder_buttons.h"
#include "app/highlight/availability.h"
#include "app/highlight/highlight_run.h"
#include "app/highlight/options_panel.h"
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

Form1::Form1(Dialogs& dialogs, QString programFolder)
    : dialogs_(dialogs), programFolder_(std::move(programFolder)), pointer_(this) {
    setObjectName(u"Form1"_s);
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
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connectFileListAndFolderButtons();
}

void Form1::createControls() {
    ListView1 = place<FileListView>(this, "ListView1", {120, 120, 7800, kListHeightTwips});
    ListView1->setColumnCount(0);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    // The one column takes the list's width; a long path loses its middle,
    // so that its file name stays in view.
    ListView1->header()->setStretchLastSection(true);
    ListView1->setTextElideMode(Qt::ElideMiddle);
    ListView1->setToolTip(
        u"Drag and drop files here. Double-click item to remove it. Move | line to right and "
        "out of window to reveal full names."_s);

    PushButton1 = place<QPushButton>(this, "PushButton1", {120, 1770, 3840, 405}, u"Add Excel File(s)"_s);
    PushButton6 = place<QPushButton>(this, "PushButton6", {4080, 1770, 3840, 405},
                                     u"Add All Excel File(s) In Folder"_s);
    PushButton5 = place<QPushButton>(this, "PushButton5", {120, 2280, 3840, 405}, u"Clear List"_s);
    PushButton2 =
        place<QPushButton>(this, "PushButton2", {4080, 2280, 3840, 405}, u"Load Sample/Example Files"_s);

    Frame1 = place<QGroupBox>(this, "Frame1", {120, 2760, 7800, 1360}, u"Highlight Options"_s);
    Option1 = place<OptionButton>(Frame1, "Option1", {240, 300, 1380, 225}, u"Entire Rows"_s);
    Option2 = place<OptionButton>(Frame1, "Option2", {240, 650, 1650, 225}, u"Entire Columns"_s);
    Option3 = place<OptionButton>(Frame1, "Option3", {240, 1000, 1050, 225}, u"Cells"_s);
    Option1->setChecked(true);

    const QString characters = u"Input characters here."_s;
    Frame2 = place<QGroupBox>(this, "Frame2", {120, 4230, 7800, 2715}, u"Condition Options"_s);
    optMatch = place<OptionButton>(Frame2, "optMatch", {240, 300, 4770, 225},
                                   u"Cell Matches These Character(s) Exactly:"_s);
    txtMatch = placeTextBox(Frame2, "txtMatch", {5040, 240, 2535, 345}, characters);
    optContains = place<OptionButton>(Frame2, "optContains", {240, 780, 4770, 225},
                                      u"Cells Contains These Character(s):"_s);
    txtContains = placeTextBox(Frame2, "txtContains", {5040, 720, 2535, 345}, characters);
    optNumber = place<OptionButton>(Frame2, "optNumber", {240, 1260, 4770, 225},
                                    u"Cell Has This Number Of Characters:"_s);
    txtNumber =
        placeTextBox(Frame2, "txtNumber", {5040, 1200, 2535, 345}, u"Input number of characters here."_s);
    optPosition = place<OptionButton>(Frame2, "optPosition", {240, 1920, 4170, 465},
                                      u"Cell Has These Character(s) At This Number Position:"_s);
    txtString = placeTextBox(Frame2, "txtString", {5040, 1680, 2535, 345}, characters);
    txtPosition = placeTextBox(Frame2, "txtPosition", {5040, 2160, 2535, 345}, u"Input position here."_s);
    optMatch->setChecked(true);

    Frame3 = place<QGroupBox>(this, "Frame3", {120, 7050, 7800, 810}, u"Save Results To This Folder"_s);
    Text1 = place<QLineEdit>(Frame3, "Text1", {240, 300, 6630, 345});
    PushButton4 = place<QPushButton>(Frame3, "PushButton4", {6960, 300, 600, 345}, u"..."_s);

    PushButton7 = place<QPushButton>(this, "PushButton7", {120, kStartButtonBottomTwips - 405, 7800, 405},
                                     u"Start Highlighting"_s);

    drawFramesWithCaptionOnTheLine();
}

// The layout puts the first control of a frame 16 pixels below the frame's top,
// as for a frame whose line runs through the middle of its caption. Styles that
// draw the line below the caption put it behind those controls, so the frames
// take the style that draws it through the caption.
void Form1::drawFramesWithCaptionOnTheLine() {
    QStyle* captionOnTheLine = QStyleFactory::create(u"Windows"_s);
    if (captionOnTheLine == nullptr)
        return;
    captionOnTheLine->setParent(this);
    for (QGroupBox* frame : {Frame1, Frame2, Frame3})
        frame->setStyle(captionOnTheLine);
}

// How each control follows the window's size beyond the design: the list
// takes the extra height and everything below it moves down; the full-width
// controls and the fields take the extra width, the button pairs share it.
void Form1::recordGrowth() {
    const std::pair<QWidget*, Growth> growth[] = {
        {ListView1, {Growth::Width, Growth::Height}},     {PushButton1, {Growth::LeftHalf, Growth::Down}},
        {PushButton5, {Growth::LeftHalf, Growth::Down}},  {PushButton6, {Growth::RightHalf, Growth::Down}},
        {PushButton2, {Growth::RightHalf, Growth::Down}}, {Frame1, {Growth::Width, Growth::Down}},
        {Frame2, {Growth::Width, Growth::Down}},          {Frame3, {Growth::Width, Growth::Down}},
        {PushButton7, {Growth::Width, Growth::Down}},     {txtMatch, {Growth::Width, Growth::Stay}},
        {txtContains, {Growth::Width, Growth::Stay}},     {txtNumber, {Growth::Width, Growth::Stay}},
        {txtString, {Growth::Width, Growth::Stay}},       {txtPosition, {Growth::Width, Growth::Stay}},
        {Text1, {Growth::Width, Growth::Stay}},           {PushButton4, {Growth::Right, Growth::Stay}},
    };
    for (const auto& [control, rule] : growth)
        growth_.push_back({control, control->geometry(), rule});
}

void Form1::resizeEvent(QResizeEvent* event) {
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
void Form1::arrangeTabOrder() {
    QWidget* const order[] = {ListView1,   PushButton1, PushButton6, PushButton5, PushButton2,
                              Option1,     Option2,     Option3,     optMatch,    txtMatch,
                              optContains, txtContains, optNumber,   txtNumber,   optPosition,
                              txtString,   txtPosition, Text1,       PushButton4, PushButton7};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    txtMatch->setFocus();
}

// The hand over the push buttons, the arrow over the background and the
// frames; moves over a button stop there and never reach the frame or window
// below it.
void Form1::watchPointerMoves() {
    setMouseTracking(true);
    for (QPushButton* button :
         {PushButton1, PushButton2, PushButton4, PushButton5, PushButton6, PushButton7}) {
        button->setMouseTracking(true);
        button->setAttribute(Qt::WA_NoMousePropagation);
        button->installEventFilter(this);
    }
    for (QGroupBox* frame : {Frame1, Frame2, Frame3}) {
        frame->setMouseTracking(true);
        frame->installEventFilter(this);
    }
}

void Form1::connectFileListAndFolderButtons() {
    ListView1->attachToWindow(pointer_, dialogs_, programFolder_);
    connect(PushButton1, &QPushButton::clicked, this, [this] { AddFilesByDialog(dialogs_, *ListView1); });
    connect(PushButton5, &QPushButton::clicked, this, [this] { ClearFileList(dialogs_, *ListView1); });
    connect(PushButton2, &QPushButton::clicked, this, [this] {
        LoadSamplesWithExample(dialogs_, *ListView1, programFolder_, {optPosition, txtString, txtPosition});
    });
    connect(PushButton6, &QPushButton::clicked, this, [this] {
        const FileListView::BulkAppend bulk(*ListView1);
        AddAllFilesInFolder(dialogs_, pointer_, [this](const QString& path) { ListView1->append(path); });
    });
    connect(PushButton4, &QPushButton::clicked, this, [this] {
        BrowseForOutputFolder(dialogs_, [this](const QString& folder) { setOutputFolderText(folder); });
    });
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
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

void Form1::mouseMoveEvent(QMouseEvent* event) {
    pointer_.overBackground();
    QWidget::mouseMoveEvent(event);
}

void Form1::closeEvent(QCloseEvent* /*event*/) {
    EndProgram(0);
}

void Form1::Form_Load() {
    ErrorTrap trap(dialogs_, {u"Form1"_s, u"Form_Load"_s});
    trap.step(102, [&] { ApplySkin(); });
    const QString handCursor = programFolder_ + u"/HAND-M.CUR"_s;
    if (trap.test(104, [&] { return FileExists(handCursor); }))
        trap.step(106, [&] { pointer_.setCustomCursor(LoadCursorFile(handCursor)); });
    // An empty samples folder leaves the record empty, so it is tried again.
    for (const int line : {108, 124}) {
        if (trap.test(line, [&] { return ReadSetting(u"Snapshot"_s).isEmpty(); }))
            trap.step(line, [&] { RecordSampleFiles(programFolder_); });
    }
    trap.step(126, [&] {
        setWindowTitle(kProductTitle);
        setWindowIcon(ProgramIcon());
        SetApplicationTitle();
    });
    trap.step(128, [&] {
        ListView1->setHeaderLabels({u"Excel File(s)"_s});
        showListCount();
    });
    trap.step(130, [&] { ListView1->setColumnWidth(0, TwipsToPixels(kListColumnTwips)); });
    trap.step(132, [&] { setOutputFolderText(ReadSetting(u"Text1"_s, DesktopFolder())); });
    // Ends the program, before the window shows, when the workbook engine cannot work.
    trap.step(134, [&] { highlight::CheckExcelInstalled(dialogs_); });
}

void Form1::connectHighlighting() {
    optionsPanel_ =
        new highlight::OptionsPanel({optMatch, optContains, optNumber, optPosition, txtMatch, txtContains,
                                     txtNumber, txtString, txtPosition, Option1, Option2, Option3},
                                    this);
    highlightRun_ = new highlight::HighlightRun(
        {ListView1, Text1, PushButton7, optionsPanel_, &pointer_, &dialogs_}, this);
    connect(PushButton7, &QPushButton::clicked, highlightRun_, &highlight::HighlightRun::PushButton7_Click);
}

// The optional skin: when x/o.cjs exists beside the program, the window and
// its option buttons, check boxes, frames and labels take the button colour,
// and the file's style sheet is applied to the window.
void Form1::ApplySkin() {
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
void Form1::Text1_Change() {
    try {
        WriteSetting(u"Text1"_s, Text1->text());
        outputFolderStoreFailing_ = false;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const bool reportedBefore = std::exchange(outputFolderStoreFailing_, true);
        if (settingOutputFolderText_)
            outputFolderStoreFailure_ = failure;
        else if (!reportedBefore)
            ErrorTrap(dialogs_, {u"Form1"_s, u"Text1_Change"_s}).step(0, [&] {
                std::rethrow_exception(failure);
            });
    }
}

// Sets Text1's text; a failure of the change handler to store it is raised
// here, so that the calling step reports it.
void Form1::setOutputFolderText(const QString& text) {
    settingOutputFolderText_ = true;
    outputFolderStoreFailure_ = nullptr;
    Text1->setText(text);
    settingOutputFolderText_ = false;
    if (outputFolderStoreFailure_)
        std::rethrow_exception(std::exchange(outputFolderStoreFailure_, nullptr));
}

// The list's entries are removed after this window's own part is gone, while
// its children are destroyed: the count must not be updated then.
Form1::~Form1() {
    ListView1->model()->disconnect(this);
}

// The header names how many files are listed.
void Form1::showListCount() {
    const QString caption = u"Excel File(s)"_s;
    auto update = [this, caption] {
        const int count = ListView1->topLevelItemCount();
        ListView1->headerItem()->setText(
            0, count == 0 ? caption : u"%1: %2"_s.arg(caption, QLocale(QLocale::English).toString(count)));
    };
    QAbstractItemModel* entries = ListView1->model();
    connect(entries, &QAbstractItemModel::rowsInserted, this, update);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, update);
    connect(entries, &QAbstractItemModel::modelReset, this, update);
    update();
}

// The window opens at its design size, centred, but never larger than the
// screen's available area: on a small screen (or at a large scale) it gives
// up the list's height first, so that every control stays in view.
void Form1::showCentred() {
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

QSize Form1::designSize() {
    return {TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips)};
}

int Form1::spareBelowDesign() {
    const int startBottom = TwipsToPixels(kStartButtonBottomTwips);
    return std::max(0, designSize().height() - startBottom - kMarginPixels);
}

void Form1::fitInto(const QSize& room) {
    const QSize design = designSize();
    const int listShrink = std::max(0, TwipsToPixels(kListHeightTwips) - kSmallestListPixels);
    const int smallest = design.height() - spareBelowDesign() - listShrink;
    const QSize fitting(std::min(design.width(), room.width()),
                        std::clamp(room.height(), std::min(smallest, design.height()), design.height()));
    setMinimumSize(fitting);
    resize(fitting);
}

} // namespace tallowin
