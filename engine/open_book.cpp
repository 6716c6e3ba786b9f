#include "engine/open_book.h"

#include "engine/common/binary_fields.h"
#include "engine/common/error.h"
#include "engine/ods/ods_book.h"
#include "engine/xls/xls_book.h"
#include "engine/xlsb/xlsb_book.h"
#include "engine/xlsx/xlsx_book.h"
#include "engine/xml/xml_edit.h"
#include "engine/xml/xml_text.h"
#include "engine/zip/opc.h"
#include "engine/zip/package.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tallowin::engine {

namespace {

constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kZipMagic = "PK";

// The first bytes of a regular file, fewer when it is shorter; none when it
// cannot be read, which opening the package reports.
std::optional<std::string> fileHead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> head;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string bytes(kOleMagic.size(), '\0');
        const ssize_t count = ::read(fd, bytes.data(), bytes.size());
        if (count >= 0) {
            bytes.resize(static_cast<std::size_t>(count));
            head = std::move(bytes);
        }
    }
    ::close(fd);
    return head;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return lowerCase(path.substr(dot + 1));
}

// A file that is no zip package says what it is when its head or name tell;
// anything else is left to the package's own refusal.
void refuseNonZip(std::string_view head, const std::string& extension) {
    if (head.starts_with(kZipMagic))
        return;
    if (head.empty())
        throw Error(ErrorCode::NotAWorkbook, "the file is empty");
    if (extension == "csv" || extension == "tsv" || extension == "txt")
        throw Error(ErrorCode::UnsupportedFormat, "text files (." + extension + ") are not supported");
    if (extension == "xls")
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (the .xls file is not an Excel file)");
}

// Excel 2.x to 4.0 files are a bare BIFF2-4 stream, not a compound file.
// Throws Error (UnsupportedFormat) naming the version for a file whose first
// bytes are such a stream's BOF record; returns for anything else.
void refuseExcel4AndOlder(std::string_view head) {
    struct OlderVersion {
        std::uint16_t bofType;
        std::string_view name;
    };
    static constexpr OlderVersion kOlderVersions[] = {
        {0x0009, "Excel 2.x (BIFF2)"}, {0x0209, "Excel 3.0 (BIFF3)"}, {0x0409, "Excel 4.0 (BIFF4)"}};
    if (head.size() < 8)
        return;
    const std::uint16_t type = readU16(head.data());
    const std::uint16_t size = readU16(head.data() + 2);
    const auto older = std::find_if(std::begin(kOlderVersions), std::end(kOlderVersions),
                                    [&](const OlderVersion& version) { return version.bofType == type; });
    if (older == std::end(kOlderVersions) || size < 4 || size > 16)
        return;
    const std::uint16_t kind = readU16(head.data() + 6);
    const std::string_view what = kind == 0x0010 ? "worksheets" : kind == 0x0100 ? "workbooks" : "files";
    throw Error(ErrorCode::UnsupportedFormat, std::string(older->name) + " " + std::string(what) +
                                                  " are not supported; save it as Excel 97-2003 or .xlsx");
}

// What an OpenDocument package of the media type
// application/vnd.oasis.opendocument.<kind>[-template|-master|...] holds.
std::string openDocumentKind(std::string_view kind) {
    kind = kind.substr(0, kind.find_first_of("-\r\n\t "));
    static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
        {"text", "an OpenDocument text document"}, {"presentation", "an OpenDocument presentation"},
        {"graphics", "an OpenDocument drawing"},   {"chart", "an OpenDocument chart"},
        {"formula", "an OpenDocument formula"},    {"image", "an OpenDocument image"},
        {"database", "an OpenDocument database"}};
    for (const auto& [name, description] : kKinds) {
        if (kind == name)
            return std::string(description);
    }
    return "an OpenDocument file of another kind";
}

constexpr std::string_view kSpreadsheetType = "application/vnd.oasis.opendocument.spreadsheet";
// A spreadsheet template (.ots) holds the same parts; it is read, filled and
// saved as one, its own type kept.
constexpr std::string_view kTemplateType = "application/vnd.oasis.opendocument.spreadsheet-template";

