// Highlights every cell containing a text in a 200,000 x 10 workbook the way
// a run does (open, scan the displayed text of every stored cell, fill the
// matches, select, save) and prints the time next to the floor: inflating
// every part of the input and deflating again the parts that change. Also
// prints the output's size next to the input's.
#include "engine/workbook.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The sheet is kRows by kColumns cells, and columnName below gives single letters only, so
// kColumns has to stay at 26 or fewer.
constexpr int kRows = 200000;
constexpr int kColumns = 10;
// Shared strings are indexed 0..kDistinctStrings-1, so on average each one appears about 200 times
// among the sheet's 1,000,000 string cells.
constexpr int kDistinctStrings = 5000;
// Matching ignores case. "gamma 17" contains the search, and "epsilon 14" does not, because only
// words ending in "a" put an "a" before the space.
constexpr const char* kSearch = "a 1"; // in about a fifth of the strings, a tenth of the cells

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 1 gives "A" and 10 gives "J", which matches the dimension A1:J<kRows> written into the sheet.
std::string columnName(int column) {
    return std::string(1, static_cast<char>('A' + column - 1));
}

// Even columns hold shared strings, odd ones numbers with a format.
std::string sheetXml() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:J" +
        std::to_string(kRows) + "\"/><sheetData>";
    for (int row = 1; row <= kRows; ++row) {
        const std::string r = std::to_string(row);
        xml += "<row r=\"" + r + "\" spans=\"1:10\">";
        for (int column = 1; column <= kColumns; ++column) {
            const std::string ref = columnName(column) + r;
            // Worked example: row 1, column 2 gives (31 + 34) % 5000 = 65, so B1 refers to shared
            // string 65, "alpha 65". Row 1, column 1 gives 48.
            const int value = (row * 31 + column * 17) % kDistinctStrings;
            // The string branch stores the index itself. The number branch writes value x 1.25
            // through std::to_string, which prints six decimals, so 48 becomes "60.000000", with
            // style 1, the second xf in styles.xml.
            if (column % 2 == 0)
                xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(value) + "</v></c>";
            else
                xml += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(value * 1.25) + "</v></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Every part the reader needs besides the sheet: content types, the package and workbook
// relationships (rId1 sheet, rId2 styles, rId3 shared strings), two cell formats and the
// shared-string table.
std::vector<std::pair<std::string, std::string>> workbookParts() {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string strings = head + "<sst xmlns=\"" + main + "\" count=\"" + std::to_string(kDistinctStrings) +
                          "\" uniqueCount=\"" + std::to_string(kDistinctStrings) + "\">";
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    // String i is word i % 5 followed by i, so 7 gives "gamma 7". count and uniqueCount are equal
    // because the table holds no duplicates.
    for (int i = 0; i < kDistinctStrings; ++i)
        strings += "<si><t>" + std::string(words[i % 5]) + " " + std::to_string(i) + "</t></si>";
    strings += "</sst>";
    return {
        {"[Content_Types].xml",
         head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", head +
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                            "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         head + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         head +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
             "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/styles.xml",
         head + "<styleSheet xmlns=\"" + main +
             "\"><fonts count=\"1\"><font/></fonts><fills count=\"2\"><fill><patternFill "
             "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
             "</fills><borders count=\"1\"><border/></borders><cellXfs count=\"2\"><xf/>"
             "<xf numFmtId=\"4\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheetXml()},
    };
}

// Each part is deflated at level 6, the same level deflateChanged uses, so run and floor compress
// alike.
void writeInput(const fs::path& path) {
    const auto parts = workbookParts();
    int error = 0;
    zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, text] : parts) {
        // The sources point into the strings in parts without taking ownership, and libzip reads
        // them in zip_close, so parts must stay alive until then.
        const zip_int64_t index =
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, text.data(), text.size(), 0), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write the input workbook");
}

// Inflates one entry whole. stat.size is the uncompressed size, so the string is sized to hold
// everything zip_fread writes.
std::string readEntry(zip* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    return bytes;
}

// Inflating every part of the input.
double inflateAll(const fs::path& input) {
    // Timed from opening the archive, so the floor includes reading the directory as well as
    // inflating.
    const auto start = Clock::now();
    zip* archive = zip_open(input.c_str(), ZIP_RDONLY, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        readEntry(archive, static_cast<zip_uint64_t>(i));
    zip_discard(archive);
    return secondsSince(start);
}

// Deflating the output's changed parts (those whose CRC differs).
double deflateChanged(const fs::path& input, const fs::path& output) {
    zip* before = zip_open(input.c_str(), ZIP_RDONLY, nullptr);
    zip* after = zip_open(output.c_str(), ZIP_RDONLY, nullptr);
    std::vector<std::string> changed;
    // A part counts as changed when the input has no entry of that name or its CRC differs. Parts
    // copied as stored need no deflating.
    for (zip_int64_t i = 0; i < zip_get_num_entries(after, 0); ++i) {
        zip_stat_t was, is;
        zip_stat_index(after, static_cast<zip_uint64_t>(i), 0, &is);
        if (zip_stat(before, is.name, 0, &was) != 0 || was.crc != is.crc)
            changed.push_back(readEntry(after, static_cast<zip_uint64_t>(i)));
    }
    zip_discard(before);
    zip_discard(after);
    // The timer starts only after the changed parts have been read, so inflating the output stays
    // out of the floor.
    const auto start = Clock::now();
    for (const std::string& part : changed) {
        // compressBound gives the worst-case size. compress2 overwrites size with the actual one,
        // which nothing reads.
        uLongf size = compressBound(part.size());
        std::string deflated(size, '\0');
        compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<const Bytef*>(part.data()), part.size(), 6);
    }
    return secondsSince(start);
}

// The search is case-insensitive byte by byte, so "GAMMA 1" matches "a 1". Bytes of multi-byte
// UTF-8 characters are compared as they are.
bool contains(std::string_view text, std::string_view search) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(text.begin(), text.end(), search.begin(), search.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

} // namespace

int main() {
    using namespace tallowin::engine;
    // The folder name is fixed. writeInput truncates any input.xlsx left over from an earlier run,
    // and remove_all at the end deletes the folder.
    const fs::path folder = fs::temp_directory_path() / "tallowin-highlight-bench";
    fs::create_directories(folder);
    const fs::path input = folder / "input.xlsx";
    const fs::path output = folder / "output.xlsx";
    writeInput(input);

    // The run's timer covers opening, scanning, filling, selecting and saving. Writing the input
    // happens before it starts.
    const auto start = Clock::now();
    const auto workbook = Workbook::open(input.string());
    std::size_t matches = 0;
    double scan = 0;
    for (int i = 0; i < workbook->worksheetCount(); ++i) {
        const auto scanStart = Clock::now();
        Worksheet& sheet = workbook->worksheet(i);
        std::string address;
        // Collects matches as an A1 list such as "B7,D12,", with letters for the column, then the
        // row, then a comma.
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
            if (!text.empty() && contains(text, kSearch)) {
                address += columnLetters(static_cast<int>(column)) + std::to_string(row) + ",";
                ++matches;
            }
        });
        // scan adds up only each sheet's forEachCell time, so filling, selecting and unloading
        // stay out of it.
        scan += secondsSince(scanStart);
        if (!address.empty()) {
            // Drops the trailing comma, since the empty piece after it would make fillYellow throw
            // AddressError.
            address.pop_back();
            sheet.select();
            sheet.fillYellow(address);
        }
        // Frees this sheet's cells before the next sheet is read.
        sheet.unload();
    }
    workbook->saveAs(output.string());
    const double run = secondsSince(start);

    // The floor is measured after the run, when both files already exist, so writing neither of
    // them is counted.
    const double floor = inflateAll(input) + deflateChanged(input, output);
    const double inputSize = static_cast<double>(fs::file_size(input));
    const double outputSize = static_cast<double>(fs::file_size(output));
    std::printf("highlight \"%s\" in %d x %d cells: %zu matches\n", kSearch, kRows, kColumns, matches);
    // The limits appear only in the printed text. The return value does not depend on either
    // ratio.
    std::printf("time   run %.2f s (scan %.2f s)   floor %.2f s   ratio %.2f (limit 2.00)\n", run, scan,
                floor, run / floor);
    std::printf("size   input %.2f MB   output %.2f MB   ratio %.3f (limit 1.100)\n", inputSize / 1e6,
                outputSize / 1e6, outputSize / inputSize);
    fs::remove_all(folder);
    return 0;
}
