#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tallowin::engine {

// Little-endian fields of the binary workbook formats (.xls records, .xlsb
// records); every target of the engine is little-endian as well.
inline std::uint16_t readU16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1])
                                                                             << 8);
}
inline std::uint32_t readU32(const char* p) {
    return readU16(p) | static_cast<std::uint32_t>(readU16(p + 2)) << 16;
}
inline double readDouble(const char* p) {
    double value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
inline void writeU16(char* p, std::uint16_t value) {
    p[0] = static_cast<char>(value & 0xFF);
    p[1] = static_cast<char>(value >> 8);
}
inline void writeU32(char* p, std::uint32_t value) {
    writeU16(p, static_cast<std::uint16_t>(value & 0xFFFF));
    writeU16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

// UTF-16 (little-endian code units) or Latin-1 characters appended as UTF-8.
void appendUtf16(std::string& out, std::uint32_t codeUnit, std::uint32_t& pendingHighSurrogate);

// The text of a cell error value (BErr): "#DIV/0!" for 0x07 ...
std::string_view errorText(std::uint32_t code);

// The number an RK value holds: a 30-bit integer or the high bits of a
// double, divided by 100 when its lowest bit says so.
double rkValue(std::uint32_t rk);

} // namespace tallowin::engine
