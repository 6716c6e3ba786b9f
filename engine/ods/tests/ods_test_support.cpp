/*
 * Builds in-memory OpenDocument spreadsheet packages for tests. contentXml wraps caller-supplied
 * automatic-style and table XML fragments in a fixed content.xml document that declares the
 * namespaces those fragments may use. odsBytes puts that content next to a fixed styles.xml and
 * manifest, adds settings.xml naming the active table when one is given, and zips every entry into
 * one byte string. Fragments are spliced in verbatim with no escaping, so callers must pass
 * well-formed XML that uses the declared prefixes.
 */
#include "engine/ods/tests/ods_test_support.h"

#include "engine/testing/zip_bytes.h"

namespace tallowin::engine::ods::testing {

// Empty arguments still give a complete document, for example an empty automatic-styles element
// and a spreadsheet with no tables.
std::string contentXml(std::string_view automaticStyles, std::string_view tables) {
    // The adjacent literals up to the opening automatic-styles tag join at compile time into one
    // array. Adding std::string(automaticStyles) turns the expression into a std::string, so the
    // later + operators append instead of adding pointers.
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
           R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" )"
           R"(xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2">)"
           "<office:automatic-styles>" +
           std::string(automaticStyles) + "</office:automatic-styles><office:body><office:spreadsheet>" +
           std::string(tables) + "</office:spreadsheet></office:body></office:document-content>";
}

// An empty activeTable leaves out settings.xml entirely, so the reader's default sheet choice
// applies.
std::string odsBytes(std::string_view automaticStyles, std::string_view tables,
                     std::string_view activeTable) {
    // The mimetype entry comes first, the position ODF packaging expects, with the bare media type
    // as its uncompressed text.
    engine::testing::Entries entries{
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", contentXml(automaticStyles, tables)},
        {"styles.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
         R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2">)"
         R"(<office:styles><style:style style:name="Default" style:family="table-cell"/></office:styles>)"
         R"(</office:document-styles>)"},
        {"META-INF/manifest.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" )"
         R"(manifest:version="1.2"><manifest:file-entry manifest:full-path="/" )"
         R"(manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
         R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
         R"(<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>)"
         R"(<manifest:file-entry manifest:full-path="settings.xml" manifest:media-type="text/xml"/>)"
         R"(</manifest:manifest>)"}};
    // activeTable becomes the ActiveTable item's text unchanged, so passing "Sheet2" yields a view
    // whose active table is Sheet2; it must match a table name in the tables fragment to have any
    // effect.
    if (!activeTable.empty())
        entries.emplace_back(
            "settings.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<office:document-settings xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
            R"(xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" )"
            R"(xmlns:ooo="http://openoffice.org/2004/office" office:version="1.2">)"
            R"(<office:settings><config:config-item-set config:name="ooo:view-settings">)"
            R"(<config:config-item config:name="VisibleAreaTop" config:type="int">0</config:config-item>)"
            R"(<config:config-item config:name="VisibleAreaLeft" config:type="int">0</config:config-item>)"
            R"(<config:config-item config:name="VisibleAreaWidth" config:type="int">6512</config:config-item>)"
            R"(<config:config-item config:name="VisibleAreaHeight" config:type="int">2540</config:config-item>)"
            R"(<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>)"
            R"(<config:config-item config:name="ViewId" config:type="string">View1</config:config-item>)"
            R"(<config:config-item config:name="ActiveTable" config:type="string">)" +
                std::string(activeTable) +
                R"(</config:config-item></config:config-item-map-entry></config:config-item-map-indexed>)"
                R"(</config:config-item-set></office:settings></office:document-settings>)");
    // The entries go to zipBytes in the order they were listed.
    return engine::testing::zipBytes(entries);
}

} // namespace tallowin::engine::ods::testing
