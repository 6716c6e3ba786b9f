// Development probe: runs the --format filter over standard input, or with --builtin prints
// the built-in format code of every id from 0 to 163 (escaped, one per line).

#include "engine/numfmt/number_format.h"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    using namespace tallowin::numfmt;
    if (argc > 1 && std::string_view(argv[1]) == "--builtin") {
        for (int id = 0; id <= 163; ++id) {
            std::cout << escapeField(builtinFormatCode(id)) << '\n';
        }
        return 0;
    }
    return runFormatFilter(std::cin, std::cout, std::cerr);
}
