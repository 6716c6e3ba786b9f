#include "shell/app_title.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

// A text of the given length with blanks at the given 1-based positions.
QString titleWithBlanks(int length, std::initializer_list<int> blanks) {
    QString title(length, u'x');
    for (const int position : blanks)
        title[position - 1] = u' ';
    return title;
}

TEST(SetApplicationTitle, CutsBackToTheLastBlankUntilShortEnough) {
    const std::pair<QString, QString> cases[] = {
        // 50 characters, blanks at 38 and 45: cut to 44, then to 37.
        {titleWithBlanks(50, {38, 45}), QString(37, u'x')},
        {titleWithBlanks(50, {10, 38, 45}), titleWithBlanks(37, {10})},
        {u"Short Title"_s, u"Short"_s}, // short titles still lose their last word
        {u" Tallowin"_s, QString()},
        {u"Tallowin"_s, u"Tallowin"_s}, // no blank: unchanged
        {QString(60, u'x'), QString(60, u'x')},
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(ShortenedTitle(title), expected) << title.toStdString();

    SetApplicationTitle();
    EXPECT_EQ(ApplicationTitle(), u"Tallowin"_s);
}

} // namespace
} // namespace tallowin
