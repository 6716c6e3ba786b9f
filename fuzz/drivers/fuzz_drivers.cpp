/*
 * Runs the engine on fuzz inputs and aborts, through fail or std::abort, when one of its promises
 * breaks, while inputs it refuses with engine::Error return quietly. Each public function turns
 * the input into something the engine takes: a workbook opened directly, or built as a zip or
 * compound file around the fuzzed parts; a zip package; an address list; a number format; or one
 * binary workbook part. Opened books go through fillSaveAndReread, which reads every cell text,
 * fills address lists from an AddressPicker seeded with hashOf(input), selects a sheet, saves to a
 * TemporaryFile and compares the texts read back. The same input always gives the same seed and
 * edits, so a kept input replays the same run.
 */
#include "fuzz/drivers/fuzz_drivers.h"

#include "engine/common/a1_address.h"
#include "engine/common/error.h"
#include "engine/numfmt/number_format.h"
#include "engine/open_book.h"
#include "engine/testing/zip_builder.h"
#include "engine/xls/compound_file.h"
#include "engine/xlsb/fill_sheet.h"
#include "engine/xlsb/fill_styles.h"
#include "engine/xlsb/read_cells.h"
#include "engine/xlsb/workbook_parts.h"
#include "engine/zip/package.h"
#include "engine/zip/package_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace tallowin::fuzzing {

using engine::Area;
using engine::kMaxColumn;
using engine::kMaxRow;

namespace {

// Reports on stderr and aborts so the fuzzer keeps the input as a crash; being noreturn, callers
// may fall through after it inside a catch.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

// FNV-1a: turns the whole input into the seed of the address choices, so
// that every change to a workbook also changes what is filled.
std::uint64_t hashOf(std::string_view input) {
    // The hash covers every byte, so the seed, and the streaming choice its parity makes in the
    // callers, are fixed for a given input.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char ch : input)
        hash = (hash ^ ch) * 1099511628211ull;
    return hash;
}

// Picks address lists from a seed (SplitMix64), favouring the first and
// last rows and columns of the sheet. Areas stay a few rows and columns
// wide: the filler creates a cell for every cell of a rectangle, as the
// highlighter's own lists (matched cells, rows and columns) never ask for a
// large one.
class AddressPicker {
public:
    explicit AddressPicker(std::uint64_t seed) : state_(seed) {}

    // SplitMix64 step: the state advances by the same constant on each call, so one seed always
    // yields the same sequence.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // A comma-separated list of one to four areas: cells, rectangles, whole
    // rows and whole columns, some with '$' markers or corners swapped.
    std::string list() {
        std::string text;
        // next() % 4 lies in 0..3, so a list has one to four areas.
        const int count = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += ',';
            text += area();
        }
        return text;
    }

private:
    struct Span {
        int first;
        int second; // before or after first, at most 3 away
    };
    Span span(int last) {
        const std::uint64_t choice = next();
        int first = 0;
        // choice % 5 picks the first index: 0 gives 1, 1 gives `last`, 2 to 4 give 1 to 40. For
        // choice = 1207: 1207 % 5 = 2, so first = 1 + 241 % 40 = 2; 1207 / 200 = 6, offset 6 - 3 =
        // 3, second = 5.
        switch (choice % 5) {
        case 0:
            first = 1;
            break;
        case 1:
            first = last;
            break;
        default:
            first = 1 + static_cast<int>(choice / 5 % 40);
        }
        const int offset = static_cast<int>(choice / 200 % 7) - 3;
        // The offset runs from -3 to 3; clamping keeps second within 1..last, and a negative
        // offset gives second below first, the swapped corners.
        return {first, std::clamp(first + offset, 1, last)};
    }
    // Draws from the generator, so every call, marked or not, moves the sequence on.
    std::string dollar() { return next() % 3 == 0 ? "$" : ""; }
    std::string cell(int column, int row) {
        return dollar() + engine::columnLetters(column) + dollar() + std::to_string(row);
    }
    std::string area() {
        const Span rows = span(kMaxRow);
        const Span columns = span(kMaxColumn);
        // Kinds 0 to 3 are a single cell, a rectangle, whole rows and whole columns; rows span up
        // to kMaxRow and columns up to kMaxColumn.
        switch (next() % 4) {
        case 0:
            return cell(columns.first, rows.first);
        case 1:
            return cell(columns.first, rows.first) + ':' + cell(columns.second, rows.second);
        case 2:
            return dollar() + std::to_string(rows.first) + ':' + dollar() + std::to_string(rows.second);
        default:
            return dollar() + engine::columnLetters(columns.first) + ':' + dollar() +
                   engine::columnLetters(columns.second);
        }
    }

