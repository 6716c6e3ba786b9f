#include "batch/dump_text.h"

#include "core/jobs.h"
#include "core/scan.h"
#include "engine/open_book.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

namespace tallowin::batch {

namespace {

// Lines are gathered into blocks of about this size before they are written;
// large, since every block handed from a reading job to the writer may wake a
// thread.
constexpr std::size_t kBlockSize = 1 << 20;

bool isSpecial(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\\';
}

// Whether the text may hold a character to escape, eight bytes at a time: a
// byte below 14 (tab, newline, carriage return, and the other controls, which
// merely take the slower path) or a backslash.
bool mayNeedEscape(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t backslashes = word ^ (kOnes * '\\');
        if ((((word - kOnes * 14) & ~word) | ((backslashes - kOnes) & ~backslashes)) & kHighBits)
            return true;
    }
    return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isSpecial);
}

// Appends a field with tab, newline, carriage return and backslash escaped.
void appendField(std::string& out, std::string_view text) {
    if (!mayNeedEscape(text)) {
        out.append(text);
        return;
    }
    for (const char c : text) {
        if (!isSpecial(c)) {
            out += c;
            continue;
        }
        out += '\\';
        out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
    }
}

void appendNumber(std::string& out, std::uint32_t value) {
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Writes the lines of the cells into a block and hands each full block on.
class LineWriter {
public:
    // `handOff` receives a full block and leaves in its place an empty one
    // (which may be a recycled block, keeping its capacity).
    explicit LineWriter(std::function<void(std::string& block)> handOff) : handOff_(std::move(handOff)) {
        block_.reserve(kBlockSize + 4096);
    }

    // The fields every line of a sheet starts with: file, sheet index, sheet name.
    void startSheet(std::string_view path, int index, std::string_view name) {
        prefix_.clear();
        appendField(prefix_, path);
        prefix_ += '\t';
        appendNumber(prefix_, static_cast<std::uint32_t>(index));
        prefix_ += '\t';
        appendField(prefix_, name);
        prefix_ += '\t';
        rowFields_.clear();
        row_ = 0;
    }
    void cell(std::uint32_t row, std::uint32_t column, std::string_view text) {
        // The row's number is written once for all its cells.
        if (row != row_) {
            row_ = row;
            rowFields_.assign(prefix_);
            appendNumber(rowFields_, row);
            rowFields_ += '\t';
        }
        block_ += rowFields_;
        appendNumber(block_, column);
        block_ += '\t';
        appendField(block_, text);
        block_ += '\n';
        if (block_.size() >= kBlockSize)
            handOff();
    }
    void handOff() {
        if (!block_.empty())
            handOff_(block_);
    }

private:
    std::function<void(std::string&)> handOff_;
    std::string block_;
    std::string prefix_;    // file, sheet index and name, each followed by a tab
    std::string rowFields_; // the prefix, then the row's number and a tab
    std::uint32_t row_ = 0; // the row of rowFields_; 0 for none
};

// What a file leaves on the error stream: the notes on its worksheets'
// repaired cells, then why it could not be read, if it could not.
struct FileMessages {
    std::string text;
    bool failed = false;
};

void dumpWorkbook(const std::string& path, LineWriter& writer, FileMessages& messages,
                  recalc::FormulaRecalculator& formulas) {
    const auto workbook = engine::openBook(path);
    recalc::FormulaCheck check;
    formulas.prepare(*workbook, path, nullptr, check);
    for (int index = 0; index < workbook->worksheetCount(); ++index) {
        const engine::BookSheet& sheet = workbook->worksheet(index);
        writer.startSheet(path, index + 1, sheet.name());
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
            if (!text.empty())
                writer.cell(row, column, text);
        });
        if (const QString note = highlight::RepairedCellsNote(sheet); !note.isEmpty())
            messages.text += "tallowin-batch: " + path + ": warning: " + note.toStdString() + '\n';
        sheet.unload();
    }
    if (const std::string warning = recalc::FormulaWarning(workbook->formulasLeftAsStored(), check);
        !warning.empty())
        messages.text += "tallowin-batch: " + path + ": warning: " + warning + '\n';
}

