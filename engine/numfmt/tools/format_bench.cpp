// Throughput of NumberFormat::format per format kind, beside a floor: the cost of the
// shortest possible rendering (std::to_chars into a new std::string) of the same values.
//
//     tallowin_numfmt_bench [cells per format]

#include "engine/numfmt/number_format.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsPer(Clock::duration elapsed, size_t count) {
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

} // namespace

int main(int argc, char** argv) {
    using tallowin::numfmt::NumberFormat;
    const size_t cells = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    std::vector<double> values(cells);
    for (size_t i = 0; i < cells; ++i) {
        // Mixed magnitudes and signs, serials of recent dates among them.
        values[i] = (i % 7 == 0 ? -1.0 : 1.0) * (static_cast<double>(i % 100000) * 1.37 + 40000.25);
    }
    size_t sink = 0;
    const auto floorStart = Clock::now();
    for (const double v : values) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        sink += std::string(buffer, result.ptr).size();
    }
    const double floor = nanosecondsPer(Clock::now() - floorStart, cells);

    const char* codes[] = {"General",   "0",
                           "#,##0.00",  "0.00%",
                           "0.00E+00",  "# ?/?",
                           "m/d/yyyy",  "m/d/yyyy h:mm:ss",
                           "[h]:mm:ss", R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"};
    std::printf("%-62s %12s %12s\n", "format", "ns/cell", "floor ns");
    for (const char* code : codes) {
        const NumberFormat format = NumberFormat::parse(code);
        const auto start = Clock::now();
        for (const double v : values) {
            sink += format.format(v, false).size();
        }
        std::printf("%-62s %12.1f %12.1f\n", code, nanosecondsPer(Clock::now() - start, cells), floor);
    }
    std::printf("(%zu cells per format; checksum %zu)\n", cells, sink);
    return 0;
}
