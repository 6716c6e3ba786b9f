/*
 * Keeps the application title in a file-local string that starts as the full product title.
 * SetApplicationTitle replaces it with the shortened form, and ApplicationTitle returns whichever
 * is current.
 */
#include "shell/app_title.h"

namespace tallowin {

namespace {
constexpr qsizetype kLongestTitle = 40;
QString applicationTitle = kProductTitle;
} // namespace

QString ShortenedTitle(const QString& title) {
    QString shortened = title;
    if (!shortened.contains(QLatin1Char(' ')))
        return shortened;
    // The loop cuts before it tests, so a title with a blank always loses its last word. For
    // example, "Alpha Beta" (10 characters) becomes "Alpha", and the loop stops because 5 is not
    // above 40.
    do {
        shortened.truncate(shortened.lastIndexOf(QLatin1Char(' ')));
    } while (shortened.size() > kLongestTitle && shortened.contains(QLatin1Char(' ')));
    return shortened;
}

void SetApplicationTitle() {
    applicationTitle = ShortenedTitle(kProductTitle);
}

QString ApplicationTitle() {
    return applicationTitle;
}

} // namespace tallowin
