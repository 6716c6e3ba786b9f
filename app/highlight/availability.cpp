/*
 * Builds a one-sheet workbook in memory, opens it through the workbook engine and compares the
 * cells' displayed text with what is expected. The start-up check runs that test, or another one
 * it is given. If the test returns false or throws, the check shows the explanation and ends the
 * program with a fixed exit code.
 */
#include "app/highlight/availability.h"

#include "engine/open_book.h"
#include "engine/zip/zip_bytes.h"
#include "shell/dialogs.h"
#include "shell/program_end.h"

#include <QString>
#include <string>
#include <vector>

namespace tallowin::highlight {
namespace {

// One sheet: A1 holds 0.5 shown as a percentage with two decimals, B1 the
// shared string "ok".
engine::ZipEntries probeWorkbook() {
    // Each entry pairs a path in the zip with its XML. A1's s="1" picks the second xf, which is
    // built-in number format 10. B1's t="s" makes its value 0 an index into the shared strings, so
    // it reads as "ok".
    return {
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
        {"xl/sharedStrings.xml",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>ok</t></si></sst>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
         R"(<row r="1"><c r="A1" s="1"><v>0.5</v></c><c r="B1" t="s"><v>0</v></c></row></sheetData></worksheet>)"},
    };
}

} // namespace

bool EngineSelfCheck() {
    try {
        // The entries are packed and read back from memory, so the check touches no file.
        const auto book = engine::openBookBytes(engine::zipBytes(probeWorkbook()));
        // Any other sheet count means the workbook's relationships were not followed as written.
        if (book->worksheetCount() != 1)
            return false;
        // Texts are collected in the order the engine visits the cells.
        std::vector<std::string> texts;
        book->worksheet(0).forEachCell(
            [&](std::uint32_t, std::uint32_t, std::string_view text) { texts.emplace_back(text); });
        // 0.5 under format 10 should read "50.00%". A different text or a different visiting order
        // fails the check.
        return texts == std::vector<std::string>{"50.00%", "ok"};
    } catch (...) {
        // Every exception becomes false, which keeps the promise that the self-check never throws.
        return false;
    }
}

void EndUnlessEngineWorks(Dialogs& dialogs, const std::function<bool()>& selfCheck) {
    bool works = false;
    try {
        // The test is a parameter, so a caller can pass its own in place of EngineSelfCheck.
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
