#pragma once

#include "shell/dialogs.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QFileDialog;
class QMessageBox;

namespace tallowin {

// The program's dialogs as Qt shows them, modal to an owner window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

protected:
    MessageAnswer showMessage(const MessageRequest& request) override;
    QString showInput(const InputRequest& request) override;
    OpenFilesAnswer showOpenFiles(const OpenFilesRequest& request) override;
    QString showFolderPicker(const FolderRequest& request) override;
    void showFolder(const QString& path) override;

private:
    QPointer<QWidget> owner_;
};

// The message box QtDialogs shows for a request, ready to run.
std::unique_ptr<QMessageBox> BuildMessageBox(const MessageRequest& request, QWidget* owner);

// The text with CR LF and lone CRs turned into line feeds.
QString DisplayText(QString text);

// The open-file dialog QtDialogs shows for a request, ready to run: several
// existing files may be chosen, and the filter shows its text as given while
// its patterns match names in either letter case.
std::unique_ptr<QFileDialog> BuildOpenFilesDialog(const OpenFilesRequest& request, QWidget* owner);

// Whether the chosen paths fit a file-name buffer of bufferChars characters,
// as OpenFilesRequest describes it.
bool SelectionFitsBuffer(const QStringList& paths, qsizetype bufferChars);

// The path a folder dialog returns: clean, without a trailing separator except
// for the root.
QString ChosenFolderPath(const QString& selected);

} // namespace tallowin
