/*
 * Checks ShiftEncipher and ShiftDecipher. Any text, whether non-ASCII or empty, must survive a
 * round trip. Each UTF-8 byte is shifted by the repeating key, with a wrap of 255. An empty key,
 * or a character above 255 in enciphered text, raises InvalidArgument.
 */
#include "core/app_error.h"
#include "shell/cipher.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

TEST(Cipher, RoundTripsAnyText) {
    struct Case {
        QString text;
        QString key;
    };
    const Case cases[] = {
        {u"/home/ann/Samples/A.xlsx|/home/ann/Samples/B.xlsx"_s, u"quibbler"_s},
        {u"/home/jürgen/Äpfel – 5 €.xlsx"_s, u"quibbler"_s}, // non-ASCII text: several bytes a character
        {u"\u00ff\u00fe~}"_s, u"q"_s},                       // sums far above 255
        {u"ab"_s, u"a much longer key than the text"_s},
        {u"key with ünïcode"_s, u"ß€"_s},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        const QString enciphered = ShiftEncipher(c.text, c.key);
        EXPECT_EQ(ShiftDecipher(enciphered, c.key), c.text) << c.text.toStdString();
        // There is one output character per UTF-8 byte of the input, so "é" (two bytes) gives two
        // characters, and each lies in 1 to 255.
        EXPECT_EQ(enciphered.size(), c.text.toUtf8().size());
        for (const QChar code : enciphered) {
            EXPECT_GE(code.unicode(), 1);
            EXPECT_LE(code.unicode(), 255);
        }
    }
}

TEST(Cipher, ShiftsEachByteByTheCyclicKeyAndWrapsBy255) {
    // 'a' (97) + 'q' (113) = 210; 'b' + 'u' (117) = 215; 'c' (99) + 'q' again = 212.
    EXPECT_EQ(ShiftEncipher(u"abc"_s, u"qu"_s), QString::fromLatin1("\xD2\xD7\xD4"));
    // "é" is the bytes C3 A9: 195 + 113 = 308 -> 53 ('5'); 169 + 117 = 286 -> 31.
    // The wrap subtracts 255, not 256, so no result byte is ever 0.
    EXPECT_EQ(ShiftEncipher(u"é"_s, u"qu"_s), QString::fromLatin1("5\x1F"));
    EXPECT_EQ(ShiftDecipher(QString::fromLatin1("5\x1F"), u"qu"_s), u"é"_s);
}

TEST(Cipher, RefusesAnEmptyKeyAndCharactersNoEncipheredTextHolds) {
    // Runs call and yields the number of the AppError it throws, or 0 when it throws none, which
    // makes the comparison fail.
    const auto errorNumber = [](auto call) {
        try {
            call();
        } catch (const AppError& error) {
            return error.number();
        }
        return 0;
    };
    EXPECT_EQ(errorNumber([] { ShiftEncipher(u"a"_s, QString()); }), ErrorNumber::InvalidArgument);
    EXPECT_EQ(errorNumber([] { ShiftDecipher(u"a"_s, QString()); }), ErrorNumber::InvalidArgument);
    // '€' is U+20AC, above 255, so no enciphering can have produced it.
    EXPECT_EQ(errorNumber([] { ShiftDecipher(u"€"_s, u"quibbler"_s); }), ErrorNumber::InvalidArgument);
    // An empty text with an empty key is not refused.
    EXPECT_EQ(ShiftEncipher(QString(), QString()), QString());
}

} // namespace
} // namespace tallowin
