/*
 * Opens a workbook's zip container from a path or from bytes in memory and reads its parts under a
 * per-part size cap. Both openers check the first eight bytes before libzip sees the data: an OLE
 * compound file or anything not starting with "PK" ends in a thrown Error naming the reason, and
 * only a zip-looking input reaches libzip. The resulting Package owns the libzip handle (and, for
 * bytes, the buffer it reads from) until it is destroyed. Every lookup goes through locate, so
 * contains, entryName and read all resolve part names the same way.
 */
#include "engine/package.h"

#include "engine/error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <zip.h>

namespace tallowin::engine {

namespace {

constexpr std::string_view kZipMagic = "PK";
constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// OLE directory names are UTF-16LE, so the ASCII name is widened by appending a zero byte after
// each character ("Book" becomes B,0,o,0,o,0,k,0) and searched for anywhere in the bytes.
bool containsUtf16Name(std::string_view bytes, std::string_view asciiName) {
    std::string wide;
    for (char c : asciiName) {
        wide += c;
        wide += '\0';
    }
    return bytes.find(wide) != std::string_view::npos;
}

// An OLE compound file is either a legacy .xls or, when it holds the streams
// of an encrypted package, a password-protected Office Open XML workbook.
[[noreturn]] void rejectOle(std::string_view bytes) {
    // The encryption streams are checked first, so a file holding them reports PasswordProtected
    // even if it also holds a Workbook or Book name.
    if (containsUtf16Name(bytes, "EncryptedPackage") || containsUtf16Name(bytes, "EncryptionInfo"))
        throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected");
    if (containsUtf16Name(bytes, "Workbook") || containsUtf16Name(bytes, "Book"))
        throw Error(ErrorCode::UnsupportedFormat,
                    "legacy Excel 97-2003 workbooks (.xls) are not supported; save it as .xlsx");
    throw Error(ErrorCode::NotAWorkbook, "not a workbook (an OLE compound file of another kind)");
}

// Throws the reason a file that does not start like a zip cannot be read.
[[noreturn]] void rejectNonZip(std::string_view head, const std::string& extension) {
    if (head.empty())
        throw Error(ErrorCode::NotAWorkbook, "the file is empty");
    if (extension == "csv" || extension == "tsv" || extension == "txt")
        throw Error(ErrorCode::UnsupportedFormat, "text files (." + extension + ") are not supported");
    if (extension == "xls")
        throw Error(ErrorCode::NotAWorkbook, "not a workbook (the .xls file is not an Excel file)");
    throw Error(ErrorCode::NotAWorkbook, "not a workbook (the file is not a zip package)");
}

// Maps the libzip error code from an open to an ErrorCode; codes without a case of their own are
// reported as a damaged zip with libzip's own text.
[[noreturn]] void throwZipOpenError(int code) {
    switch (code) {
    case ZIP_ER_NOENT:
        throw Error(ErrorCode::FileNotFound, "the file does not exist");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        throw Error(ErrorCode::FileUnreadable, "the file cannot be read");
    case ZIP_ER_MEMORY:
        throw Error(ErrorCode::TooLarge, "not enough memory to open the package");
    default: {
        // The code is wrapped in a zip_error_t only to get its message, and is released before the
        // throw.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = "the zip package is damaged or truncated (";
        message += zip_error_strerror(&error);
        message += ")";
        zip_error_fini(&error);
        throw Error(ErrorCode::Damaged, message);
    }
    }
}

} // namespace

std::unique_ptr<Package> Package::openFile(const std::string& path, ReadLimits limits) {
    struct stat info {};
    // ENOTDIR, like ENOENT, means a folder in the path is missing or is a file, so it is also
    // reported as FileNotFound.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error(ErrorCode::FileNotFound, "the file does not exist");
        throw Error(ErrorCode::FileUnreadable,
                    std::string("the file cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        throw Error(ErrorCode::FileUnreadable, "not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(ErrorCode::FileUnreadable,
                    std::string("the file cannot be read: ") + std::strerror(errno));
    // The head holds fewer than eight bytes for a shorter file; an empty head is reported by
    // rejectNonZip as an empty file.
    std::string head(kOleMagic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head == kOleMagic) {
        // Only the directory names matter; encrypted packages are ordinary
        // sized, and the cap keeps a huge .xls from being read whole.
        std::string bytes = head;
        // The compound file is read up to its size but never past maxPartBytes; the eight bytes
        // already read stay at the front.
        bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limits.maxPartBytes));
        in.read(bytes.data() + head.size(), static_cast<std::streamsize>(bytes.size() - head.size()));
        bytes.resize(head.size() + static_cast<std::size_t>(in.gcount()));
        // rejectOle never returns, so an OLE file never reaches the zip check or libzip.
        rejectOle(bytes);
    }
    if (!head.starts_with(kZipMagic))
        rejectNonZip(head, lowerExtension(path));
    in.close();

    int code = 0;
    // libzip reopens the file by path; the stream used for the head is closed first.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr)
        throwZipOpenError(code);
    std::unique_ptr<Package> package(new Package());
    package->zip_ = archive;
    package->path_ = path;
    package->limits_ = limits;
    return package;
}

std::unique_ptr<Package> Package::openBytes(std::string bytes, ReadLimits limits) {
    const std::string_view head = std::string_view(bytes).substr(0, kOleMagic.size());
    if (head == kOleMagic)
        rejectOle(bytes);
    if (!head.starts_with(kZipMagic))
        rejectNonZip(head, {});

    std::unique_ptr<Package> package(new Package());
    package->bytes_ = std::move(bytes);
    package->limits_ = limits;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(package->bytes_.data(), package->bytes_.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        throw Error(ErrorCode::TooLarge, "not enough memory to open the package");
    }
    package->zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (package->zip_ == nullptr) {
        // The source is freed here because a failed zip_open_from_source leaves it with the
        // caller.
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        throwZipOpenError(code);
    }
    zip_error_fini(&error);
    return package;
}

Package::~Package() {
    // zip_discard closes the archive without writing anything back, which suits a read-only
    // package.
    if (zip_ != nullptr)
        zip_discard(zip_);
}

// Returns the entry index, or a negative value when no entry matches; leading slashes are stripped
// ("/xl/workbook.xml" finds "xl/workbook.xml") and an exact match wins over a case-insensitive
// one.
long long Package::locate(std::string_view partName) const {
    while (partName.starts_with('/'))
        partName.remove_prefix(1);
    const std::string name(partName);
    zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0)
        index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    return index;
}

