/*
 * Checks YellowStyles, which parses a styles part, gives a cell format on request a clone that
 * differs in using a solid yellow fill, and writes the part back out. yellowOf adds the yellow
 * fill once and a clone per source format, in order of first request, and returns the clone's
 * index. borderOf reports a format's border, and reserveFormatsUpTo pads the format list so clones
 * land past indexes cells use. The tests parse the output with pugixml and check counts, copied
 * attributes, prefixes, mc:AlternateContent entries, and that a second pass over an output adds
 * nothing.
 */
#include "engine/xlsx/fill_styles.h"
#include "engine/xml/xml_edit.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <string>

namespace tallowin::engine {
namespace {

// Ends in CR LF, so a test can check that the declaration and its line break survive the rewrite.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Two fills, three formats: 0 plain, 1 a dated bold bordered format with
// alignment and protection, 2 a percentage.
const std::string kStyles =
    kDeclaration +
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
    "  <numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"d&quot;.&quot;m\"/></numFmts>\n"
    "  <fonts count=\"2\"><font><sz val=\"11\"/></font><font><b/><sz val=\"11\"/></font></fonts>\n"
    "  <fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
    "  <borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>\n"
    "  <cellXfs count=\"3\">\n"
    "    <xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>\n"
    "    <xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" "
    "applyAlignment=\"1\" applyProtection=\"1\"><alignment horizontal=\"center\" wrapText=\"1\"/>"
    "<protection locked=\"0\"/></xf>\n"
    "    <xf numFmtId=\"9\" fontId=\"0\" fillId=\"1\" borderId=\"0\" xfId=\"0\" applyFill=\"0\"/>\n"
    "  </cellXfs>\n"
    "  <cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
    "</styleSheet>";

// Fails the test without stopping it when the text does not parse. The returned node points into
// doc, which the caller must keep alive.
pugi::xml_node parseRoot(pugi::xml_document& doc, const std::string& text) {
    EXPECT_TRUE(doc.load_string(text.c_str()));
    return doc.document_element();
}

// A missing attribute reads as an empty string, so a comparison fails instead of crashing.
std::string attr(pugi::xml_node node, const char* name) {
    return node.attribute(name).value();
}

TEST(YellowStyles, ClonesOnlyTheFillOfEachSourceFormatOnce) {
    YellowStyles patch(kStyles);
    EXPECT_FALSE(patch.changed());
    // Clones go after the three existing formats in the order they are first asked for: format 1
    // gets 3, then format 0 gets 4. Asking again returns the same index and adds nothing. changed
    // turns true only after the first request.
    const int clone1 = patch.yellowOf(1);
    const int clone0 = patch.yellowOf(0);
    EXPECT_EQ(clone1, 3);
    EXPECT_EQ(clone0, 4);
    EXPECT_EQ(patch.yellowOf(1), clone1);
    EXPECT_EQ(patch.yellowOf(0), clone0);
    EXPECT_TRUE(patch.changed());

    const std::string out = patch.text();
    EXPECT_EQ(out.rfind(kDeclaration, 0), 0u) << "declaration and its line break kept";
    pugi::xml_document doc;
    const pugi::xml_node root = parseRoot(doc, out);
    const pugi::xml_node fills = root.child("fills");
    // One yellow fill serves all clones, raising the count from 2 to 3, so both clones name fill
    // 2.
    EXPECT_EQ(attr(fills, "count"), "3");
    const pugi::xml_node yellow = fills.last_child().child("patternFill");
    EXPECT_EQ(attr(yellow, "patternType"), "solid");
    EXPECT_EQ(attr(yellow.child("fgColor"), "rgb"), "FFFFFF00");

    const pugi::xml_node cellXfs = root.child("cellXfs");
    EXPECT_EQ(attr(cellXfs, "count"), "5");
    std::vector<pugi::xml_node> xfs;
    for (pugi::xml_node xf : cellXfs.children("xf"))
        xfs.push_back(xf);
    ASSERT_EQ(xfs.size(), 5u);
    // The clone of 1 differs from 1 in fillId and applyFill only.
    for (const pugi::xml_attribute& a : xfs[1].attributes()) {
        const std::string name = a.name();
        if (name != "fillId") {
            EXPECT_EQ(attr(xfs[3], a.name()), a.value()) << name;
        }
    }
    EXPECT_EQ(attr(xfs[3], "fillId"), "2");
    EXPECT_EQ(attr(xfs[3], "applyFill"), "1");
    EXPECT_EQ(attr(xfs[3].child("alignment"), "horizontal"), "center");
    EXPECT_EQ(attr(xfs[3].child("protection"), "locked"), "0");
    EXPECT_EQ(attr(xfs[4], "fillId"), "2");
    EXPECT_EQ(attr(xfs[4], "numFmtId"), "0");
    // The sources and the sections around them are as they were.
    EXPECT_EQ(attr(xfs[1], "fillId"), "0");
    // The escaped quotes in formatCode come out as written, and sections no clone touches keep
    // their counts.
    EXPECT_NE(
        out.find("<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"d&quot;.&quot;m\"/></numFmts>"),
        std::string::npos);
    EXPECT_NE(out.find("<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"),
              std::string::npos);
}

TEST(YellowStyles, HighlightingAnOutputAgainAddsNothing) {
    YellowStyles first(kStyles);
    // Reading the output again finds the clone already yellow: format 2 maps to it, it maps to
    // itself, and the text is unchanged.
    const int clone = first.yellowOf(2);
    YellowStyles second(first.text());
    EXPECT_EQ(second.yellowOf(2), clone);
    EXPECT_EQ(second.yellowOf(clone), clone);
    EXPECT_FALSE(second.changed());
    EXPECT_EQ(second.text(), first.text());
}

TEST(YellowStyles, KeepsThePrefixOfPrefixedParts) {
    const std::string prefixed = "<x:styleSheet xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">"
                                 "<x:fills count=\"1\"><x:fill><x:patternFill patternType=\"none\"/></x:fill>"
                                 "</x:fills><x:cellXfs count=\"1\"><x:xf fillId=\"0\"/></x:cellXfs>"
                                 "</x:styleSheet>";
    YellowStyles patch(prefixed);
    // With one format and one fill, both the yellow fill and the clone land at index 1. Every
    // created element takes the x: prefix, and the clone gains applyFill after its copied fillId.
    EXPECT_EQ(patch.yellowOf(0), 1);
    const std::string out = patch.text();
    EXPECT_NE(out.find("<x:fill><x:patternFill patternType=\"solid\"><x:fgColor rgb=\"FFFFFF00\"/>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<x:xf fillId=\"1\" applyFill=\"1\"/></x:cellXfs>"), std::string::npos) << out;
    EXPECT_EQ(out.find("<fill"), std::string::npos) << out;
}

TEST(YellowStyles, CreatesMissingSectionsInSchemaOrder) {
    YellowStyles patch("<styleSheet xmlns=\"main\"><fonts count=\"1\"><font/></fonts>"
                       "<borders count=\"1\"><border/></borders><cellStyles/></styleSheet>");
    // Lacking fills and cellXfs, the part gets both, each placed among the existing sections in
    // schema order. The created format list holds a default format at 0, so the clone comes at 1,
    // and index 7, past the list, is cloned from that default. The created fills start with a none
    // pattern and hold the yellow one at 2.
    EXPECT_EQ(patch.yellowOf(7), 1) << "out-of-range index read as the default format";
    pugi::xml_document doc;
    const pugi::xml_node root = parseRoot(doc, patch.text());
    std::vector<std::string> order;
    for (pugi::xml_node node : root.children())
        order.push_back(node.name());
    EXPECT_EQ(order, (std::vector<std::string>{"fonts", "fills", "borders", "cellXfs", "cellStyles"}));
    EXPECT_EQ(attr(root.child("fills"), "count"), "3");
    EXPECT_EQ(attr(root.child("fills").first_child().child("patternFill"), "patternType"), "none");
    EXPECT_EQ(attr(root.child("cellXfs").last_child(), "fillId"), "2");
}

TEST(YellowStyles, ReusesAnExistingYellowFill) {
    const std::string styles =
        "<styleSheet><fills count=\"2\"><fill><patternFill/></fill><fill><patternFill "
        "patternType=\"solid\"><fgColor rgb=\"ffffff00\"/></patternFill></fill></fills>"
        "<cellXfs count=\"1\"><xf fillId=\"0\"/></cellXfs></styleSheet>";
    YellowStyles patch(styles);
    // The second fill is already solid with rgb ffffff00 in lower case, so it is taken as the
    // yellow fill and the fill count stays 2.
    EXPECT_EQ(patch.yellowOf(0), 1);
    EXPECT_NE(patch.text().find("<fills count=\"2\">"), std::string::npos);
}

TEST(YellowStyles, CountsAlternateContentAsOneEntry) {
    // Entry 1 of cellXfs and fill 1 are each one mc:AlternateContent; the
    // choice of format 1 has a border, its fallback a blue fill.
    const std::string styles =
        "<styleSheet xmlns=\"main\" xmlns:mc=\"mc\" xmlns:x14ac=\"ac\" mc:Ignorable=\"x14ac\">"
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
        "<mc:AlternateContent><mc:Choice Requires=\"x14ac\"><fill><patternFill "
        "patternType=\"gray125\"/></fill>"
        "</mc:Choice><mc:Fallback><fill><patternFill patternType=\"gray125\"/></fill></mc:Fallback>"
        "</mc:AlternateContent><fill><patternFill patternType=\"solid\"><fgColor "
        "rgb=\"FF0000FF\"/></patternFill>"
        "</fill></fills>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\" fillId=\"0\" borderId=\"0\"/>"
        "<mc:AlternateContent><mc:Choice Requires=\"x14ac\"><xf numFmtId=\"9\" fillId=\"0\" borderId=\"1\" "
        "x14ac:applyStyle=\"1\"/></mc:Choice><mc:Fallback><xf numFmtId=\"9\" fillId=\"2\" borderId=\"0\"/>"
        "</mc:Fallback></mc:AlternateContent><xf numFmtId=\"4\" fillId=\"0\" borderId=\"2\"/></cellXfs>"
        "</styleSheet>";
    YellowStyles patch(styles);
    // borderOf reads the Choice of an alternate entry, so format 1 has border 1 though its
    // Fallback has 0.
    EXPECT_EQ(patch.borderOf(1), 1);
    EXPECT_EQ(patch.borderOf(2), 2);
    // Each alternate entry counts once. The three fills put yellow at 3, and the three formats put
    // the clones of 2 and 1 at 3 and 4.
    EXPECT_EQ(patch.yellowOf(2), 3);
    EXPECT_EQ(patch.yellowOf(1), 4);
    pugi::xml_document doc;
    const pugi::xml_node root = parseRoot(doc, patch.text());
    EXPECT_EQ(attr(root.child("fills"), "count"), "4");
    EXPECT_EQ(attr(root.child("fills").last_child().child("patternFill").child("fgColor"), "rgb"),
              "FFFFFF00");
    const pugi::xml_node cellXfs = root.child("cellXfs");
    EXPECT_EQ(attr(cellXfs, "count"), "5");
    std::vector<pugi::xml_node> entries;
    for (pugi::xml_node entry : cellXfs.children())
        entries.push_back(entry);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(attr(entries[3], "numFmtId"), "4") << "the clone of 2 comes from 2";
    EXPECT_EQ(attr(entries[3], "fillId"), "3");
    // The clone of 1 keeps both alternatives, each yellow.
    EXPECT_EQ(std::string(entries[4].name()), "mc:AlternateContent");
    const pugi::xml_node choice = entries[4].child("mc:Choice").child("xf");
    const pugi::xml_node fallback = entries[4].child("mc:Fallback").child("xf");
    EXPECT_EQ(attr(choice, "borderId"), "1");
    EXPECT_EQ(attr(choice, "x14ac:applyStyle"), "1");
    EXPECT_EQ(attr(fallback, "numFmtId"), "9");
    for (const pugi::xml_node xf : {choice, fallback}) {
        EXPECT_EQ(attr(xf, "fillId"), "3");
        EXPECT_EQ(attr(xf, "applyFill"), "1");
    }
    // A reread output takes the cloned alternate entry as yellow and maps its source to it, adding
    // nothing.
    YellowStyles again(patch.text());
    EXPECT_EQ(again.yellowOf(4), 4) << "a yellow alternate entry is known as yellow";
    EXPECT_EQ(again.yellowOf(1), 4);
    EXPECT_FALSE(again.changed());
}

TEST(YellowStyles, AddsClonesAfterTheHighestIndexCellsUse) {
    // Cells name format 5 of a list of 3: they look plain, and a clone at 5
    // would turn them yellow.
    YellowStyles patch(kStyles);
    // Padding up to index 5 fills 3, 4 and 5 with plain formats, so the clone of 1 moves to 6.
    // Format 5 is now a plain padding entry, and its clone at 7 is plain apart from fill 2.
    patch.reserveFormatsUpTo(5);
    EXPECT_EQ(patch.yellowOf(1), 6);
    EXPECT_EQ(patch.yellowOf(5), 7) << "an index beyond the list gets a plain clone";
    EXPECT_EQ(patch.borderOf(5), patch.borderOf(0));
    pugi::xml_document doc;
    const pugi::xml_node cellXfs = parseRoot(doc, patch.text()).child("cellXfs");
    EXPECT_EQ(attr(cellXfs, "count"), "8");
    std::vector<pugi::xml_node> xfs;
    for (pugi::xml_node xf : cellXfs.children("xf"))
        xfs.push_back(xf);
    ASSERT_EQ(xfs.size(), 8u);
    for (std::size_t padding : {3u, 4u, 5u}) {
        EXPECT_EQ(attr(xfs[padding], "fillId"), "0") << padding;
        EXPECT_EQ(attr(xfs[padding], "fontId"), "0") << padding;
        EXPECT_EQ(attr(xfs[padding], "borderId"), "0") << padding;
        EXPECT_EQ(attr(xfs[padding], "numFmtId"), "0") << padding;
    }
    EXPECT_EQ(attr(xfs[6], "numFmtId"), "164");
    EXPECT_EQ(attr(xfs[6], "fillId"), "2");
    EXPECT_EQ(attr(xfs[7], "fillId"), "2");
    EXPECT_EQ(attr(xfs[7], "numFmtId"), "0");
}

// Whatever format 0 is, a cell naming an index beyond the list shows its value
// as General, as the reader shows it, and so does its clone.
TEST(YellowStyles, IndexesBeyondTheListLookPlainWhateverFormatZeroIs) {
    std::string styles = kStyles;
    const std::string plainFirst = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    // Format 0 becomes a dated, bold, bordered format. The padding and the clone of index 4 still
    // take numFmtId, fontId and border 0 rather than copying format 0.
    styles.replace(styles.find(plainFirst), plainFirst.size(),
                   "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"1\" xfId=\"0\"/>");
    YellowStyles patch(styles);
    patch.reserveFormatsUpTo(4);
    const int clone = patch.yellowOf(4);
    EXPECT_EQ(patch.borderOf(4), 0);
    EXPECT_EQ(patch.borderOf(0), 1);
    pugi::xml_document doc;
    std::vector<pugi::xml_node> xfs;
    for (pugi::xml_node xf : parseRoot(doc, patch.text()).child("cellXfs").children("xf"))
        xfs.push_back(xf);
    ASSERT_LT(static_cast<std::size_t>(clone), xfs.size());
    EXPECT_EQ(attr(xfs[static_cast<std::size_t>(clone)], "numFmtId"), "0");
    EXPECT_EQ(attr(xfs[static_cast<std::size_t>(clone)], "fontId"), "0");
    EXPECT_EQ(attr(xfs[static_cast<std::size_t>(clone)], "fillId"), "2");
}

TEST(YellowStyles, RejectsDamagedParts) {
    // An unterminated styleSheet and an empty text both throw xml::XmlError from the constructor.
    EXPECT_THROW(YellowStyles("<styleSheet><fills>"), xml::XmlError);
    EXPECT_THROW(YellowStyles(""), xml::XmlError);
}

} // namespace
} // namespace tallowin::engine
