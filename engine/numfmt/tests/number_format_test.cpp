#include "engine/numfmt/number_format.h"

#include <gtest/gtest.h>
#include <sstream>

namespace tallowin::numfmt {
namespace {

struct Case {
    double value;
    const char* code;
    bool date1904;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << "value " << c.value << " code \"" << c.code << "\"" << (c.date1904 ? " (1904)" : "")
              << " expected \"" << c.expected << "\"";
}

class Rendering : public ::testing::TestWithParam<Case> {};

TEST_P(Rendering, ShowsWhatExcelShows) {
    const Case& c = GetParam();
    EXPECT_EQ(NumberFormat::parse(c.code).format(c.value, c.date1904), c.expected) << c;
}

INSTANTIATE_TEST_SUITE_P(General, Rendering,
                         ::testing::Values(Case{0, "General", false, "0"},
                                           Case{1234567890123, "General", false, "1.23457E+12"},
                                           Case{0.000012345, "General", false, "1.2345E-05"},
                                           Case{123456789012, "General", false, "1.23457E+11"},
                                           Case{12345678901, "General", false, "12345678901"},
                                           Case{0.1 + 0.2, "General", false, "0.3"},
                                           Case{-1.5, "General", false, "-1.5"}));

INSTANTIATE_TEST_SUITE_P(Numbers, Rendering,
                         ::testing::Values(Case{1234, "#,##0.00", false, "1,234.00"},
                                           Case{0.1, "0%", false, "10%"}, Case{2.675, "0.00", false, "2.68"},
                                           Case{1.005, "0.00", false, "1.01"}, Case{0.5, "0", false, "1"},
                                           Case{-0.5, "0", false, "-1"}));

INSTANTIATE_TEST_SUITE_P(Dates, Rendering,
                         ::testing::Values(Case{45000, "m/d/yyyy", false, "3/15/2023"},
                                           Case{60, "m/d/yyyy", false, "2/29/1900"},
                                           Case{0, "m/d/yyyy", false, "1/0/1900"}));

} // namespace
} // namespace tallowin::numfmt
