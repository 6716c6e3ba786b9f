#pragma once

#include "shell/dialogs.h"

#include <deque>
#include <vector>

namespace tallowin {

// Dialogs for tests: records every dialog shown, in order, and gives the
// answers queued beforehand. A dialog with no queued answer gets the answer of
// a user who just confirms or cancels: a message box its default button, an
// input box, file dialog or folder picker the cancel result.
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Message, Input, OpenFiles, FolderPicker, OpenFolder };

    void queueMessageAnswer(MessageAnswer answer) { messageAnswers_.push_back(answer); }
    void queueInputAnswer(const QString& answer) { inputAnswers_.push_back(answer); }
    void queueOpenFilesAnswer(const OpenFilesAnswer& answer) { openFilesAnswers_.push_back(answer); }
    void queueFolderAnswer(const QString& answer) { folderAnswers_.push_back(answer); }

    const std::vector<Kind>& shown() const { return shown_; }
    const std::vector<MessageRequest>& messages() const { return messages_; }
    const std::vector<InputRequest>& inputs() const { return inputs_; }
    const std::vector<OpenFilesRequest>& fileDialogs() const { return fileDialogs_; }
    const std::vector<FolderRequest>& folderPickers() const { return folderPickers_; }
    const QStringList& openedFolders() const { return openedFolders_; }
    // The texts of the message boxes shown, in order.
    QStringList messageTexts() const;

protected:
    MessageAnswer showMessage(const MessageRequest& request) override;
    QString showInput(const InputRequest& request) override;
    OpenFilesAnswer showOpenFiles(const OpenFilesRequest& request) override;
    QString showFolderPicker(const FolderRequest& request) override;
    void showFolder(const QString& path) override;

private:
    std::vector<Kind> shown_;
    std::vector<MessageRequest> messages_;
    std::vector<InputRequest> inputs_;
    std::vector<OpenFilesRequest> fileDialogs_;
    std::vector<FolderRequest> folderPickers_;
    QStringList openedFolders_;
    std::deque<MessageAnswer> messageAnswers_;
    std::deque<QString> inputAnswers_;
    std::deque<OpenFilesAnswer> openFilesAnswers_;
    std::deque<QString> folderAnswers_;
};

} // namespace tallowin
