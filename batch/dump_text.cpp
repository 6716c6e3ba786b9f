#include "batch/dump_text.h"

#include "engine/book.h"
#include "engine/numfmt/number_format.h"

#include <charconv>
#include <ostream>

namespace tallowin::batch {

namespace {

bool needsEscape(std::string_view text) {
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '\\')
            return true;
    }
    return false;
}

void appendField(std::string& out, std::string_view text) {
    if (needsEscape(text))
        out += numfmt::escapeField(text);
    else
        out += text;
}

void appendNumber(std::string& out, std::uint32_t value) {
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Collects output lines and hands them to the stream in large blocks.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushSize + 4096); }
    ~LineWriter() { flush(); }

    // The fields every line of a sheet starts with: file, sheet index, sheet name.
    void startSheet(std::string_view path, int index, std::string_view name) {
        prefix_.clear();
        appendField(prefix_, path);
        prefix_ += '\t';
        appendNumber(prefix_, static_cast<std::uint32_t>(index));
        prefix_ += '\t';
        appendField(prefix_, name);
        prefix_ += '\t';
    }
    void cell(std::uint32_t row, std::uint32_t column, std::string_view text) {
        buffer_ += prefix_;
        appendNumber(buffer_, row);
        buffer_ += '\t';
        appendNumber(buffer_, column);
        buffer_ += '\t';
        appendField(buffer_, text);
        buffer_ += '\n';
        if (buffer_.size() >= kFlushSize)
            flush();
    }
    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlushSize = 1 << 16;
    std::ostream& out_;
    std::string buffer_;
    std::string prefix_;
};

void dumpWorkbook(const std::string& path, LineWriter& writer) {
    const auto workbook = engine::openBook(path);
    for (int index = 0; index < workbook->worksheetCount(); ++index) {
        const engine::BookSheet& sheet = workbook->worksheet(index);
        writer.startSheet(path, index + 1, sheet.name());
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
            if (!text.empty())
                writer.cell(row, column, text);
        });
        sheet.unload();
    }
}

} // namespace

int dumpText(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
    int status = 0;
    LineWriter writer(out);
    for (const std::string& path : paths) {
        try {
            dumpWorkbook(path, writer);
        } catch (const std::exception& error) {
            writer.flush();
            err << "tallowin-batch: " << path << ": " << error.what() << '\n';
            status = 1;
        }
    }
    return status;
}

} // namespace tallowin::batch
