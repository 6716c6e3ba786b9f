/*
 * Implements the keyed byte-shift cipher. Each direction turns its text into byte codes, checks
 * the key through keyBytes, and runs shiftCodes with opposite shift lambdas. Enciphering reads the
 * text's UTF-8 bytes and keeps each shifted byte as a Latin-1 character. Deciphering takes those
 * characters back as bytes and reads the result as UTF-8.
 */
#include "shell/cipher.h"

#include "core/app_error.h"
#include "shell/yield.h"

#include <QByteArray>

namespace tallowin {

namespace {

constexpr int kHighestCode = 255;

AppError invalidArgument() {
    return AppError(ErrorNumber::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
}

QByteArray keyBytes(const QString& key, qsizetype textLength) {
    if (key.isEmpty() && textLength > 0)
        throw invalidArgument();
    return key.toUtf8();
}

// Applies shift(code, keyCode) to every code, walking the key cyclically.
template <typename Shift> QByteArray shiftCodes(const QByteArray& codes, const QByteArray& key, Shift shift) {
    QByteArray result(codes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        YieldToEvents();
        const int code = static_cast<unsigned char>(codes[i]);
        // The modulo repeats the key: with a 3-byte key, the byte at index 4 uses key index 1.
        const int keyCode = static_cast<unsigned char>(key[i % key.size()]);
        result[i] = static_cast<char>(shift(code, keyCode));
    }
    return result;
}

} // namespace

QString ShiftEncipher(const QString& text, const QString& key) {
    const QByteArray bytes = text.toUtf8();
    const QByteArray keyCodes = keyBytes(key, bytes.size());
    return QString::fromLatin1(shiftCodes(bytes, keyCodes, [](int code, int keyCode) {
        const int sum = code + keyCode;
        // Wraps into 1 to 255, not 0 to 255: 200 + 100 = 300 becomes 45.
        return sum > kHighestCode ? sum - kHighestCode : sum;
    }));
}

QString ShiftDecipher(const QString& text, const QString& key) {
    // The key is checked against the character count, so an empty key with empty text passes here
    // as well.
    const QByteArray keyCodes = keyBytes(key, text.size());
    QByteArray codes;
    codes.reserve(text.size());
    for (const QChar character : text) {
        // Only codes up to U+00FF fit in one byte.
        if (character.unicode() > kHighestCode)
            throw invalidArgument();
        codes.append(static_cast<char>(character.unicode()));
    }
    return QString::fromUtf8(shiftCodes(codes, keyCodes, [](int code, int keyCode) {
        const int difference = code - keyCode;
        // Undoes the wrap: 45 - 100 = -55, and adding 255 gives 200 back.
        return difference < 1 ? difference + kHighestCode : difference;
    }));
}

} // namespace tallowin
