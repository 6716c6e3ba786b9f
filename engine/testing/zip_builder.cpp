/*
 * Assembles a minimal .xlsx package for tests as a list of name and content pairs. Each sheet-data
 * fragment is wrapped into a numbered worksheet part, and in the same loop the workbook's sheet
 * list and its relationships are built, so sheet N is always "SheetN" with rIdN. The
 * shared-strings and styles parts are added only when their text is non-empty. content.extra then
 * replaces or extends the generated entries.
 */
#include "engine/testing/zip_builder.h"

#include <algorithm>

namespace tallowin::engine::testing {

Entries bookEntries(const BookContent& content) {
    constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

    std::string sheets, relationships;
    Entries entries;
    entries.emplace_back(
        "[Content_Types].xml",
        head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    entries.emplace_back("_rels/.rels",
                         head +
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                             kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // Sheets are numbered from 1, so index 0 becomes Sheet1, rId1 and sheet1.xml.
    for (std::size_t i = 0; i < content.sheetData.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel +
                         "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        entries.emplace_back("xl/worksheets/sheet" + n + ".xml", head + "<worksheet xmlns=\"" + kMain +
                                                                     "\"><sheetData>" + content.sheetData[i] +
                                                                     "</sheetData></worksheet>");
    }
    // The fixed ids rIdS and rIdT cannot collide with the numbered rIdN ids of the sheets.
    if (!content.sharedStrings.empty()) {
        relationships += "<Relationship Id=\"rIdS\" Type=\"" + std::string(kRel) +
                         "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        entries.emplace_back("xl/sharedStrings.xml",
                             head + "<sst xmlns=\"" + kMain + "\">" + content.sharedStrings + "</sst>");
    }
    if (!content.styles.empty()) {
        relationships +=
            "<Relationship Id=\"rIdT\" Type=\"" + std::string(kRel) + "/styles\" Target=\"styles.xml\"/>";
        entries.emplace_back("xl/styles.xml", head + "<styleSheet xmlns=\"" + kMain + "\">" + content.styles +
                                                  "</styleSheet>");
    }
    // workbookPr is inserted raw into the element's attributes, and afterSheets goes right after
    // </sheets>.
    entries.emplace_back("xl/workbook.xml", head + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                                "\"><workbookPr " + content.workbookPr + "/><sheets>" +
                                                sheets + "</sheets>" + content.afterSheets + "</workbook>");
    entries.emplace_back(
        "xl/_rels/workbook.xml.rels",
        head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
            relationships + "</Relationships>");
    // An extra entry whose name is already generated replaces that entry's content in place,
    // keeping its position; any other is appended in the order given. For example, an extra
    // "xl/styles.xml" when content.styles is empty is appended, but no relationship points to it.
    for (const auto& entry : content.extra) {
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e.first == entry.first; });
        if (same != entries.end())
            same->second = entry.second;
        else
            entries.push_back(entry);
    }
    return entries;
}

} // namespace tallowin::engine::testing
