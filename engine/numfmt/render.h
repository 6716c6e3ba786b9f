#pragma once

// The renderers behind NumberFormat::format, each appending to the output text.

#include <string>

namespace tallowin::numfmt {

struct Section;

// General: at most 11 characters, the minus sign not counted.
void appendGeneral(std::string& out, double value);

enum class MinusSign { None, Always, UnlessZero };

// A number section showing `magnitude`, with a minus sign in front as `minus` asks
// (UnlessZero: not when the number shows as zero).
void appendNumber(std::string& out, const Section& section, double magnitude, MinusSign minus);

// A date or time section. Returns false when Excel shows the value as "#######"
// (a negative serial, or one past 12/31/9999).
bool appendDateTime(std::string& out, const Section& section, double serial, bool date1904);

} // namespace tallowin::numfmt