bool namesSpreadsheet(std::string_view mediaType) {
    while (!mediaType.empty() && isXmlSpace(mediaType.back()))
        mediaType.remove_suffix(1);
    return mediaType == kSpreadsheetType || mediaType == kTemplateType;
}

// True for a package that is an OpenDocument spreadsheet: its mimetype entry
// (first, as the format asks, or anywhere) or, without one, its manifest
// names the spreadsheet media type.
bool isOpenDocumentSpreadsheet(const Package& package) {
    if (package.contains("mimetype"))
        return namesSpreadsheet(package.read("mimetype"));
    if (!package.contains("META-INF/manifest.xml") || package.contains("[Content_Types].xml"))
        return false;
    const std::string manifest = package.read("META-INF/manifest.xml");
    xml::TagScanner scanner(manifest);
    xml::Tag tag;
    try {
        while (scanner.next(tag)) {
            if (tag.isOpening() && tag.localName() == "file-entry" &&
                xml::attribute(tag.text, "manifest:full-path") == "/") {
                const auto type = xml::attribute(tag.text, "manifest:media-type");
                return type && namesSpreadsheet(*type);
            }
        }
    } catch (const xml::XmlError&) {
        return false;
    }
    return false;
}

constexpr std::string_view kBinaryWorkbookType = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";

// True when the package's main part is a binary workbook (workbook.bin), by
// its content type, or by its name when [Content_Types].xml does not say.
bool isBinaryWorkbook(const Package& package) {
    const std::optional<std::string> main = mainPartName(package);
    if (!main)
        return false;
    const std::string type = contentTypeOf(package, *main);
    if (!type.empty())
        return type == kBinaryWorkbookType;
    return lowerCase(*main).ends_with(".bin");
}

// A zip package: an OpenDocument spreadsheet, a binary workbook, or an
// Office Open XML one. An OpenDocument file of another kind is no workbook.
std::unique_ptr<Book> openPackage(std::unique_ptr<Package> package) {
    if (isOpenDocumentSpreadsheet(*package))
        return ods::openOdsBook(std::move(package));
    // Spreadsheet applications open no Office package without its content
    // types, so nothing made of one could be opened either.
    const bool hasContentTypes = package->contains("[Content_Types].xml");
    if (!hasContentTypes && !package->contains("mimetype"))
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (the package has no [Content_Types].xml)");
    if (!hasContentTypes) {
        const std::string mimeType = package->read("mimetype");
        constexpr std::string_view kOpenDocument = "application/vnd.oasis.opendocument.";
        if (mimeType.starts_with(kOpenDocument) &&
            !mimeType.substr(kOpenDocument.size()).starts_with("spreadsheet"))
            throw Error(ErrorCode::NotAWorkbook,
                        "not a workbook (" +
                            openDocumentKind(std::string_view(mimeType).substr(kOpenDocument.size())) +
                            ", not a spreadsheet)");
    }
    if (isBinaryWorkbook(*package))
        return xlsb::openXlsbBook(std::move(package));
    return XlsxBook::open(std::move(package));
}

} // namespace

std::unique_ptr<Book> openBook(const std::string& path, ReadLimits limits) {
    if (const std::optional<std::string> head = fileHead(path)) {
        if (*head == kOleMagic)
            return xls::openXlsBook(path, limits);
        refuseExcel4AndOlder(*head);
        refuseNonZip(*head, lowerExtension(path));
    }
    return openPackage(Package::openFile(path, limits));
}

std::unique_ptr<Book> openBookBytes(std::string bytes, ReadLimits limits) {
    if (bytes.starts_with(kOleMagic))
        return xls::openXlsBookBytes(std::move(bytes), limits);
    refuseExcel4AndOlder(bytes);
    refuseNonZip(std::string_view(bytes).substr(0, kOleMagic.size()), {});
    return openPackage(Package::openBytes(std::move(bytes), limits));
}

} // namespace tallowin::engine
