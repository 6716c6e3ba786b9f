#include "batch/dump_text.h"

#include "engine/numfmt/number_format.h"
#include "engine/workbook.h"

#include <charconv>
#include <cstring>
#include <ostream>

namespace tallowin::batch {

namespace {

// Collects output lines and hands them to the stream in large blocks.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushSize + 4096); }
    ~LineWriter() { flush(); }

    void field(std::string_view text) {
        if (text.find_first_of("\t\n\r\\") == std::string_view::npos)
            buffer_ += text;
        else
            buffer_ += numfmt::escapeField(text);
    }
    void number(std::uint32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        buffer_.append(digits, end);
    }
    void separator() { buffer_ += '\t'; }
    void endLine() {
        buffer_ += '\n';
        if (buffer_.size() >= kFlushSize)
            flush();
    }
    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlushSize = 1 << 20;
    std::ostream& out_;
    std::string buffer_;
};

void dumpWorkbook(const std::string& path, LineWriter& writer) {
    const auto workbook = engine::Workbook::open(path);
    for (int index = 0; index < workbook->worksheetCount(); ++index) {
        const engine::Worksheet& sheet = workbook->worksheet(index);
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
            if (text.empty())
                return;
            writer.field(path);
            writer.separator();
            writer.number(static_cast<std::uint32_t>(index + 1));
            writer.separator();
            writer.field(sheet.name());
            writer.separator();
            writer.number(row);
            writer.separator();
            writer.number(column);
            writer.separator();
            writer.field(text);
            writer.endLine();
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
