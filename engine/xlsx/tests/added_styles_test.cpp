/*
 * Tests two XML edits. withContentTypeOverride adds an Override for a part to the content types
 * text at most once, keeps the root's prefix, opens a self-closing root and throws XmlError when
 * there is no root. withRelationship appends a Relationship with an unused rId and writes a whole
 * new part when the text is empty. Each table case carries its name into the failure message.
 */
#include "engine/xlsx/added_styles.h"
#include "engine/xml/xml_edit.h"

#include <gtest/gtest.h>

namespace tallowin::engine {
namespace {

constexpr const char* kStylesType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

TEST(AddedStyles, ContentTypeOverrideIsAddedOnce) {
    struct Case {
        const char* what;
        std::string types;
        std::string expected;
    };
    const std::string override =
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + std::string(kStylesType) + "\"/>";
    const Case cases[] = {
        {"appended after the last entry", "<?xml version=\"1.0\"?>\n<Types x=\"1\"><Default/></Types>\n",
         "<?xml version=\"1.0\"?>\n<Types x=\"1\"><Default/>" + override + "</Types>\n"},
        {"an empty root is opened", "<Types x=\"1\"/>", "<Types x=\"1\">" + override + "</Types>"},
        {"a prefixed root gives its prefix", "<p:Types xmlns:p=\"u\"></p:Types>",
         "<p:Types xmlns:p=\"u\"><p:Override PartName=\"/xl/styles.xml\" ContentType=\"" +
             std::string(kStylesType) + "\"/></p:Types>"},
        {"an existing override, in another letter case, stays alone",
         "<Types><Override PartName=\"/XL/Styles.xml\" ContentType=\"a\"/></Types>",
         "<Types><Override PartName=\"/XL/Styles.xml\" ContentType=\"a\"/></Types>"},
    };
    // The part name gains a leading slash in PartName. An existing override is matched regardless
    // of letter case, so "/XL/Styles.xml" already counts as present and nothing is added.
    for (const Case& c : cases)
        EXPECT_EQ(withContentTypeOverride(c.types, "xl/styles.xml", kStylesType), c.expected) << c.what;
    // A declaration with no root element has nowhere to put the entry.
    EXPECT_THROW(withContentTypeOverride("<?xml version=\"1.0\"?>", "xl/styles.xml", kStylesType),
                 xml::XmlError);
}

TEST(AddedStyles, RelationshipTakesAnUnusedId) {
    struct Case {
        const char* what;
        std::string relationships;
        std::string expected;
    };
    // The traced ids: rId1 and rId3 give rId4, not the gap rId2; a lone id "x" gives rId2; an
    // empty part gives rId1.
    const Case cases[] = {
        {"the next free number",
         "<Relationships><Relationship Id=\"rId1\"/><Relationship Id=\"rId3\"/></Relationships>",
         "<Relationships><Relationship Id=\"rId1\"/><Relationship Id=\"rId3\"/>"
         "<Relationship Id=\"rId4\" Type=\"t\" Target=\"s&amp;1.xml\"/></Relationships>"},
        {"ids of other shapes do not collide", "<Relationships><Relationship Id=\"x\"/></Relationships>",
         "<Relationships><Relationship Id=\"x\"/><Relationship Id=\"rId2\" Type=\"t\" "
         "Target=\"s&amp;1.xml\"/>"
         "</Relationships>"},
        {"a part that did not exist", "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"t\" Target=\"s&amp;1.xml\"/></Relationships>"},
    };
    // The target is escaped as an attribute value: "s&1.xml" is written as "s&amp;1.xml".
    for (const Case& c : cases)
        EXPECT_EQ(withRelationship(c.relationships, "t", "s&1.xml"), c.expected) << c.what;
}

} // namespace
} // namespace tallowin::engine
