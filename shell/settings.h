#pragma once

#include <QString>

// The per-user settings store: text values under application "Quorvant",
// section "Tallowin". Kept as the INI file Quorvant.ini in the user's config
// folder. Every write reaches the disk at once, since the program may end at
// any moment and never saves on the way out.
namespace tallowin {

// The key's text, also when that text is empty; the default when the key was
// never written. Throws AppError when the store cannot be read.
QString ReadSetting(const QString& key, const QString& defaultValue = {});

// Creates or replaces the key's text and writes the store to disk. Throws
// AppError when the store cannot be written.
void WriteSetting(const QString& key, const QString& value);

// Where the store lives.
QString SettingsFilePath();

} // namespace tallowin
