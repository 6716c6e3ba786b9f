#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// File names on this platform are bytes, most often UTF-8 but not always (a
// folder unpacked from an old archive keeps its names in a legacy code page).
// In a path's text each byte that is not part of valid UTF-8 is kept as one
// unpaired surrogate, U+DC80 to U+DCFF, which no valid UTF-8 decodes to, so
// the text gives its bytes back exactly. Qt's own conversions replace such
// bytes by U+FFFD and lose the name; paths go to the system through these.
namespace tallowin {

// The text of a name or path as the system gives it.
QString FileNameFromBytes(QByteArrayView bytes);

// The bytes the text of a name or path stands for.
QByteArray FileNameBytes(const QString& name);

// The text to show the user: each byte kept as a surrogate reads as U+FFFD.
QString ShownFileName(const QString& name);

} // namespace tallowin
