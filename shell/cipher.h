#pragma once

#include <QString>

// A keyed character-shift cipher for one stored setting. It works on the UTF-8
// bytes of the text: every byte is shifted by the byte of the key at the same
// position (the key repeats), within the range 1 to 255. The enciphered bytes
// are kept as the characters U+0001 to U+00FF, so any text round-trips.
namespace tallowin {

// Each byte c becomes c + k, less 255 when the sum exceeds 255. Throws AppError
// (invalid argument) when the key is empty and the text is not. Yields to the
// window's events once per byte.
QString ShiftEncipher(const QString& text, const QString& key);

// Each code c becomes c - k, plus 255 when the difference is below 1; the bytes
// are read back as UTF-8. Throws AppError (invalid argument) when the key is
// empty and the text is not, or when the text holds a character above U+00FF,
// which no enciphered text does.
QString ShiftDecipher(const QString& text, const QString& key);

} // namespace tallowin
