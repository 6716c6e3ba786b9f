/*
 * Builds a one-sheet workbook in memory with libzip, opens it through the engine and checks the
 * text of two cells, so a broken engine is found before any real file is touched.
 * probeWorkbookBytes writes the six package entries plus the shared strings part into a buffer
 * source and reads the finished zip back as bytes. EngineSelfCheck turns every failure along that
 * path, including exceptions, into false. CheckExcelInstalled runs a check passed in (normally
 * EngineSelfCheck) and, when it fails or throws, tells the user and ends the program with a fixed
 * exit code.
 */
#include "highlight/availability.h"

#include "app/shell/dialogs.h"
#include "app/shell/program_end.h"
#include "engine/workbook.h"

#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <zip.h>

namespace tallowin::highlight {
namespace {

using Entries = std::pair<const char*, const char*>[6];

// One sheet: A1 holds 0.5 shown as a percentage with two decimals, B1 the
// shared string "ok".
constexpr Entries kProbeWorkbook = {
    {"[Content_Types].xml",
     R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
    {"_rels/.rels",
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
     R"(</Relationships>)"},
    {"xl/workbook.xml",
     R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
     R"(<sheets><sheet name="Probe" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
    {"xl/_rels/workbook.xml.rels",
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
     R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
     R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
     R"(</Relationships>)"},
    {"xl/styles.xml",
     R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
     R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="10" applyNumberFormat="1"/></cellXfs></styleSheet>)"},
    {"xl/worksheets/sheet1.xml",
     R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
     R"(<row r="1"><c r="A1" s="1"><v>0.5</v></c><c r="B1" t="s"><v>0</v></c></row></sheetData></worksheet>)"},
};
// The only shared string, at index 0, which B1's value 0 refers to; it is added apart from
// kProbeWorkbook because Entries holds exactly six pairs.
constexpr const char* kSharedStrings =
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>ok</t></si></sst>)";

// Lets unique_ptr drop its reference to the buffer source on every return path, including the
// early returns after the archive was closed.
struct ZipSourceDeleter {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// The probe workbook as the bytes of a zip package; empty when the zip library
// fails.
std::string probeWorkbookBytes() {
    zip_error_t error;
    zip_error_init(&error);
    // A writable buffer source that starts empty; the error struct matters only for this creation
    // call and is finalized right after it.
    std::unique_ptr<zip_source_t, ZipSourceDeleter> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!buffer)
        return {};
    // ZIP_TRUNCATE makes libzip treat the empty buffer as a new archive rather than try to read
    // one from it.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, nullptr);
    if (!archive)
        return {};
    // The archive takes the source over; keep it alive to read the result.
    zip_source_keep(buffer.get());
    // Each entry is a buffer source over the constant text with freep 0, so libzip never frees the
    // literals; when zip_file_add fails the source stays with the caller and is freed here.
    auto add = [&](const char* name, const char* content) {
        zip_source_t* data = zip_source_buffer(archive, content, std::char_traits<char>::length(content), 0);
        if (data && zip_file_add(archive, name, data, ZIP_FL_ENC_UTF_8) >= 0)
            return true;
        zip_source_free(data);
        return false;
    };
    // && stops adding at the first failure, and added then stays false.
    bool added = add("xl/sharedStrings.xml", kSharedStrings);
    for (const auto& [name, content] : kProbeWorkbook)
        added = added && add(name, content);
    // zip_close writes the finished archive into the buffer source; on failure zip_discard drops
    // the archive without writing it.
    if (!added || zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The stat gives the size of the written package, and the source must be opened before it can
    // be read.
    if (zip_source_stat(buffer.get(), &stat) != 0 || zip_source_open(buffer.get()) != 0)
        return {};
    std::string bytes(stat.size, '\0');
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), stat.size);
    zip_source_close(buffer.get());
    // A short or failed read gives empty bytes, which EngineSelfCheck treats as failure.
    if (read != static_cast<zip_int64_t>(stat.size))
        return {};
    return bytes;
}

} // namespace

bool EngineSelfCheck() {
    try {
        std::string bytes = probeWorkbookBytes();
        if (bytes.empty())
            return false;
        const auto workbook = engine::Workbook::openBytes(std::move(bytes));
        if (workbook->worksheetCount() != 1)
            return false;
        const engine::Worksheet& sheet = workbook->worksheet(0);
        // Cells (1, 1) and (1, 2) are A1 and B1, as the expected texts show: A1's 0.5 must come
        // back formatted and B1 must be resolved through the shared strings.
        return sheet.text(1, 1) == "50.00%" && sheet.text(1, 2) == "ok";
    } catch (...) {
        return false;
    }
}

// Returns quietly only when the check returns true; false and any exception both lead to the
// message and EndProgram.
void CheckExcelInstalled(Dialogs& dialogs, const std::function<bool()>& selfCheck) {
    bool works = false;
    try {
        works = selfCheck();
    } catch (...) {
        // Any failure of the check means the engine cannot be used.
    }
    if (works)
        return;
    dialogs.inform(QString::fromUtf8(kEngineUnavailableMessage));
    EndProgram(kEngineUnavailableExitCode);
}

} // namespace tallowin::highlight
