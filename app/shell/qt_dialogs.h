#pragma once

#include "app/shell/dialogs.h"

#include <QPointer>
#include <QWidget>
#include <memory>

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

// The filter with every letter of its patterns matched in either case:
// "Excel Files (*.xl*)" -> "Excel Files (*.[xX][lL]*)".
QString CaseInsensitiveFilter(const QString& filter);

// Whether the chosen paths fit a file-name buffer of bufferChars characters,
// as OpenFilesRequest describes it.
bool SelectionFitsBuffer(const QStringList& paths, qsizetype bufferChars);

// The path a folder dialog returns: clean, without a trailing separator except
// for the root.
QString ChosenFolderPath(const QString& selected);

} // namespace tallowin
