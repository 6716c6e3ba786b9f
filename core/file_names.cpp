/*
 * Turns a file name's raw bytes into text and back without loss: FileNameFromBytes decodes valid
 * UTF-8 runs and stores each other byte as U+DC00 plus its value, FileNameBytes finds those lone
 * surrogates and writes the original bytes back, and ShownFileName masks them for display.
 */
#include "core/file_names.h"

namespace tallowin {

namespace {

// Only bytes 0x80 to 0xFF can be kept this way, because every byte below 0x80 is a valid sequence
// on its own.
constexpr char16_t kFirstKeptByte = 0xDC80;
constexpr char16_t kLastKeptByte = 0xDCFF;

// The length of the valid UTF-8 sequence at the start of `bytes`; 0 when
// it starts with a byte that begins none (overlong forms, surrogates and
// code points past U+10FFFF are not valid).
qsizetype validSequenceLength(QByteArrayView bytes) {
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be at least A0 (anything lower is overlong), and after ED
        // at most 9F (anything higher is a surrogate), so ED A0 80 gives 0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes also gives 0, so its lead byte is kept on its
    // own.
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype at = 2; at < length; ++at) {
        if (byte(at) < 0x80 || byte(at) > 0xBF)
            return 0;
    }
    return length;
}

bool isKeptByte(QStringView text, qsizetype at) {
    const char16_t unit = text[at].unicode();
    // A low-surrogate unit that follows a high surrogate is half of a real pair, not a kept byte.
    return unit >= kFirstKeptByte && unit <= kLastKeptByte && (at == 0 || !text[at - 1].isHighSurrogate());
}

} // namespace

QString FileNameFromBytes(QByteArrayView bytes) {
    QString name;
    name.reserve(bytes.size());
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = validSequenceLength(bytes.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        // The valid run before the bad byte is decoded in one call, so "a\xFF" gives "a" and then
        // U+DCFF.
        name += QString::fromUtf8(bytes.sliced(runStart, at - runStart));
        name += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
        runStart = ++at;
    }
    name += QString::fromUtf8(bytes.sliced(runStart));
    return name;
}

QByteArray FileNameBytes(const QString& name) {
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (!isKeptByte(name, at))
            continue;
        bytes += QStringView(name).sliced(runStart, at - runStart).toUtf8();
        bytes += static_cast<char>(name[at].unicode() - 0xDC00);
        runStart = at + 1;
    }
    if (runStart == 0)
        return name.toUtf8();
    bytes += QStringView(name).sliced(runStart).toUtf8();
    return bytes;
}

QString ShownFileName(const QString& name) {
    QString shown = name;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        if (isKeptByte(name, at))
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace tallowin
