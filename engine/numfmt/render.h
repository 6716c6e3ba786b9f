#pragma once

// The renderers behind NumberFormat::format, each appending to the output text.

#include <string>

namespace tallowin::numfmt {

struct Section;

// General: at most 11 characters, the minus sign not counted.
void appendGeneral(std::string& out, double value);

// A number section. `negative` asks for a minus sign in front, which a number that
// rounds to zero does not get (-0.4 with "0" shows "0").
void appendNumber(std::string& out, const Section& section, double magnitude, bool negative);

// A date or time section. Returns false when Excel shows the value as "#######"
// (a negative serial, or one past 12/31/9999).
bool appendDateTime(std::string& out, const Section& section, double serial, bool date1904);

} // namespace tallowin::numfmt
