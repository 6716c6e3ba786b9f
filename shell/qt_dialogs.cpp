/*
 * Shows the program's dialogs with Qt widgets. The builders and helpers are free functions that
 * return a ready box or dialog, or a plain value, without running anything. The QtDialogs hooks
 * build, run, and convert results into the answer types of Dialogs. Each dialog is parented to the
 * owner, held through QPointer so it reads as null once destroyed.
 */
#include "shell/qt_dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

namespace tallowin {

using namespace Qt::StringLiterals;

std::unique_ptr<QMessageBox> BuildMessageBox(const MessageRequest& request, QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(request.title);
    box->setText(DisplayText(request.text));
    // Plain text keeps a message that looks like markup from being rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(request.icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (request.buttons == MessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any default other than No, including Ok or Cancel, selects Yes.
        box->setDefaultButton(request.defaultAnswer == MessageAnswer::No ? QMessageBox::No
                                                                         : QMessageBox::Yes);
    } else if (request.buttons == MessageButtons::OkCancel) {
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // Here any default other than Ok selects Cancel.
        box->setDefaultButton(request.defaultAnswer == MessageAnswer::Ok ? QMessageBox::Ok
                                                                         : QMessageBox::Cancel);
    } else {
        // An Ok-only box ignores defaultAnswer.
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    if (!request.details.isEmpty())
        box->setDetailedText(DisplayText(request.details));
    return box;
}

QString DisplayText(QString text) {
    // CR LF is replaced first; the reverse order would turn each CR LF into two line feeds.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

std::unique_ptr<QFileDialog> BuildOpenFilesDialog(const OpenFilesRequest& request, QWidget* owner) {
    auto dialog = std::make_unique<QFileDialog>(owner, request.title);
    // The desktop's own dialogs may match the filter's patterns by letter case
    // or show another text for it; Qt's dialog matches "*.xl*" with "BOOK.XLSX"
    // as long as the dialog's filter does not ask for case-sensitive names.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Clears only the case-sensitivity flag and keeps the dialog's other filter bits.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(request.filter);
    return dialog;
}

bool SelectionFitsBuffer(const QStringList& paths, qsizetype bufferChars) {
    if (paths.size() <= 1)
        return paths.isEmpty() || paths.front().size() + 1 <= bufferChars;
    // The first path's folder, its NUL and the closing NUL give the +2, and each name adds its
    // length plus one. For example, folder "/d" with "a.txt" and "b.txt" needs 2+2+6+6 = 16.
    qsizetype needed = QFileInfo(paths.front()).absolutePath().size() + 2;
    for (const QString& path : paths)
        needed += QFileInfo(path).fileName().size() + 1;
    return needed <= bufferChars;
}

QString ChosenFolderPath(const QString& selected) {
    // cleanPath drops a trailing separator and resolves "." and ".." parts, leaving "/" as it is;
    // an empty selection stays empty.
    return selected.isEmpty() ? QString() : QDir::cleanPath(selected);
}

MessageAnswer QtDialogs::showMessage(const MessageRequest& request) {
    const auto box = BuildMessageBox(request, owner_);
    int answer = 0;
    if (request.ownerStaysUsable) {
        // A modal box would keep the window manager's close of the owner
        // from arriving at all.
        box->setWindowModality(Qt::NonModal);
        // The local loop keeps this call blocking until the box finishes, while the owner still
        // gets its events.
        QEventLoop waiting;
        // The lambda captures answer and waiting by reference; both outlive the loop, which ends
        // as soon as the box finishes.
        QObject::connect(box.get(), &QMessageBox::finished, &waiting, [&](int result) {
            answer = result;
            waiting.quit();
        });
        box->show();
        // Takes the keyboard as a modal box would, for Enter and Escape.
        box->activateWindow();
        waiting.exec();
    } else {
        answer = box->exec();
    }
    switch (answer) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    // Ok, and any result that is not Yes, No or Cancel, map to Ok.
    default:
        return MessageAnswer::Ok;
    }
}

QString QtDialogs::showInput(const InputRequest& request) {
    QInputDialog dialog(owner_);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(DisplayText(request.prompt));
    dialog.setTextValue(request.defaultText);
    // A cancelled dialog and an accepted empty text both give an empty string.
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

OpenFilesAnswer QtDialogs::showOpenFiles(const OpenFilesRequest& request) {
    const auto dialog = BuildOpenFilesDialog(request, owner_);
    // On cancel, the default answer has no paths and no overflow.
    if (dialog->exec() != QDialog::Accepted)
        return {};
    const QStringList paths = dialog->selectedFiles();
    // A selection that does not fit is dropped whole and reported only through overflow.
    if (!SelectionFitsBuffer(paths, request.bufferChars))
        return {QStringList(), true};
    return {paths, false};
}

QString QtDialogs::showFolderPicker(const FolderRequest& request) {
    QFileDialog dialog(owner_, request.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QFileInfo start(request.startFolder);
    // An empty or missing start folder leaves the dialog where Qt opens it.
    if (!request.startFolder.isEmpty() && start.isDir()) {
        // Opening in the parent and selecting the folder itself shows the start folder
        // highlighted.
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.absoluteFilePath());
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // A folder typed into the name box is what the user chose, even when the
    // list still holds another selection (Qt would return that one).
    if (const auto* typed = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
        typed && !typed->text().isEmpty()) {
        // A relative typed name resolves against the folder on show; an absolute one stands as
        // typed.
        const QFileInfo folder(QDir(dialog.directory()).absoluteFilePath(typed->text()));
        // A typed name that is not an existing folder falls through to the dialog's own selection.
        if (folder.isDir())
            return ChosenFolderPath(folder.absoluteFilePath());
    }
    // Checked before front(), which needs a non-empty list.
    if (dialog.selectedFiles().isEmpty())
        return QString();
    return ChosenFolderPath(dialog.selectedFiles().front());
}

void QtDialogs::showFolder(const QString& path) {
    // A local-file URL lets the desktop choose the program that shows the folder.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace tallowin