FileMessages dumpWorkbookReportingFailure(const std::string& path, LineWriter& writer,
                                          recalc::FormulaRecalculator& formulas) {
    FileMessages messages;
    try {
        dumpWorkbook(path, writer, messages, formulas);
    } catch (const std::exception& error) {
        messages.text += "tallowin-batch: " + path + ": " + error.what() + '\n';
        messages.failed = true;
    }
    writer.handOff(); // on a failure, the lines of the sheets read before it
    return messages;
}

int dumpInOrder(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err,
                recalc::FormulaRecalculator& formulas) {
    int status = 0;
    LineWriter writer([&](std::string& block) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
    });
    for (const std::string& path : paths) {
        const FileMessages messages = dumpWorkbookReportingFailure(path, writer, formulas);
        err << messages.text;
        if (messages.failed)
            status = 1;
    }
    return status;
}

// The blocks of every file, passed from the workers that read the files to
// the one thread that writes them, file after file in the order given. A
// worker ahead of the file being written keeps at most kQueuedBlocks blocks
// waiting, so memory stays bounded however large a file's output is; the
// worker of the file being written never waits, so the run cannot stall.
class OrderedBlocks {
public:
    explicit OrderedBlocks(std::size_t files) : files_(files) {}

    // Worker side: takes `block` over, leaving a recycled empty one.
    void push(std::size_t file, std::string& block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return file == writing_ || files_[file].blocks.size() < kQueuedBlocks; });
        files_[file].blocks.push_back(std::move(block));
        block = takeSpare();
        changed_.notify_all();
    }
    void finish(std::size_t file, FileMessages messages) {
        std::lock_guard lock(mutex_);
        files_[file].messages = std::move(messages);
        files_[file].done = true;
        changed_.notify_all();
    }

    // Writer side: writes every file's blocks, then its messages, in order.
    int writeAll(std::ostream& out, std::ostream& err) {
        int status = 0;
        for (std::size_t file = 0; file < files_.size(); ++file) {
            std::unique_lock lock(mutex_);
            writing_ = file;
            changed_.notify_all();
            for (;;) {
                changed_.wait(lock, [&] { return !files_[file].blocks.empty() || files_[file].done; });
                if (files_[file].blocks.empty())
                    break;
                std::string block = std::move(files_[file].blocks.front());
                files_[file].blocks.pop_front();
                changed_.notify_all();
                lock.unlock();
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
                block.clear();
                lock.lock();
                spares_.push_back(std::move(block));
            }
            err << files_[file].messages.text;
            if (files_[file].messages.failed)
                status = 1;
        }
        return status;
    }

private:
    static constexpr std::size_t kQueuedBlocks = 4;

    struct FileBlocks {
        std::deque<std::string> blocks;
        FileMessages messages;
        bool done = false;
    };

    std::string takeSpare() {
        if (spares_.empty())
            return {};
        std::string spare = std::move(spares_.back());
        spares_.pop_back();
        return spare;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FileBlocks> files_;
    std::vector<std::string> spares_;
    std::size_t writing_ = 0;
};

int dumpInParallel(const std::vector<std::string>& paths, int jobs, std::ostream& out, std::ostream& err,
                   recalc::FormulaRecalculator& formulas) {
    OrderedBlocks blocks(paths.size());
    std::atomic<std::size_t> nextFile = 0;
    std::vector<std::jthread> workers;
    for (int i = 0; i < jobs; ++i) {
        workers.emplace_back([&] {
            std::size_t file = 0;
            LineWriter writer([&](std::string& block) { blocks.push(file, block); });
            while ((file = nextFile++) < paths.size())
                blocks.finish(file, dumpWorkbookReportingFailure(paths[file], writer, formulas));
        });
    }
    return blocks.writeAll(out, err);
}

} // namespace

int dumpText(const std::vector<std::string>& paths, int jobs, std::ostream& out, std::ostream& err,
             recalc::RecalcMode mode, int secondsPerFile) {
    if (jobs <= 0)
        jobs = highlight::DefaultJobs();
    jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), paths.size()));
    recalc::FormulaRecalculator formulas(mode, {recalc::HelperBesideProgram(), jobs, secondsPerFile});
    return jobs <= 1 ? dumpInOrder(paths, out, err, formulas)
                     : dumpInParallel(paths, jobs, out, err, formulas);
}

} // namespace tallowin::batch
