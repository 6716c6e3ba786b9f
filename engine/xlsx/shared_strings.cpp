/*
 * Reads a workbook's shared string table into one character buffer plus a list of end offsets.
 * parse scans for each si start tag and hands the scanner to appendRichText, which appends the
 * text of every t element inside it and consumes everything up to the matching end tag. Each si,
 * even a self-closing empty one, adds one end offset, so string indexes stay aligned with the
 * table.
 */
#include "engine/xlsx/shared_strings.h"

#include "engine/xml/xml_scanner.h"

#include <algorithm>

namespace tallowin::engine {

void appendRichText(XmlScanner& scanner, std::string& out) {
    const std::size_t start = out.size();
    // depth starts at 1 for the si or is element whose start tag was already read; the loop ends
    // when that element's end tag brings it back to 0.
    int depth = 1;
    bool inText = false;
    bool preserve = false;
    std::size_t textStart = 0;
    while (depth > 0) {
        switch (scanner.next()) {
        case XmlScanner::Token::StartTag:
            // Phonetic runs are skipped whole, so their t elements never reach the output.
            if (scanner.name() == "rPh" || scanner.name() == "phoneticPr") {
                scanner.skipElement();
            } else if (!scanner.selfClosing()) {
                ++depth;
                inText = scanner.name() == "t";
                if (inText) {
                    bool found = false;
                    // Only a t with xml:space="preserve" keeps its leading and trailing blanks.
                    preserve = scanner.attribute("xml:space", found) == "preserve";
                    textStart = out.size();
                }
            }
            break;
        case XmlScanner::Token::EndTag:
            // A text of blanks only is content (the blank between two runs
            // "hello" and "world"), never indentation: it stays.
            if (inText && !preserve &&
                std::any_of(out.begin() + static_cast<std::ptrdiff_t>(textStart), out.end(),
                            [](char c) { return !isXmlSpace(c); }))
                trimXmlSpace(out, textStart);
            --depth;
            inText = false;
            break;
        case XmlScanner::Token::Text:
            if (inText)
                scanner.appendText(out);
            break;
        case XmlScanner::Token::End:
            scanner.fail("ends inside a string");
        }
    }
    // The _x escapes are decoded once over the joined text of all runs. The copy is made only when
    // "_x" occurs.
    if (out.find("_x", start) != std::string::npos) {
        std::string text = out.substr(start);
        decodeSpreadsheetEscapes(text);
        out.resize(start);
        out += text;
    }
}

SharedStrings SharedStrings::parse(std::string_view xml, std::string_view partName) {
    SharedStrings strings;
    // Reserving half the part's size up front limits regrowth; shrink_to_fit gives back the
    // surplus afterwards.
    strings.chars_.reserve(xml.size() / 2);
    XmlScanner scanner(xml, partName);
    for (auto token = scanner.next(); token != XmlScanner::Token::End; token = scanner.next()) {
        if (token != XmlScanner::Token::StartTag || scanner.name() != "si")
            continue;
        if (!scanner.selfClosing())
            appendRichText(scanner, strings.chars_);
        // at() takes the previous end as the start of a string, so ends 3, 3, 8 give [0,3), an
        // empty [3,3) and [3,8).
        strings.ends_.push_back(strings.chars_.size());
    }
    strings.chars_.shrink_to_fit();
    return strings;
}

} // namespace tallowin::engine
