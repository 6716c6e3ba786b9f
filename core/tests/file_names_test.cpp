#include "core/file_names.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

// Names as the file system may give them: their text gives the same bytes
// back, and shows one replacement character for each byte that is not part
// of valid UTF-8.
TEST(FileNames, EveryNameRoundTripsAndShowsReplacementsForBytesThatAreNotUtf8) {
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"Book1.xlsx", QStringLiteral("Book1.xlsx")},
        {"\xce\x94\xce\xb5 \xe2\x82\xac.xlsx", QStringLiteral("Δε €.xlsx")},
        // U+10080: its low surrogate is in the range kept bytes use.
        {"\xf0\x90\x82\x80", QString::fromUtf8("\xf0\x90\x82\x80")},
        {"a\xff\xfe"
         "b.xlsx",
         QStringLiteral("a\uFFFD\uFFFDb.xlsx")},
        {"caf\xe9.xls", QStringLiteral("caf\uFFFD.xls")}, // Latin-1
        {"overlong \xc0\xaf", QStringLiteral("overlong \uFFFD\uFFFD")},
        {"surrogate \xed\xb2\x80", QStringLiteral("surrogate \uFFFD\uFFFD\uFFFD")},
        {"past U+10FFFF \xf4\x90\x80\x80", QStringLiteral("past U+10FFFF \uFFFD\uFFFD\uFFFD\uFFFD")},
        {"cut \xe2\x82", QStringLiteral("cut \uFFFD\uFFFD")},
        {"", QString()},
    };
    for (const auto& c : cases) {
        const QString text = FileNameFromBytes(c.bytes);
        EXPECT_EQ(FileNameBytes(text), c.bytes) << c.bytes.toHex().constData();
        EXPECT_EQ(ShownFileName(text), c.shown) << c.bytes.toHex().constData();
    }
    // Text from anywhere else is its UTF-8.
    const QString typed = QStringLiteral("Δε/€ 😀.xlsx");
    EXPECT_EQ(FileNameBytes(typed), typed.toUtf8());
}

} // namespace
} // namespace tallowin
