#include "batch/dump_text.h"
#include "engine/numfmt/number_format.h"

#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "usage: tallowin-batch --dump-text FILE...\n"
    "       tallowin-batch --format < LINES\n"
    "\n"
    "--dump-text  print every cell with a displayed text as a TSV line:\n"
    "             file, sheet index, sheet name, row, column, text\n"
    "--format     read lines \"value<TAB>format code<TAB>date1904\" and print\n"
    "             the displayed text of each\n";

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--dump-text" && argc > 2)
        return tallowin::batch::dumpText({argv + 2, argv + argc}, std::cout, std::cerr);
    if (command == "--format" && argc == 2)
        return tallowin::numfmt::runFormatFilter(std::cin, std::cout, std::cerr);
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << kUsage;
    return 2;
}