    std::uint64_t state_;
};

// "sheet!row,column=text" for every cell of every worksheet that shows a
// text (a fill adds empty cells); throws engine::Error when a sheet cannot
// be read.
std::string allCellTexts(const engine::Book& book) {
    // An exception from any sheet leaves the loop, so the caller treats the whole book as
    // unreadable; empty texts are skipped so that empty cells a fill adds do not change the
    // result.
    std::string texts;
    for (int i = 0; i < book.worksheetCount(); ++i) {
        const engine::BookSheet& sheet = book.worksheet(i);
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
            if (text.empty())
                return;
            texts += std::to_string(i) + '!' + std::to_string(row) + ',' + std::to_string(column) + '=';
            texts += text;
            texts += '\n';
        });
        sheet.unload();
    }
    return texts;
}

// A file name in the temporary folder of this process, removed on exit.
class TemporaryFile {
public:
    // One name per process id, so each driver holds at most one such file at a time.
    TemporaryFile()
        : path_(std::filesystem::temp_directory_path() /
                ("tallowin-fuzz-" + std::to_string(::getpid()) + ".xlsx")) {}
    // The error_code form of remove does not throw, so a file that was never written is passed
    // over.
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// With `streamSheets`, every worksheet part is read and rewritten as it
// inflates, as large ones are.
engine::ReadLimits fuzzLimits(bool streamSheets = false) {
    engine::ReadLimits limits;
    // 8u << 20 is 8 MiB.
    limits.maxPartBytes = 8u << 20;
    if (streamSheets)
        limits.streamedSheetBytes = 0;
    return limits;
}

// Fills and selects as the highlighter does, saves, and reads the output
// back. An input whose cells the engine reads must give an output it reads
// with the same cell texts: fills change formats, never displayed text.
void fillSaveAndReread(engine::Book& book, std::uint64_t seed) {
    // When the input's cells cannot be read, later failures to fill and differing texts are not
    // faults.
    std::string textsBefore;
    bool inputReadable = true;
    try {
        textsBefore = allCellTexts(book);
    } catch (const engine::Error&) {
        inputReadable = false;
    }
    AddressPicker picker(seed);
    std::string edits; // what was asked, for the failure message
    for (int i = 0; i < book.worksheetCount(); ++i) {
        // Three lists per worksheet, drawn in sheet order even when a fill throws, so the picker
        // stays in step for the selection that follows.
        for (int list = 0; list < 3; ++list) {
            const std::string addresses = picker.list();
            edits += "fill " + std::to_string(i) + ": " + addresses + '\n';
            try {
                book.worksheet(i).fillYellow(addresses);
            } catch (const engine::AddressError&) {
                fail("a valid address list was refused: " + addresses);
            } catch (const engine::Error&) {
                if (inputReadable)
                    fail("a readable sheet could not be read to fill it");
            }
        }
    }
    // Guards the modulo below against a book with no worksheets.
    if (book.worksheetCount() > 0) {
        engine::BookSheet& selected = book.worksheet(static_cast<int>(picker.next() % book.worksheetCount()));
        edits += "select " + selected.name() + '\n';
        try {
            // Selecting must succeed exactly for visible sheets: a hidden one must throw
            // std::invalid_argument, a visible one must not.
            selected.select();
            if (selected.visibility() != engine::SheetVisibility::Visible)
                fail("a hidden sheet was selected");
        } catch (const std::invalid_argument&) {
            if (selected.visibility() == engine::SheetVisibility::Visible)
                fail("a visible sheet could not be selected");
        }
    }

    TemporaryFile output;
    try {
        // WriteError is handled first and is always a fault; other std::runtime_error refusals end
        // the check without reading back.
        book.saveAs(output.path());
    } catch (const engine::WriteError& e) {
        fail(std::string("saving failed: ") + e.what());
    } catch (const std::runtime_error&) {
        // engine::Error: a part that had to change is damaged; or a fill the
        // format cannot hold (the .xls limit of cell formats), nothing written.
        return;
    }
    try {
        // Read back with the non-streaming limits, whatever the input was opened with.
        const auto reopened = engine::openBook(output.path(), fuzzLimits());
        const std::string textsAfter = allCellTexts(*reopened);
        if (inputReadable && textsAfter != textsBefore)
            fail("the saved workbook shows other cell texts:\n" + edits + textsBefore + "-- became --\n" +
                 textsAfter);
    } catch (const engine::Error& e) {
        if (inputReadable)
            fail(std::string("the saved workbook cannot be read back: ") + e.what() + '\n' + edits);
    }
}

// The input up to the next NUL byte; the rest of the input moves past it.
std::string takeUntilNul(std::string_view& rest) {
    // "a\0b" returns "a" and leaves "b"; input without a NUL is returned whole and leaves nothing,
    // as does a single trailing NUL.
    const std::size_t end = rest.find('\0');
    std::string part(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

// Drops '$' markers and writes every area as a rectangle, a single cell as "B2:B2", so
// parseAddresses can check that this form parses back to the same area.
std::string areaText(const Area& area) {
    return engine::columnLetters(area.firstColumn) + std::to_string(area.firstRow) + ':' +
           engine::columnLetters(area.lastColumn) + std::to_string(area.lastRow);
}

// A binary worksheet part that reads is filled, and the result must read too.
void fillBinarySheet(std::string_view part) {
    using namespace engine;
    using namespace engine::xlsb;
    // Only parts that read are filled; a part refused either by the reader or by the filler
    // returns without fault.
    try {
        readSheetPart(part, "sheet");
    } catch (const Error&) {
        return;
    }
    const FillStyles styles{[](int xf) { return xf + 1; }, [](int xf) { return xf % 3; }};
    std::string filled;
    try {
        fillSheetPart(part, parseAddressList("B2,C3:D5,4:4,E:F,A1048576"), styles,
                      [&filled](std::string_view piece) { filled.append(piece); });
    } catch (const Error&) {
        return;
    }
    // A fill of a readable sheet that does not read again aborts directly.
    try {
        readSheetPart(filled, "filled");
    } catch (const Error&) {
        std::abort();
    }
    // Run only to exercise it on filled output; an engine::Error from it reaches the catch in
    // readBinaryWorkbookPart.
    setSheetSelected(filled, true);
}

} // namespace

void fillSavedWorkbook(std::string_view input) {
    std::unique_ptr<engine::Book> book;
    try {
        // An even hash makes every worksheet stream as it inflates, so both reading paths are
        // fuzzed.
        book = engine::openBookBytes(std::string(input), fuzzLimits(hashOf(input) % 2 == 0));
    } catch (const engine::Error&) {
        return;
    }
    fillSaveAndReread(*book, hashOf(input));
}

void fillBuiltWorkbook(std::string_view input) {
    std::string_view rest = input;
    engine::testing::BookContent content;
    content.sheetData = {"", ""};
    content.styles = "<cellXfs/>"; // only makes the styles part and its relationship exist
    // The input "S\0T\0W" gives S as the sheet part, T as the styles part and W as the workbook
    // part, which is added only when bytes remain after the second NUL.
    content.extra = {{"xl/worksheets/sheet1.xml", takeUntilNul(rest)}, {"xl/styles.xml", takeUntilNul(rest)}};
    if (!rest.empty())
        content.extra.emplace_back("xl/workbook.xml", std::string(rest));

    std::unique_ptr<engine::Book> book;
    try {
        book = engine::openBookBytes(engine::testing::zipBytes(engine::testing::bookEntries(content)),
                                     fuzzLimits(hashOf(input) % 2 == 0));
    } catch (const engine::Error&) {
        return;
    }
    fillSaveAndReread(*book, hashOf(input));
}

void fillBuiltSpreadsheet(std::string_view input) {
    std::string_view rest = input;
    // "C\0S\0T" gives content C, settings S and styles T; styles takes all that remains, further
    // NULs included.
    engine::testing::Entries entries{{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                     {"content.xml", takeUntilNul(rest)}};
    if (!rest.empty())
        entries.emplace_back("settings.xml", takeUntilNul(rest));
    if (!rest.empty())
        entries.emplace_back("styles.xml", std::string(rest));
    std::unique_ptr<engine::Book> book;
    try {
        book = engine::openBookBytes(engine::testing::zipBytes(entries), fuzzLimits());
    } catch (const engine::Error&) {
        return;
    }
    fillSaveAndReread(*book, hashOf(input));
}

void fillXlsWorkbookStream(std::string_view input) {
    engine::xls::CompoundEntry root;
    root.isStorage = true;
    // One Workbook stream under the root storage: the compound file is written sound, so only the
    // BIFF records come from the input.
    engine::xls::CompoundEntry& stream = root.children.emplace_back();
    stream.name = "Workbook";
    stream.bytes = std::string(input);
    std::unique_ptr<engine::Book> book;
    try {
        book = engine::openBookBytes(engine::xls::writeCompoundFile(root), fuzzLimits());
    } catch (const engine::Error&) {
        return;
    }
    fillSaveAndReread(*book, hashOf(input));
}

void copyZipPackage(std::string_view input) {
    std::unique_ptr<engine::Package> source;
    try {
        source = engine::Package::openBytes(std::string(input), fuzzLimits());
    } catch (const engine::Error&) {
        return;
    }
    const std::vector<std::string> names = source->partNames();
    // An entry that fails to read is kept as an empty optional: it is skipped when comparing and
    // is the one case allowed to stop the copy.
    std::vector<std::optional<std::string>> contents;
    for (const std::string& name : names) {
        try {
            contents.emplace_back(source->read(name));
        } catch (const engine::Error&) {
            contents.emplace_back();
        }
    }
    const std::string addedName = "added/part.xml";
    const std::string addedText = "<added/>";
    TemporaryFile output;
    try {
        engine::writePackage(*source, {{addedName, addedText}}, output.path());
    } catch (const engine::Error& e) {
        // Only an entry that cannot be read may stop the copy.
        if (std::all_of(contents.begin(), contents.end(), [](const auto& text) { return text.has_value(); }))
            fail(std::string("a package whose entries all read could not be copied: ") + e.what());
        return;
    } catch (const engine::WriteError& e) {
        fail(std::string("copying failed: ") + e.what());
    }
    std::unique_ptr<engine::Package> copy;
    try {
        copy = engine::Package::openFile(output.path(), fuzzLimits());
    } catch (const engine::Error& e) {
        fail(std::string("the copy cannot be opened: ") + e.what());
    }
    // The added name goes last unless the source already has it, in which case its text in the
    // copy must be addedText.
    std::vector<std::string> expectedNames = names;
    if (std::find(names.begin(), names.end(), addedName) == names.end())
        expectedNames.push_back(addedName);
    // Vectors compare in order, so the copy must list entries in the source's order.
    if (copy->partNames() != expectedNames)
        fail("the copy lists other entries");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!contents[i])
            continue;
        const std::string expected = names[i] == addedName ? addedText : *contents[i];
        try {
            if (copy->read(names[i]) != expected)
                fail("the entry " + names[i] + " changed in the copy");
        } catch (const engine::Error& e) {
            fail("the entry " + names[i] + " of the copy cannot be read: " + e.what());
        }
    }
}

void parseAddresses(std::string_view input) {
    std::vector<Area> areas;
    try {
        areas = engine::parseAddressList(input);
    } catch (const engine::AddressError&) {
        return;
    }
    // An accepted list must yield at least one area.
    if (areas.empty())
        fail("an accepted address list has no area");
    std::string normalised;
    for (const Area& area : areas) {
        // Every accepted area must lie within the sheet with corners ordered, whatever '$' markers
        // or swapped corners the text had.
        if (area.firstRow < 1 || area.firstRow > area.lastRow || area.lastRow > kMaxRow ||
            area.firstColumn < 1 || area.firstColumn > area.lastColumn || area.lastColumn > kMaxColumn)
            fail("an area outside the sheet or with swapped corners");
        if (!normalised.empty())
            normalised += ',';
        normalised += areaText(area);
    }
    // "$B$3:A1" must give columns 1..2 and rows 1..3, written "A1:B3", which must parse to the
    // same area.
    if (engine::parseAddressList(normalised) != areas)
        fail("the areas written as rectangles parse to other areas: " + normalised);
}

void renderNumberFormat(std::string_view input) {
    double fromInput = 0;
    // The first 8 bytes become the value only when the input is that long; shorter input is all
    // format code, with value 0.
    if (input.size() >= sizeof fromInput) {
        std::memcpy(&fromInput, input.data(), sizeof fromInput);
        input.remove_prefix(sizeof fromInput);
    }
    // NaN and infinities are replaced by 0.
    if (!std::isfinite(fromInput))
        fromInput = 0;
    const std::array values = {0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               0.5,
                               -1234.5678,
                               1e-300,
                               -1e-300,
                               std::numeric_limits<double>::denorm_min(),
                               1e15 + 0.5,
                               1e300,
                               -std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::max(),
                               59.0,
                               60.0,
                               45000.999999999,
                               2958465.9999999,
                               2958466.0,
                               fromInput,
                               std::trunc(fromInput),
                               -fromInput};
    // Nothing here catches, so an exception from parsing or rendering also ends the run as a
    // fault.
    const numfmt::NumberFormat format = numfmt::NumberFormat::parse(input);
    for (const double value : values) {
        // Results are discarded: only rendering each value both ways without a crash is checked.
        static_cast<void>(format.format(value, false));
        static_cast<void>(format.format(value, true));
    }
    static_cast<void>(format.formatText("text"));
    static_cast<void>(format.formatText(input));
    static_cast<void>(format.isDateTime());
}

void readBinaryWorkbookPart(std::string_view input) {
    using namespace engine;
    using namespace engine::xlsb;
    // The first byte chooses the part, so empty input has nothing to read; a first byte of 5 gives
    // 5 % 4 = 1, the styles part.
    if (input.empty())
        return;
    const std::string_view part = input.substr(1);
    try {
        switch (static_cast<unsigned char>(input[0]) % 4) {
        case 0:
            readWorkbookPart(part, "workbook");
            break;
        case 1: {
            const StylesInfo info = readStylesPart(part, "styles");
            // Cells naming formats up to 9, past the last of a short list.
            YellowStyles yellow(
                info, [part] { return std::string(part); }, [] { return 9u; });
            // A std::runtime_error from these calls is dropped; reading the styles part itself
            // throws to the outer catch.
            try {
                yellow.yellowOf(0);
                yellow.yellowOf(7);
                yellow.borderOf(3);
                yellow.apply(part);
            } catch (const std::runtime_error&) {
            }
            break;
        }
        case 2:
            readSharedStringsPart(part, "strings");
            break;
        default:
            fillBinarySheet(part);
            break;
        }
    } catch (const Error&) {
    }
}

} // namespace tallowin::fuzzing
