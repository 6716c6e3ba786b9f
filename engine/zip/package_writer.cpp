/*
 * Writes a package by walking the source's zip directory in order. For each entry it asks the
 * edits for new bytes and deflates them; otherwise it verifies the stored entry and copies it raw.
 * Entries marked rewrittenLast are written after all the others, and added entries are appended
 * after those. order tells finish which written entry fills each place of the central directory,
 * so the directory keeps the source's order. writePackage wraps this in an OutputFile that
 * replaces the target only after every entry is written. ReplacedEdits adapts a map of ready-made
 * bytes to PackageEdits.
 */
#include "engine/zip/package_writer.h"

#include "engine/common/error.h"
#include "engine/common/output_file.h"
#include "engine/zip/package.h"
#include "engine/zip/zip_writer.h"

#include <algorithm>
#include <cerrno>

namespace tallowin::engine {

namespace {

// A new entry: no attributes of its own, the time of the package's first entry.
ZipEntry newEntry(const std::string& name, const ZipDirectory& directory) {
    ZipEntry entry;
    entry.name = name;
    entry.versionMadeBy = 20;
    if (!directory.entries.empty()) {
        // With an empty source directory, the time fields keep the values ZipEntry gives them by
        // default.
        entry.dosTime = directory.entries.front().dosTime;
        entry.dosDate = directory.entries.front().dosDate;
    }
    const bool ascii = std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; });
    // Bit 11 of the zip flags marks the name as UTF-8; it is set only when some byte of the name
    // is 0x80 or above.
    entry.flags = ascii ? 0 : 0x0800;
    return entry;
}

void writeEntries(const Package& source, PackageEdits& edits, ZipWriter& writer) {
    const std::vector<ZipEntry>& entries = source.directory().entries;
    std::vector<std::size_t> order(entries.size());
    auto write = [&](std::size_t index) {
        const ZipEntry& entry = entries[index];
        // The EntryBytes lives only within this branch, so a changed entry's bytes are freed as
        // soon as it is written.
        if (const std::optional<EntryBytes> bytes = edits.rewrite(entry.name)) {
            writer.addDeflated(entry, bytes->sizeHint, bytes->source);
        } else {
            // Verifying first means a damaged stored entry throws before any of its bytes reach
            // the output.
            source.verify(index);
            writer.copy(source.bytes(), entry);
        }
        // written() - 1 is the position of the entry just written. For example, with source
        // entries A, B, C and B rewritten last, A is written 0th, C 1st and B 2nd, giving order
        // {0, 2, 1}, so B keeps its second place in the directory.
        order[index] = writer.written() - 1;
    };
    std::vector<std::size_t> last;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (edits.rewrittenLast(entries[i].name))
            last.push_back(i);
        else
            write(i);
    }
    for (const std::size_t index : last)
        write(index);
    for (const auto& [name, bytes] : edits.added()) {
        writer.addDeflated(newEntry(name, source.directory()), bytes);
        order.push_back(writer.written() - 1);
    }
    writer.finish(order, source.directory().comment);
}

// Edits given as the new bytes of each changed entry.
class ReplacedEdits : public PackageEdits {
public:
    ReplacedEdits(const Package& source, const ReplacedEntries& replaced)
        : source_(source), replaced_(replaced) {}
    std::optional<EntryBytes> rewrite(const std::string& entryName) override {
        const auto found = replaced_.find(entryName);
        if (found == replaced_.end())
            return std::nullopt;
        const std::string& bytes = found->second;
        // The lambda holds a reference into replaced_, so the map must stay alive until the writer
        // has consumed the bytes.
        return EntryBytes{bytes.size(), [&bytes](const ByteSink& sink) { sink(bytes); }};
    }
    ReplacedEntries added() override {
        ReplacedEntries added;
        for (const auto& [name, bytes] : replaced_)
            if (source_.entryName(name) != name)
                added.emplace(name, bytes);
        return added;
    }

private:
    const Package& source_;
    const ReplacedEntries& replaced_;
};

} // namespace

EntryBytes EntryBytes::whole(std::string bytes) {
    const std::uint64_t size = bytes.size();
    return {size, [bytes = std::move(bytes)](const ByteSink& sink) { sink(bytes); }};
}

std::optional<EntryBytes> EntryBytes::whole(std::optional<std::string> bytes) {
    if (!bytes)
        return std::nullopt;
    return whole(std::move(*bytes));
}

std::string EntryBytes::collect() const {
    std::string bytes;
    // sizeHint only sizes the reservation; the string still grows if the source yields more.
    bytes.reserve(sizeHint);
    source([&bytes](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

void writePackage(const Package& source, PackageEdits& edits, const std::string& targetPath,
                  const std::atomic<bool>* cancel) {
    // Checking before the try means a save cancelled in advance creates no output at all.
    if (cancel && cancel->load())
        throwWriteError(ECANCELED, targetPath);
    try {
        OutputFile output(targetPath);
        ZipWriter writer(output.fd(), cancel);
        writeEntries(source, edits, writer);
        output.replaceTarget(cancel);
    } catch (const WriteError& error) {
        // The system error is thrown again through throwWriteError together with the target path.
        throwWriteError(error.systemError(), targetPath);
    } catch (const Error& error) {
        // A read stopped by the package's own cancel flag stops the save.
        if (error.code() == ErrorCode::Cancelled)
            throwWriteError(ECANCELED, targetPath);
        // Other errors, such as a damaged or encrypted source entry, propagate unchanged.
        throw;
    }
}

void writePackage(const Package& source, const ReplacedEntries& replaced, const std::string& targetPath,
                  const std::atomic<bool>* cancel) {
    ReplacedEdits edits(source, replaced);
    writePackage(source, edits, targetPath, cancel);
}

} // namespace tallowin::engine
