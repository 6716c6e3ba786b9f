#pragma once

#include <QString>
#include <QStringList>

// Every modal dialog of the program goes through Dialogs, so that tests can
// answer them without a person (ScriptedDialogs) while the window uses the Qt
// dialogs (QtDialogs).
namespace tallowin {

enum class MessageButtons { Ok, YesNo, OkCancel };
enum class MessageIcon { None, Exclamation };
enum class MessageAnswer { Ok, Yes, No, Cancel };

// In texts, CR LF and a lone CR are line breaks.
struct MessageRequest {
    QString text;
    QString title; // empty: the application title
    MessageButtons buttons = MessageButtons::Ok;
    MessageAnswer defaultAnswer = MessageAnswer::Ok;
    MessageIcon icon = MessageIcon::None;
    // A longer text the box offers to show, scrollable; empty for none.
    QString details;
    // The box waits for its answer without blocking the owner window, which
    // can then still be closed (ending the program) while the box shows.
    bool ownerStaysUsable = false;
};

struct InputRequest {
    QString prompt;
    QString title; // empty: the application title
    QString defaultText;
};

// An open-file dialog with multiple selection. The filter is in Qt's form,
// "Description (*.a *.b)", several separated by ";;" with the first one
// chosen; its patterns ignore letter case.
struct OpenFilesRequest {
    QString title;
    QString filter;
    // The selection must fit a buffer of this many characters: the folder and
    // every chosen name, each followed by a NUL, and one more NUL (one chosen
    // file: its full path and a NUL).
    qsizetype bufferChars = 30000;
};

struct OpenFilesAnswer {
    QStringList paths;     // full paths in the dialog's order; empty on cancel
    bool overflow = false; // the selection did not fit the buffer; paths is then empty
};

struct FolderRequest {
    QString title;
    QString startFolder; // selected when the dialog opens; ignored when empty or missing
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Fills in the application title when the request names none.
    MessageAnswer message(MessageRequest request);
    // OK only, no icon, the application title.
    void inform(const QString& text);
    // Yes and No, Yes the default, no icon, the application title; true on Yes.
    bool askYesNo(const QString& text);
    // The typed text; empty when cancelled.
    QString input(InputRequest request);
    OpenFilesAnswer openFiles(const OpenFilesRequest& request) { return showOpenFiles(request); }
    // The chosen folder without a trailing separator (except the root "/");
    // empty when cancelled.
    QString pickFolder(const FolderRequest& request) { return showFolderPicker(request); }
    // Shows the folder in the desktop's file manager; the outcome is not reported.
    void openFolder(const QString& path) { showFolder(path); }

protected:
    virtual MessageAnswer showMessage(const MessageRequest& request) = 0;
    virtual QString showInput(const InputRequest& request) = 0;
    virtual OpenFilesAnswer showOpenFiles(const OpenFilesRequest& request) = 0;
    virtual QString showFolderPicker(const FolderRequest& request) = 0;
    virtual void showFolder(const QString& path) = 0;
};

} // namespace tallowin
