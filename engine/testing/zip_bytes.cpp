/*
 * Builds zip packages for tests: zipBytes and writeZip hand entries to the engine's own writer,
 * while laidOutZipBytes writes every header field itself, so a test fixes the method, level, DOS
 * time, date and comment. Each laid-out entry's fields are built once and copied into both its
 * local header and its directory record, so the two agree. The directory is appended after the
 * last entry's data, then the end record.
 */
#include "engine/testing/zip_bytes.h"

#include "engine/common/binary_fields.h"
#include "engine/common/output_file.h"
#include "engine/zip/zip_archive.h"
#include "engine/zip/zip_bytes.h"

#include <stdexcept>
#include <zlib.h>

namespace tallowin::engine::testing {

namespace {

void put16(std::string& out, std::uint32_t value) {
    char field[2];
    writeU16(field, static_cast<std::uint16_t>(value));
    out.append(field, sizeof field);
}

void put32(std::string& out, std::uint32_t value) {
    char field[4];
    writeU32(field, value);
    out.append(field, sizeof field);
}

// Negative window bits make zlib write raw deflate data, with no zlib header or checksum, as a zip
// entry holds it.
std::string rawDeflate(const std::string& data, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start deflating");
    // deflateBound sizes the buffer so that one deflate call with Z_FINISH finishes the whole
    // input; the buffer is then cut to total_out.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib cannot deflate");
    return out;
}

} // namespace

std::string zipBytes(const Entries& entries) {
    return engine::zipBytes(entries);
}

void writeZip(const std::filesystem::path& path, const Entries& entries) {
    OutputFile file(path.string());
    writeZipEntries(file.fd(), entries);
    file.replaceTarget(nullptr);
}

std::string laidOutZipBytes(const std::vector<LaidOutEntry>& entries, std::uint16_t dosTime,
                            std::uint16_t dosDate, std::string_view comment) {
    std::string zip, directory;
    for (const LaidOutEntry& entry : entries) {
        // A present level of 0 still deflates; only an empty optional stores the data as it is.
        const std::string stored =
            entry.deflateLevel ? rawDeflate(entry.data, *entry.deflateLevel) : entry.data;
        // The CRC covers the uncompressed data, not the stored bytes.
        const auto crc = static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(entry.data.data()), entry.data.size()));
        std::string fields;                          // shared by the local header and the directory record
        put16(fields, entry.deflateLevel ? 20 : 10); // version needed
        put16(fields, 0);                            // flags
        put16(fields, entry.deflateLevel ? ZipEntry::kDeflated : ZipEntry::kStored);
        put16(fields, dosTime);
        put16(fields, dosDate);
        put32(fields, crc);
        put32(fields, static_cast<std::uint32_t>(stored.size()));
        put32(fields, static_cast<std::uint32_t>(entry.data.size()));
        put16(fields, static_cast<std::uint32_t>(entry.name.size()));
        put16(fields, 0); // extra field length

        // Taken before the signature is appended, so the record points at the local header's first
        // byte; the first entry gets 0.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        put32(zip, 0x04034b50);
        zip += fields + entry.name + stored;

        put32(directory, 0x02014b50);
        put16(directory, 20); // made by
        directory += fields;
        put16(directory, 0); // comment length
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    // End record: disk numbers 0, the entry count for this disk and in total, the directory's size
    // and offset, then the comment.
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint32_t>(entries.size()));
    put16(zip, static_cast<std::uint32_t>(entries.size()));
    put32(zip, static_cast<std::uint32_t>(directory.size()));
    put32(zip, directoryOffset);
    put16(zip, static_cast<std::uint32_t>(comment.size()));
    zip += comment;
    return zip;
}

} // namespace tallowin::engine::testing
