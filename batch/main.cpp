/*
 * Entry point of the batch program. The first argument chooses the mode: dump text, format filter,
 * help or version. Anything else is a highlighting run that receives every argument after the
 * program name. Allocator settings are applied before anything else. Only a highlighting run
 * installs the handlers that set the atomic interrupt flag, which the highlighting code polls. A
 * mode given with the wrong number of arguments prints the usage and returns the bad-usage status.
 */
#include "batch/dump_text.h"
#include "batch/highlight_arguments.h"
#include "batch/highlight_command.h"
#include "core/version.h"
#include "engine/numfmt/number_format.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <malloc.h>
#include <string_view>
#include <unistd.h>

namespace {

// Printed on standard output for --help, and on the error stream for usage errors.
constexpr std::string_view kUsage =
    "usage: tallowin-batch (--match TEXT | --contains TEXT | --length N | --position N --chars TEXT)\n"
    "                      [--scope rows|columns|cells] (--output DIR [--replace-sources] | --dry-run)\n"
    "                      [--jobs N] [--extension EXT] [--recalculate auto|never|always]\n"
    "                      [--recalc-timeout SECONDS] FILE|FOLDER...\n"
    "       tallowin-batch --dump-text [--jobs N] [--recalculate auto|never|always]\n"
    "                      [--recalc-timeout SECONDS] FILE...\n"
    "       tallowin-batch --format < LINES\n"
    "       tallowin-batch --help | --version\n"
    "\n"
    "Colours yellow the cells (or their rows or columns) whose displayed text meets\n"
    "the condition, and saves each workbook under its own name into DIR.\n"
    "\n"
    "--match TEXT     the text equals TEXT, letter case ignored (TEXT is trimmed)\n"
    "--contains TEXT  the text contains TEXT, letter case ignored (TEXT is trimmed)\n"
    "--length N       the text has N characters (N at least 1)\n"
    "--position N --chars TEXT\n"
    "                 TEXT, exactly as given, stands in the text from character N on\n"
    "--scope          what to colour: rows (default), columns or cells\n"
    "--output DIR     an existing folder; a file of the same name there is replaced,\n"
    "                 but a listed file only with --replace-sources\n"
    "--replace-sources  let outputs replace listed files that are in DIR\n"
    "--jobs N         files worked on at once (default: the number of cores)\n"
    "--dry-run        list the matches (file, sheet, cell, text) and write nothing;\n"
    "                 --output is then not needed\n"
    "--extension EXT  a FOLDER adds the files of its tree whose extension matches\n"
    "                 EXT, wildcards allowed, several separated by ';'\n"
    "                 (default: xl*;ods;ots)\n"
    "--recalculate    which formula cells show results LibreOffice computes:\n"
    "                 auto (default) those whose stored result the spreadsheet\n"
    "                 application would not show (none stored, a recalculation\n"
    "                 asked on opening, volatile functions), always every one,\n"
    "                 never none; needs libreoffice-calc-nogui and python3-uno\n"
    "--recalc-timeout SECONDS\n"
    "                 LibreOffice's time for one file (default 120)\n"
    "Exit status: 0 every file done, 1 a file failed, 2 bad usage, 130 interrupted.\n"
    "\n"
    "--dump-text  print every cell with a displayed text as a TSV line:\n"
    "             file, sheet index, sheet name, row, column, text; in the order\n"
    "             of the files given, with --jobs as above\n"
    "--format     read lines \"value<TAB>format code<TAB>date1904\" and print\n"
    "             the displayed text of each\n"
    "--help       print this text\n"
    "--version    print the version\n";

// Written by the signal handlers and read by the workers. A lock-free atomic is one of the few
// things a handler may write.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Ctrl+C and termination let saves in progress remove their temporary files.
void installInterruptHandlers() {
    struct sigaction action = {};
    // A lambda without captures converts to a plain function pointer, which is the form sa_handler
    // needs. The handler only sets the flag; the run notices it and stops by itself.
    action.sa_handler = [](int) { interrupted = true; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Reading allocates and frees buffers the size of a part, a sheet's cells and
// their texts for every sheet of every file. With glibc's defaults each such
// buffer is mapped and unmapped, or the heap trimmed under it, and its pages
// are faulted in anew every time: about 1.5 times the CPU time for a batch of
// workbooks. Buffers up to 32 MB come from the heap, and up to 64 MB freed at
// its top stay for the next file.
void keepFreedBuffers() {
    // 32 << 20 and 64 << 20 are 32 MiB and 64 MiB. In glibc, setting M_MMAP_THRESHOLD explicitly
    // also turns off its dynamic adjustment of that threshold.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// argv[1] is "--dump-text", and options are read in option-value pairs from index 2 while a value
// follows. "--" is skipped and ends the options. The first word that is neither --jobs nor a
// formula option starts the file list.
int dumpTextCommand(int argc, char** argv) {
    int jobs = 0;
    auto formulas = tallowin::recalc::RecalcMode::Auto;
    int seconds = tallowin::recalc::kDefaultFormulaSeconds;
    int first = 2;
    for (; first + 1 < argc; first += 2) {
        const std::string_view option = argv[first];
        std::string problem;
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "--jobs") {
            if (!tallowin::batch::ParseJobs(argv[first + 1], jobs))
                problem = "--jobs must be a whole number of at least 1";
        } else if (!tallowin::batch::ParseFormulaOption(option, argv[first + 1], formulas, seconds,
                                                        problem)) {
            break;
        }
        if (!problem.empty()) {
            std::cerr << "tallowin-batch: " << problem << '\n' << kUsage;
            return tallowin::batch::kBadUsage;
        }
    }
    // An option given last, without its value, is not a file name.
    const auto takesValue = [](std::string_view option) {
        return option == "--jobs" || option == "--recalculate" || option == "--recalc-timeout";
    };
    // For example, "--dump-text --jobs 2 --jobs" leaves first at 4 on a lone "--jobs", which is
    // reported as a usage error rather than read as a file.
    if (first >= argc || (first + 1 == argc && takesValue(argv[first]))) {
        std::cerr << kUsage;
        return tallowin::batch::kBadUsage;
    }
    return tallowin::batch::dumpText({argv + first, argv + argc}, jobs, std::cout, std::cerr, formulas,
                                     seconds);
}

} // namespace

int main(int argc, char** argv) {
    // Called first, so that every later allocation uses these settings.
    keepFreedBuffers();
    // Stops syncing the C++ streams with C stdio, which makes them cheaper. Output must then not
    // be mixed with C stdio calls.
    std::ios::sync_with_stdio(false);
    const std::string_view command = argc > 1 ? argv[1] : "";
    // --dump-text needs at least one more argument, while --format and --version take none. --help
    // accepts any trailing arguments.
    if (command == "--dump-text" && argc > 2)
        return dumpTextCommand(argc, argv);
    if (command == "--format" && argc == 2)
        return tallowin::numfmt::runFormatFilter(std::cin, std::cout, std::cerr);
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "--version" && argc == 2) {
        std::cout << "tallowin-batch " << tallowin::ProgramVersion() << '\n';
        return 0;
    }
    // A mode given without what it needs is a usage error, not a highlighting run.
    if (argc < 2 || command == "--dump-text" || command == "--format" || command == "--version") {
        std::cerr << kUsage;
        return tallowin::batch::kBadUsage;
    }
    // Installed only here, so --dump-text and --format keep the default signal behaviour.
    installInterruptHandlers();
    // The progress bar is drawn only when the error stream is a terminal; otherwise each file gets
    // its own line.
    const tallowin::batch::CommandStreams streams{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
    return tallowin::batch::RunHighlightCommand({argv + 1, argv + argc}, streams, &interrupted);
}
