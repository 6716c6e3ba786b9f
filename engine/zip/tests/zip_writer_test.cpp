#include "engine/testing/write_support.h"
#include "engine/zip/zip_writer.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <unistd.h>
#include <zlib.h>

namespace tallowin::engine {
namespace {

namespace fs = std::filesystem;

// Sheet-like text: rows that repeat with small changes, so that matches
// reach back across chunk boundaries, and some random bytes, so that a
// chunk deflated against the wrong dictionary shows.
std::string sheetLikeText(std::size_t size) {
    std::mt19937 random(7);
    std::string text;
    text.reserve(size + 64);
    for (int row = 1; text.size() < size; ++row) {
        text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>";
        text += std::to_string(random() % 5000) + "</v></c>";
        text += static_cast<char>(random() % 256);
        text += "</row>";
    }
    text.resize(size);
    return text;
}

// Inflates a whole raw deflate stream; empty unless it ends exactly at its
// last byte.
std::optional<std::string> inflateWhole(std::string compressed, std::size_t size) {
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    std::string out(size + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return whole ? std::optional(out) : std::nullopt;
}

// The zip file ZipWriter writes with one deflated entry holding `data`,
// given whole or, with `piece`, in pieces of that size.
std::string zipWithEntry(const fs::path& path, std::string_view data, unsigned threads,
                         std::size_t piece = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    {
        ZipWriter writer(fd, nullptr, threads);
        ZipEntry entry;
        entry.name = "xl/worksheets/sheet1.xml";
        if (piece == 0)
            writer.addDeflated(entry, data);
        else
            writer.addDeflated(entry, data.size(), [&](const ByteSink& sink) {
                for (std::size_t start = 0; start < data.size(); start += piece)
                    sink(data.substr(start, piece));
            });
        writer.finish({0}, "");
    }
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Entries up to the whole-entry limit are deflated whole, larger ones in
// chunks: sizes either side of both boundaries.
TEST(ZipWriterTest, DeflateInflatesToTheSameBytesForAnyNumberOfThreadsAndPieces) {
    const testing::TempFolder folder("zip-writer");
    constexpr std::size_t chunk = ZipWriter::kDeflateChunk;
    constexpr std::size_t whole = ZipWriter::kWholeDeflateLimit;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{40000}, chunk - 1, chunk, chunk + 1, whole - 1, whole,
          whole + 1, whole + chunk - 1, whole + chunk + 1, whole + 3 * chunk + 70000}) {
        SCOPED_TRACE(size);
        const std::string data = sheetLikeText(size);
        const fs::path path = folder.path() / "out.zip";
        const std::string oneThread = zipWithEntry(path, data, 1);
        for (const unsigned threads : {2U, 3U})
            EXPECT_EQ(zipWithEntry(path, data, threads), oneThread) << threads << " threads";
        // The same bytes however the data comes in pieces.
        for (const std::size_t piece : {std::size_t{1000}, chunk / 3 + 7})
            EXPECT_EQ(zipWithEntry(path, data, 2, piece), oneThread) << "pieces of " << piece;
        // One ordinary deflate stream, ending with its data, and the right CRC.
        const testing::ZipFile written(path);
        EXPECT_EQ(inflateWhole(written.stored(0), size), data);
        EXPECT_EQ(written.directory().entries[0].crc,
                  crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    }
}

} // namespace
} // namespace tallowin::engine