bool Package::contains(std::string_view partName) const {
    return locate(partName) >= 0;
}

std::string Package::entryName(std::string_view partName) const {
    const zip_int64_t index = locate(partName);
    const char* name =
        index < 0 ? nullptr : zip_get_name(zip_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
    // The raw name is returned as stored, so a caller can write the entry back under the same
    // bytes.
    return name ? std::string(name) : std::string();
}

std::string Package::read(std::string_view partName) const {
    const zip_int64_t index = locate(partName);
    if (index < 0)
        throw Error(ErrorCode::Damaged, "the part " + std::string(partName) + " is missing");
    const std::string name(partName);
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        const int code = zip_error_code_zip(zip_get_error(zip_));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected");
        throw Error(ErrorCode::Damaged, "the part " + name + " cannot be read (" + zip_strerror(zip_) + ")");
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    // Without a size from the zip directory the buffer starts at 64 KiB and grows by doubling.
    std::size_t capacity = 1 << 16;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        capacity = static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size, limits_.maxPartBytes)) + 1;

    std::string bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(std::min(std::max(capacity, bytes.size() * 2), limits_.maxPartBytes + 1));
        const zip_int64_t got = zip_fread(file, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            std::string reason = zip_file_strerror(file);
            zip_fclose(file);
            throw Error(ErrorCode::Damaged, "the part " + name + " is damaged (" + reason + ")");
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
        // With the default limit of 1 << 30 the message says 1024 MB, since the limit is shown
        // shifted down by 20 bits.
        if (used > limits_.maxPartBytes) {
            zip_fclose(file);
            throw Error(ErrorCode::TooLarge, "the part " + name + " inflates to more than " +
                                                 std::to_string(limits_.maxPartBytes >> 20) +
                                                 " MB (a zip bomb?)");
        }
    }
    zip_fclose(file);
    // The buffer is trimmed to the bytes actually read, dropping the spare slot and any unused
    // growth.
    bytes.resize(used);
    return bytes;
}

std::vector<std::string> Package::partNames() const {
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
        // Entries whose name libzip cannot give are skipped, so the list can be shorter than the
        // entry count.
        if (name != nullptr)
            names.emplace_back(name);
    }
    return names;
}

} // namespace tallowin::engine
