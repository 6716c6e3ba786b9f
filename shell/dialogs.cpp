/*
 * Routes every public Dialogs call to its virtual show hook. Message and input first fill an empty
 * title with the application title. inform and askYesNo build their requests and go through
 * message, so they get that default too.
 */
#include "shell/dialogs.h"

#include "shell/app_title.h"

namespace tallowin {

namespace {
void defaultToApplicationTitle(QString& title) {
    if (title.isEmpty())
        title = ApplicationTitle();
}
} // namespace

MessageAnswer Dialogs::message(MessageRequest request) {
    defaultToApplicationTitle(request.title);
    return showMessage(request);
}

void Dialogs::inform(const QString& text) {
    MessageRequest request;
    request.text = text;
    message(request);
}

bool Dialogs::askYesNo(const QString& text) {
    MessageRequest request;
    request.text = text;
    request.buttons = MessageButtons::YesNo;
    request.defaultAnswer = MessageAnswer::Yes;
    // Any answer other than Yes, including a scripted Cancel, counts as false.
    return message(request) == MessageAnswer::Yes;
}

QString Dialogs::input(InputRequest request) {
    defaultToApplicationTitle(request.title);
    return showInput(request);
}

} // namespace tallowin
