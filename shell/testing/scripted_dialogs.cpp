/*
 * Records each dialog twice: its kind in the shared shown_ list, for the order, and its request in
 * a list of its kind, for the content. Each hook then takes the next queued answer of its kind or
 * falls back. The queues are separate, so answers of different kinds never need interleaving.
 */
#include "shell/testing/scripted_dialogs.h"

namespace tallowin {

namespace {
// Answers are consumed front first, each only once; an empty queue gives the fallback and changes
// nothing.
template <typename Answer> Answer takeOr(std::deque<Answer>& queue, Answer fallback) {
    if (queue.empty())
        return fallback;
    Answer answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}
} // namespace

QStringList ScriptedDialogs::messageTexts() const {
    QStringList texts;
    for (const MessageRequest& request : messages_)
        texts.append(request.text);
    return texts;
}

MessageAnswer ScriptedDialogs::showMessage(const MessageRequest& request) {
    shown_.push_back(Kind::Message);
    // The recorded title is already filled in, since message applies the default before calling
    // this hook.
    messages_.push_back(request);
    // The fallback is the request's default answer, so an unscripted askYesNo gets Yes.
    return takeOr(messageAnswers_, request.defaultAnswer);
}

QString ScriptedDialogs::showInput(const InputRequest& request) {
    shown_.push_back(Kind::Input);
    inputs_.push_back(request);
    return takeOr(inputAnswers_, QString());
}

OpenFilesAnswer ScriptedDialogs::showOpenFiles(const OpenFilesRequest& request) {
    shown_.push_back(Kind::OpenFiles);
    fileDialogs_.push_back(request);
    // A default OpenFilesAnswer has no paths and no overflow, the same as a cancel.
    return takeOr(openFilesAnswers_, OpenFilesAnswer());
}

QString ScriptedDialogs::showFolderPicker(const FolderRequest& request) {
    shown_.push_back(Kind::FolderPicker);
    folderPickers_.push_back(request);
    return takeOr(folderAnswers_, QString());
}

void ScriptedDialogs::showFolder(const QString& path) {
    shown_.push_back(Kind::OpenFolder);
    // Nothing is answered; the path is only recorded.
    openedFolders_.append(path);
}

} // namespace tallowin
