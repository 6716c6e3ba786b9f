// The benchmark's helper program.
//   tallowin-bench --generate DIR   writes the benchmark workbooks into DIR:
//                                   big.xlsx (200,000 rows x 10 columns) and
//                                   small/001.xlsx ... small/300.xlsx (3 sheets x 2,000 rows x 8 columns)
//   tallowin-bench --inflate FILE...  inflates every part of every file and prints
//                                   "wall-seconds cpu-seconds parts bytes largest-sheet-part-bytes"
// The files are the same on every run: values come from a fixed-seed generator.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

namespace {

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }

private:
    std::uint64_t state_;
};

void appendNumber(std::string& out, double value) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
void appendNumber(std::string& out, std::uint32_t value) {
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// One cell: "<c r="{col}{row}" [s=..] [t=..]>{inner}</c>".
void appendCell(std::string& out, char column, std::uint32_t row, std::string_view attributes) {
    out += "<c r=\"";
    out += column;
    appendNumber(out, row);
    out += '"';
    out += attributes;
    out += '>';
}

// Styles: 1 "#,##0.00", 2 "0.0%", 3 built-in 14 (m/d/yyyy), 4 "yyyy-mm-dd hh:mm", 5 "0.00E+00".
std::string sheetXml(Random& random, std::uint32_t rows, int columns, std::uint32_t stringCount) {
    std::string xml;
    xml.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * 36);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    xml += kMain;
    xml += "\"><sheetData>";
    for (std::uint32_t row = 1; row <= rows; ++row) {
        xml += "<row r=\"";
        appendNumber(xml, row);
        xml += "\">";
        const double amount = (random.next() % 10000000) / 100.0;
        for (int c = 0; c < columns; ++c) {
            const char column = static_cast<char>('A' + c);
            switch (c) {
            case 0:
            case 6:
                appendCell(xml, column, row, " t=\"s\"");
                xml += "<v>";
                appendNumber(xml, random.next() % stringCount);
                break;
            case 1:
                appendCell(xml, column, row, "");
                xml += "<v>";
                appendNumber(xml, random.next() % 100000);
                break;
            case 2:
                appendCell(xml, column, row, " s=\"1\"");
                xml += "<v>";
                appendNumber(xml, amount);
                break;
            case 3:
                appendCell(xml, column, row, " s=\"2\"");
                xml += "<v>";
                appendNumber(xml, (random.next() % 2000) / 1000.0);
                break;
            case 4:
                appendCell(xml, column, row, " s=\"3\"");
                xml += "<v>";
                appendNumber(xml, 36526 + random.next() % 10000);
                break;
            case 5:
                appendCell(xml, column, row, " s=\"1\"");
                xml += "<f>C";
                appendNumber(xml, row);
                xml += "*2</f><v>";
                appendNumber(xml, amount * 2);
                break;
            case 7:
                appendCell(xml, column, row, " s=\"5\"");
                xml += "<v>";
                appendNumber(xml, amount * amount);
                break;
            case 8:
                appendCell(xml, column, row, " t=\"str\"");
                xml += "<f>A";
                appendNumber(xml, row);
                xml += "&amp;\"!\"</f><v>row ";
                appendNumber(xml, row);
                xml += '!';
                break;
            default:
                appendCell(xml, column, row, " s=\"4\"");
                xml += "<v>";
                appendNumber(xml, 36526 + (random.next() % 3650000) / 100.0);
                break;
            }
            xml += "</v></c>";
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

std::string sharedStringsXml(std::uint32_t count) {
    static constexpr std::string_view kWords[] = {"alpha", "Beta",  "gamma", "Delta",
                                                  "north", "South", "red",   "Green"};
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"";
    xml += kMain;
    xml += "\">";
    for (std::uint32_t i = 0; i < count; ++i) {
        xml += "<si><t>Item ";
        appendNumber(xml, i);
        xml += ' ';
        xml += kWords[i % 8];
        xml += ' ';
        xml += kWords[(i / 8) % 8];
        xml += "</t></si>";
    }
    xml += "</sst>";
    return xml;
}

void writeWorkbook(const std::filesystem::path& path, Random& random, int sheets, std::uint32_t rows,
                   int columns, std::uint32_t stringCount) {
    std::deque<std::string> parts; // kept alive until zip_close
    std::vector<std::pair<std::string, const std::string*>> entries;
    const auto add = [&](std::string name, std::string content) {
        parts.push_back(std::move(content));
        entries.emplace_back(std::move(name), &parts.back());
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    std::string overrides, sheetList, relationships;
    for (int s = 1; s <= sheets; ++s) {
        const std::string n = std::to_string(s);
        overrides +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        sheetList += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRel) +
                         "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    add("[Content_Types].xml",
        head +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/"
            ">" +
            overrides + "</Types>");
    add("_rels/.rels", head + "<Relationships xmlns=\"" + std::string(kPackageRel) +
                           "\"><Relationship Id=\"rId1\" Type=\"" + std::string(kRel) +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add("xl/workbook.xml", head + "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" +
                               std::string(kRel) + "\"><sheets>" + sheetList + "</sheets></workbook>");
    add("xl/_rels/workbook.xml.rels",
        head + "<Relationships xmlns=\"" + std::string(kPackageRel) + "\">" + relationships +
            "<Relationship Id=\"rIdS\" Type=\"" + std::string(kRel) +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rIdT\" Type=\"" +
            std::string(kRel) + "/styles\" Target=\"styles.xml\"/></Relationships>");
    add("xl/styles.xml",
        head + "<styleSheet xmlns=\"" + std::string(kMain) +
            "\"><numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
            "<numFmt numFmtId=\"165\" formatCode=\"0.0%\"/>"
            "<numFmt numFmtId=\"166\" formatCode=\"yyyy-mm-dd hh:mm\"/>"
            "<numFmt numFmtId=\"167\" formatCode=\"0.00E+00\"/></numFmts>"
            "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
            "<xf numFmtId=\"14\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/></cellXfs></styleSheet>");
    add("xl/sharedStrings.xml", sharedStringsXml(stringCount));
    for (int s = 1; s <= sheets; ++s)
        add("xl/worksheets/sheet" + std::to_string(s) + ".xml", sheetXml(random, rows, columns, stringCount));

    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("cannot create " + path.string());
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content->data(), content->size(), 0);
        if (zip_file_add(archive, name.c_str(), source, 0) < 0)
            throw std::runtime_error("cannot add " + name);
    }
    if (zip_close(archive) < 0)
        throw std::runtime_error("cannot write " + path.string());
}

int generate(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "small");
    Random random(20261212);
    writeWorkbook(folder / "big.xlsx", random, 1, 200000, 10, 5000);
    for (int i = 1; i <= 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.xlsx", i);
        writeWorkbook(folder / "small" / name, random, 3, 2000, 8, 500);
    }
    return 0;
}

int inflateAll(int count, char** paths) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    std::vector<char> buffer(1 << 20);
    std::uint64_t parts = 0, bytes = 0, largestSheet = 0;
    for (int i = 0; i < count; ++i) {
        int error = 0;
        zip_t* archive = zip_open(paths[i], ZIP_RDONLY, &error);
        if (archive == nullptr) {
            std::cerr << paths[i] << ": cannot open\n";
            return 1;
        }
        const zip_int64_t entries = zip_get_num_entries(archive, 0);
        for (zip_int64_t e = 0; e < entries; ++e) {
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(e), 0);
            std::uint64_t size = 0;
            for (zip_int64_t got; (got = zip_fread(file, buffer.data(), buffer.size())) > 0;)
                size += static_cast<std::uint64_t>(got);
            zip_fclose(file);
            ++parts;
            bytes += size;
            if (std::string_view(zip_get_name(archive, static_cast<zip_uint64_t>(e), 0))
                    .starts_with("xl/worksheets/"))
                largestSheet = std::max(largestSheet, size);
        }
        zip_discard(archive);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::cout << seconds << ' ' << cpuSeconds << ' ' << parts << ' ' << bytes << ' ' << largestSheet << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "--generate" && argc == 3)
            return generate(argv[2]);
        if (command == "--inflate" && argc > 2)
            return inflateAll(argc - 2, argv + 2);
    } catch (const std::exception& error) {
        std::cerr << "tallowin-bench: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: tallowin-bench --generate DIR | --inflate FILE...\n";
    return 2;
}
