#pragma once

#include <QString>

namespace tallowin {

// The product's title: the main window's caption.
inline const QString kProductTitle = QStringLiteral("Tallowin");

// Cuts a title back to the characters before its last blank, and again while
// it is longer than 40 characters and still holds a blank. A title without a
// blank stays as it is; any other title loses at least its last word.
QString ShortenedTitle(const QString& title);

// Makes the shortened product title the application title.
void SetApplicationTitle();

// The caption of every message box and input box that names none of its own.
QString ApplicationTitle();

} // namespace tallowin
