#include "engine/numfmt/number_format.h"

#include <gtest/gtest.h>
#include <sstream>

namespace tallowin::numfmt {
namespace {

const std::string unshowable(255, '#');
const std::string manyPercentsFraction = "?/5" + std::string(160, '%');
const std::string manyPercentsZero = "0/5" + std::string(160, '%');

struct Case {
    double value;
    const char* code;
    const char* expected;
    bool date1904 = false;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << "value " << c.value << ", code \"" << c.code << "\"" << (c.date1904 ? " (1904)" : "")
              << ", expected \"" << c.expected << "\"";
}

class Rendering : public ::testing::TestWithParam<Case> {};

TEST_P(Rendering, ShowsWhatExcelShows) {
    const Case& c = GetParam();
    EXPECT_EQ(NumberFormat::parse(c.code).format(c.value, c.date1904), c.expected) << c;
}

INSTANTIATE_TEST_SUITE_P(
    General, Rendering,
    ::testing::Values(
        Case{0, "General", "0"}, Case{-1.5, "General", "-1.5"}, Case{0.1 + 0.2, "General", "0.3"},
        Case{12345678901, "General", "12345678901"}, Case{123456789012, "General", "1.23457E+11"},
        Case{1234567890123, "General", "1.23457E+12"}, Case{99999999999.6, "General", "1E+11"},
        Case{1.0 / 3, "General", "0.333333333"}, Case{-30595.946259985962, "General", "-30595.94626"},
        Case{2187499999.3499279, "General", "2187499999"},
        Case{6.6877856917807108E-4, "General", "0.000668779"}, Case{0.00001, "General", "0.00001"},
        Case{0.000012345, "General", "0.000012345"}, Case{0.0000123456, "General", "1.23456E-05"},
        Case{1e-9, "General", "0.000000001"}, Case{1e-10, "General", "1E-10"},
        Case{1.0000000000166668E-5, "General", "1E-05"},
        Case{4.0947118061319582E+231, "General", "4.0947E+231"}, Case{1.5e-300, "General", "1.5E-300"},
        Case{-4.0893554731909327E-9, "General", "-4.08936E-09"},
        // The keyword inside a section, in any case, with literals and colours.
        Case{5, "\"Total: \"General", "Total: 5"}, Case{-5, "General;(General)", "(5)"},
        Case{1.5, "[Blue]GENERAL", "1.5"}, Case{7, "", "7"}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, Rendering,
    ::testing::Values(
        Case{1234, "#,##0.00", "1,234.00"}, Case{1234567, "#,##0", "1,234,567"}, Case{0, "#,##0", "0"},
        Case{5, "0,000", "0,005"}, Case{12.3, "000.000", "012.300"}, Case{5, "00000", "00005"},
        Case{123456789, "000-00-0000", "123-45-6789"}, Case{1234.5, "0", "1235"},
        // Only 0 placeholders force a digit, wherever they stand among the #.
        Case{0, "#,###", ""}, Case{5, "0#", "05"}, Case{0.5, "\"$\"#,##0.00", "$0.50"},
        Case{-1234567.891, "#,##0.0 \"kg\"", "-1,234,567.9 kg"},
        // Excel rounds its 15-digit decimal form half away from zero.
        Case{2.675, "0.00", "2.68"}, Case{1.005, "0.00", "1.01"}, Case{0.5, "0", "1"}, Case{-0.5, "0", "-1"},
        Case{-0.4, "0", "0"}, Case{-0.004, "0.00", "0.00"}, Case{0.285, "0%", "29%"},
        // # shows no insignificant zeros, ? shows spaces for them.
        Case{0.5, "#.##", ".5"}, Case{0, "#.##", "."}, Case{1.5, "?.??", "1.5 "}, Case{12, "???", " 12"},
        Case{3.1, "#0.0#", "3.1"},
        // A # or ? decimal shows a digit only while the number has significant decimals left;
        // commas between decimals mean nothing.
        Case{1, "#.?00", "1. 00"}, Case{-10.29, "#.#0#0#0", "-10.2900"}, Case{0, "#.##0,00", ".000"},
        Case{1, "0,????", "0    1"}, Case{5, "0.", "5."}, Case{12.5, ".00", "12.50"},
        // Trailing commas scale by a thousand each.
        Case{1234567, "#,", "1235"}, Case{1500000, "0.0,,\"M\"", "1.5M"}, Case{1234567, "#,##0,", "1,235"},
        Case{0.1, "0%", "10%"}, Case{0.12345, "0.00%", "12.35%"}, Case{0.5, "0%%", "5000%%"},
        Case{1e6, "0.00E+00", "1.00E+06"}, Case{0.000123, "0.00E+00", "1.23E-04"},
        Case{0, "0.00E+00", "0.00E+00"}, Case{99999, "0.0E+0", "1.0E+5"}, Case{1.5, "0.00E-00", "1.50E00"},
        Case{-0.00015, "0.0E-0", "-1.5E-4"}, Case{12345, "##0.0E+0", "12.3E+3"},
        Case{1234567, "##0.0E+0", "1.2E+6"}, Case{0.0012345, "##0.0E+0", "1.2E-3"},
        Case{0.00012345, "##0.0E+0", "123.5E-6"}, Case{0.75, "# ?/?", " 3/4"}, Case{1.5, "# ?/?", "1 1/2"},
        Case{-1.5, "# ?/?", "-1 1/2"}, Case{0.333, "# ?/?", " 1/3"}, Case{5, "# ?/?", "5    "},
        Case{0, "# ?/?", "0    "}, Case{0.999, "# ?/?", "1    "}, Case{3.14159265, R"(# ??/??)", "3  1/7 "},
        Case{0.3, "# ?/?", " 2/7"}, Case{-12.34, R"(# ??/??)", "-12 17/50"}, Case{-1.2, R"(??/??)", "- 6/5 "},
        Case{2.25, "# ?? / ??", "2  1 / 4 "}, Case{1, "0 0/0", "1 0/1"}, Case{123, "# #/#", "123"},
        Case{0.5, R"(# ??/??)", "  1/2 "}, Case{1.5, "?/?", "3/2"}, Case{0.3, "# ?/8", " 2/8"},
        Case{1.25, "?/4", "5/4"}, Case{0.37, "# ?/100", " 37/100"}, Case{2.5, "0 ?/?", "2 1/2"},
        Case{1e20, "?/?", "100000000000000000000/1"}, Case{-0.001, "# ?/?", "-0    "},
        // 160 percent signs scale by a power of ten beyond the largest double.
        Case{0, manyPercentsFraction.c_str(), manyPercentsZero.c_str()}));

INSTANTIATE_TEST_SUITE_P(
    Sections, Rendering,
    ::testing::Values(Case{-5, "0;(0)", "(5)"}, Case{0, "0;-0;\"zero\"", "zero"},
                      Case{-5, "0;-0;\"zero\"", "-5"}, Case{5, "0;-0;\"zero\"", "5"},
                      Case{0, "0.0;(0.0)", "0.0"}, Case{5, ";;;", ""}, Case{-5, "0;", ""},
                      Case{-5, "\"x\"", "-x"}, Case{150, "[>=100]\"big\";[<0]\"neg\";\"small\"", "big"},
                      Case{-5, "[>=100]\"big\";[<0]\"neg\";\"small\"", "neg"},
                      Case{50, "[>=100]\"big\";[<0]\"neg\";\"small\"", "small"},
                      Case{5551234, "[<=9999999]###-####;(###) ###-####", "555-1234"},
                      Case{2125551234, "[<=9999999]###-####;(###) ###-####", "(212) 555-1234"},
                      Case{50, "[>100]0;[<-100]0", unshowable.c_str()},
                      Case{1500000, "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", "1.5M"},
                      Case{2500, "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", "2.5K"},
                      Case{-2500, "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", "-2500"}, Case{5, ";;;@", ""},
                      Case{0, "#,##0;-#,##0;-", "-"},
                      // Excel's minus sign: kept by a section that may show numbers >= 0 and by the third,
                      // dropped by one for negatives only; a value no condition of one section accepts
                      // shows as General.
                      Case{-5, "[<-4]\\A0", "A5"}, Case{-5, "[>-6]\\A0", "-A5"}, Case{-5, "[<-6]\\A0", "5"},
                      Case{-5, "[=-6]\\A0", "-5"}, Case{-2, "[>=-1]0;0", "2"}, Case{-2, "[>=1]0;0", "-2"},
                      Case{-6.3, "[>=0]\"A\"0;[<=0]\"B\"0;\"C\"0", "-B6"},
                      Case{-6.3, "[>=100]\"A\"0;[<=-100]\"B\"0;\"C\"0", "-C6"},
                      Case{-10, "\"A\"0;[<-5]\"B\"0;\"C\"0", "B10"},
                      // Only a format of one section drops the sign of a number shown as zero.
                      Case{-0.01, "0.0;@", "-0.0"}, Case{-0.01, "0.0", "0.0"}, Case{-1, "-0.0", "--1.0"},
                      // Built-in currency and accounting formats.
                      Case{1234.5, "$#,##0.00_);($#,##0.00)", "$1,234.50 "},
                      Case{-1234.5, "$#,##0.00_);($#,##0.00)", "($1,234.50)"},
                      Case{1234.5, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))",
                           " $1,234.50 "},
                      Case{-7, R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))", " (7)"},
                      Case{0, R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))", " -   "}));

INSTANTIATE_TEST_SUITE_P(Literals, Rendering,
                         ::testing::Values(Case{5, "\"abc\"0", "abc5"}, Case{5, "\\a0\\b", "a5b"},
                                           Case{5, "0_)", "5 "}, Case{5, "**0", "5"}, Case{5, "*-0", "5"},
                                           Case{5, "$-+/():!^&'~{}<>= 0", "$-+/():!^&'~{}<>= 5"},
                                           Case{1.5, "[Red]0.00", "1.50"}, Case{1.5, "[Blue]", "1.5"},
                                           Case{1.5, "[$-409]", ""}, Case{5, "[Color10]0", "5"},
                                           Case{1234.5, "[$€-407]#,##0.00", "€1,234.50"},
                                           Case{5, "[$USD] 0", "USD 5"}, Case{5, "[$-409]0", "5"},
                                           Case{5, "0 \"€\"", "5 €"}, Case{5, "\\€0_€", "€5 "}));

INSTANTIATE_TEST_SUITE_P(
    Dates, Rendering,
    ::testing::Values(
        Case{45000, "m/d/yyyy", "3/15/2023"}, Case{45000.75, "m/d/yyyy h:mm", "3/15/2023 18:00"},
        Case{45000, "dddd, mmmm d, yyyy", "Wednesday, March 15, 2023"},
        Case{45000, "ddd mmm mmmmm yy", "Wed Mar M 23"}, Case{45000, "d-mmm-yy", "15-Mar-23"},
        Case{45000, "dd/mm/yy", "15/03/23"}, Case{45000, "dd.mm.yyyy", "15.03.2023"},
        Case{45000, "yyy-e", "2023-2023"}, Case{45000, "[$-409]d\\-mmm\\-yy;@", "15-Mar-23"},
        Case{45000, "MM/DD/YYYY", "03/15/2023"},
        // The 1900 system repeats Lotus's 29 February 1900 and has a day zero.
        Case{0, "m/d/yyyy", "1/0/1900"}, Case{1, "m/d/yyyy dddd", "1/1/1900 Sunday"},
        Case{59, "m/d/yyyy", "2/28/1900"}, Case{60, "m/d/yyyy dddd", "2/29/1900 Wednesday"},
        Case{61, "m/d/yyyy dddd", "3/1/1900 Thursday"}, Case{2958465, "m/d/yyyy", "12/31/9999"},
        Case{2958466, "m/d/yyyy", unshowable.c_str()}, Case{-1, "m/d/yy", unshowable.c_str()},
        Case{0, "m/d/yyyy dddd", "1/1/1904 Friday", true}, Case{45000, "m/d/yyyy", "3/16/2027", true},
        Case{-1, "m/d/yyyy", "-1/2/1904", true},
        // Times: m is minutes after h or before s; rounding to the shown precision.
        Case{0.5, "h:mm AM/PM", "12:00 PM"}, Case{0, "h:mm AM/PM", "12:00 AM"},
        Case{0.75, "h:mm:ss A/P", "6:00:00 P"}, Case{0.75, "h:mm a/p", "6:00 p"},
        Case{0.75, "hh:mm am/pm", "06:00 PM"}, Case{0.3, "h \"h\" m \"min\"", "7 h 12 min"},
        Case{0.0520833, "m:ss", "15:00"}, Case{0.999999, "h:mm:ss", "0:00:00"},
        Case{1.999999, "m/d/yyyy h:mm:ss", "1/2/1900 0:00:00"}, Case{1.999999, "m/d/yyyy", "1/2/1900"},
        Case{2958465.99999421, "yyyy-mm-dd", "9999-12-31"},
        Case{2958465.99999422, "yyyy-mm-dd", unshowable.c_str()}, Case{0.999, "h:mm", "23:58"},
        Case{0.5 + 0.5 / 86400, "h:mm:ss.00", "12:00:00.50"}, Case{1.25 / 1440, "mm:ss.0", "01:15.0"},
        Case{1.25 / 1440, "mmss.0", "0115.0"}, Case{0.0001, "ss.000", "08.640"},
        Case{1.5, "[h]:mm:ss", "36:00:00"}, Case{0.0625, "[mm]:ss", "90:00"}, Case{0.5, "[s]", "43200"},
        Case{0.01, "[hh]:mm", "00:14"}, Case{-1.2, "[h]", "-28"}, Case{-1.2, "[s]", "-103680"},
        Case{-0.25, "h:mm", unshowable.c_str()},
        // System long date and time tags show the en-US forms.
        Case{45000.25, "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", "Wednesday, March 15, 2023"},
        Case{45000.25, "[$-F400]h:mm:ss\\ AM/PM", "6:00:00 AM"}));

TEST(BuiltinFormats, CodesByIdAndGapsWithoutCode) {
    EXPECT_EQ(builtinFormatCode(0), "General");
    EXPECT_EQ(builtinFormatCode(14), "m/d/yyyy");
    EXPECT_EQ(builtinFormatCode(22), "m/d/yyyy h:mm");
    EXPECT_EQ(builtinFormatCode(49), "@");
    for (const int id : {-1, 23, 36, 50, 164}) {
        EXPECT_EQ(builtinFormatCode(id), "") << id;
    }
    // Each built-in code renders: ids 5 to 8, 37 to 44 show negatives in brackets.
    const struct {
        int id;
        double value;
        const char* expected;
    } rendered[] = {{1, 1234.5, "1235"},      {2, 1234.5, "1234.50"},  {3, -1234.5, "-1,235"},
                    {5, -1234.5, "($1,235)"}, {6, 1234.5, "$1,235 "},  {8, -1.5, "($1.50)"},
                    {9, 0.5, "50%"},          {10, 0.5, "50.00%"},     {11, 1234.5, "1.23E+03"},
                    {12, 1.25, "1 1/4"},      {13, 1.25, "1  1/4 "},   {15, 45000, "15-Mar-23"},
                    {16, 45000, "15-Mar"},    {17, 45000, "Mar-23"},   {18, 0.75, "6:00 PM"},
                    {19, 0.75, "6:00:00 PM"}, {20, 0.75, "18:00"},     {21, 0.75, "18:00:00"},
                    {37, -1234, "(1,234)"},   {39, 1234, "1,234.00 "}, {41, 0, " - "},
                    {42, -5, " $(5)"},        {45, 0.0625, "30:00"},   {46, 1.5, "36:00:00"},
                    {47, 0.0625, "30:00.0"},  {48, 1234.5, "1.2E+3"},  {49, 7, "7"}};
    for (const auto& r : rendered) {
        EXPECT_EQ(NumberFormat::parse(builtinFormatCode(r.id)).format(r.value, false), r.expected)
            << "id " << r.id;
    }
}

TEST(TextValues, TextSectionOrUnchanged) {
    const struct {
        const char* code;
        const char* text;
        const char* expected;
    } cases[] = {
        {"0.00", "hello", "hello"},
        {"@", "abc", "abc"},
        {"0;0;0;\"text: \"@", "x", "text: x"},
        {"0;0;0;", "x", ""},
        {"\"<\"@\">\"", "a", "<a>"},
        {R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))", "abc", " abc "},
        {"[Yellow]@", "abc", "abc"},
        {"m/d/yyyy", "not a date", "not a date"},
        {"0;@", "abc", "abc"},
        {"0;0;0;General\"!\"", "abc", "abc!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberFormat::parse(c.code).formatText(c.text), c.expected) << "code " << c.code;
    }
}

TEST(NumberFormatKinds, DateTimeDetection) {
    EXPECT_TRUE(NumberFormat::parse("m/d/yyyy").isDateTime());
    EXPECT_TRUE(NumberFormat::parse("[h]:mm").isDateTime());
    EXPECT_TRUE(NumberFormat::parse("[$-F800]dddd").isDateTime());
    EXPECT_FALSE(NumberFormat::parse("0.00").isDateTime());
    EXPECT_FALSE(NumberFormat::parse("\"d\"0").isDateTime());
    EXPECT_FALSE(NumberFormat().isDateTime());
    // The text section does not make a format a number format for text.
    EXPECT_EQ(NumberFormat::parse("@").format(3e5, false), "300000");
}

TEST(MalformedCodes, NeverThrowAndStillRender) {
    // Unclosed quotes and brackets, stray escapes, more than four sections.
    EXPECT_EQ(NumberFormat::parse("\"abc").format(5, false), "abc");
    EXPECT_EQ(NumberFormat::parse("0[Red").format(5, false), "5[Red");
    EXPECT_EQ(NumberFormat::parse("0\\").format(5, false), "5");
    EXPECT_EQ(NumberFormat::parse("0;0;0;@;0").format(-5, false), "5");
    EXPECT_EQ(NumberFormat::parse("[<abc]0").format(5, false), "5");
}

TEST(FieldEscaping, RoundTripsTheFourSpecials) {
    const std::string raw = "a\tb\nc\rd\\e";
    EXPECT_EQ(escapeField(raw), "a\\tb\\nc\\rd\\\\e");
    EXPECT_EQ(unescapeField(escapeField(raw)), raw);
    // A sequence escapeField never writes stays as it is.
    EXPECT_EQ(unescapeField("a\\xb\\"), "a\\xb\\");
}

TEST(FormatFilter, RendersEachLine) {
    std::istringstream in("1234\t#,##0.00\t0\n"
                          "abc\t@\\t!\t0\n"
                          "45000\tm/d/yyyy\t1\n"
                          "a\\tb\t\"[\"@\"]\"\t0\n"
                          "-1e3\t0;\\\\(0\\\\)\t0\n"
                          "12\t\t0\n"
                          "0.5\t0%\t0\r\n");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runFormatFilter(in, out, err), 0);
    EXPECT_EQ(out.str(), "1,234.00\nabc\\t!\n3/16/2027\n[a\\tb]\n(1000)\n12\n50%\n");
    EXPECT_EQ(err.str(), "");
}

TEST(FormatFilter, StopsAtTheFirstMalformedLine) {
    const struct {
        const char* input;
        const char* printedBefore;
        const char* message;
    } cases[] = {
        {"1\t0\t0\n1\t0\n2\t0\t0\n", "1\n", "line 2:"},
        {"1\t0\t0\t0\n", "", "line 1:"},
        {"1\t0\t2\n", "", "line 1:"},
        {"1\t0\\x\t0\n", "", "line 1:"},
        {"\n", "", "line 1:"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_NE(runFormatFilter(in, out, err), 0) << c.input;
        EXPECT_EQ(out.str(), c.printedBefore) << c.input;
        EXPECT_EQ(err.str().rfind(c.message, 0), 0u) << err.str();
    }
}

} // namespace
} // namespace tallowin::numfmt
