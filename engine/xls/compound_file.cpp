/*
 * Reads an OLE compound file into a CompoundEntry tree and writes such a tree back, through
 * libgsf. readCompoundFile opens the bytes from memory and recursively copies every stream's bytes
 * and every storage's class id into the tree, so the tree holds no libgsf objects.
 * writeCompoundFile walks the tree into an in-memory writer and, for the one stream a replacement
 * points at, writes the replacement's bytes instead. Both first make sure the library is
 * initialised once, with its log messages dropped. findChild looks up an entry among a storage's
 * children by name, ignoring letter case.
 */
#include "engine/xls/compound_file.h"

#include "engine/common/error.h"
#include "engine/common/output_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <gsf/gsf.h>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tallowin::engine::xls {

namespace {

// Skips null, so a GsfRef may hold a constructor's failed result without harm.
struct GObjectRelease {
    void operator()(void* object) const {
        if (object)
            g_object_unref(object);
    }
};
// Each GsfRef gives up one reference when it leaves scope, on both normal and exception paths.
template <class T> using GsfRef = std::unique_ptr<T, GObjectRelease>;

// libgsf reports what it finds wrong in a damaged file as GLib warnings and
// assertion messages on standard error; its failures reach us as errors as
// well, so those lines would only stand between a user and our own messages.
void dropLibraryMessages(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void initialiseLibrary() {
    static std::once_flag once;
    // call_once runs the setup a single time even when reads and writes start on several threads.
    std::call_once(once, [] {
        gsf_init();
        const auto levels =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE |
                                        G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, dropLibraryMessages, nullptr);
    });
}

[[noreturn]] void throwDamaged(GError* error) {
    std::string message = "the compound file is damaged";
    if (error) {
        message += " (";
        message += error->message;
        message += ")";
        // The GError is freed once its message is copied, so a caller hands over its ownership.
        g_error_free(error);
    }
    throw Error(ErrorCode::Damaged, message);
}

void readChildren(GsfInfile* storage, CompoundEntry& entry) {
    // Only MSOLE storages give a class id; any other keeps the zeroed id it started with.
    if (GSF_IS_INFILE_MSOLE(storage)) {
        guint8 classId[16];
        if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage), classId))
            std::copy(classId, classId + 16, entry.classId.begin());
    }
    const int count = gsf_infile_num_children(storage);
    for (int index = 0; index < count; ++index) {
        GsfRef<GsfInput> child(gsf_infile_child_by_index(storage, index));
        if (!child)
            throwDamaged(nullptr);
        CompoundEntry& added = entry.children.emplace_back();
        const char* name = gsf_infile_name_by_index(storage, index);
        added.name = name ? name : "";
        // A child counts as a storage when it is an infile with a child count of zero or more;
        // otherwise it is read as a stream. Recursion goes as deep as the file's storages nest.
        if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
            added.isStorage = true;
            readChildren(GSF_INFILE(child.get()), added);
            continue;
        }
        const gsf_off_t size = gsf_input_size(child.get());
        // The buffer is sized first and filled in place; a size of 0 reads nothing.
        added.bytes.resize(static_cast<std::size_t>(size));
        if (size > 0 && !gsf_input_read(child.get(), static_cast<std::size_t>(size),
                                        reinterpret_cast<guint8*>(added.bytes.data())))
            throwDamaged(nullptr);
    }
}

void checkCancel(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw WriteError(ECANCELED, "the save was cancelled");
}

// Streams are written in pieces of this size, the cancel flag looked at
// between them.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

void writeChildren(GsfOutfile* storage, const CompoundEntry& entry, const StreamReplacement& replacement,
                   const std::atomic<bool>* cancel) {
    // Each storage, the root included, gets the class id read for it, or a zeroed one.
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage), entry.classId.data());
    for (const CompoundEntry& child : entry.children) {
        checkCancel(cancel);
        GsfRef<GsfOutput> output(gsf_outfile_new_child(storage, child.name.c_str(), child.isStorage));
        if (!output)
            throw std::runtime_error("the compound file cannot hold the entry \"" + child.name + "\"");
        if (child.isStorage) {
            writeChildren(GSF_OUTFILE(output.get()), child, replacement, cancel);
        } else {
            // Compared by address: replacement.stream must point at this very child of `root`, as
            // findChild on the same tree gives. An entry of a copied tree matches nothing, so the
            // stored bytes are written instead.
            const std::string_view bytes = &child == replacement.stream ? replacement.bytes : child.bytes;
            // Example: a 2.5 MiB stream is written in pieces of 1 MiB, 1 MiB and 0.5 MiB, with
            // cancel checked before each one.
            for (std::size_t at = 0; at < bytes.size(); at += kWritePiece) {
                checkCancel(cancel);
                const std::size_t size = std::min(kWritePiece, bytes.size() - at);
                gsf_output_write(output.get(), size, reinterpret_cast<const guint8*>(bytes.data() + at));
            }
        }
        // The child is closed after its content is written, before the next child is created.
        gsf_output_close(output.get());
    }
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    // With both ranges given, std::equal is false for different lengths. Bytes are passed as
    // unsigned char, so tolower never sees a negative value.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

CompoundEntry readCompoundFile(const std::string& fileBytes) {
    initialiseLibrary();
    GsfRef<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(fileBytes.data()),
                                                static_cast<gsf_off_t>(fileBytes.size()), FALSE));
    GError* error = nullptr;
    GsfRef<GsfInfile> root(gsf_infile_msole_new(input.get(), &error));
    if (!root)
        throwDamaged(error);
    CompoundEntry entry;
    // The root is a storage with an empty name.
    entry.isStorage = true;
    readChildren(root.get(), entry);
    return entry;
}

std::string writeCompoundFile(const CompoundEntry& root, StreamReplacement replacement,
                              const std::atomic<bool>* cancel) {
    initialiseLibrary();
    GsfRef<GsfOutput> sink(gsf_output_memory_new());
    {
        GsfRef<GsfOutfile> outfile(gsf_outfile_msole_new(sink.get()));
        writeChildren(outfile.get(), root, replacement, cancel);
        gsf_output_close(GSF_OUTPUT(outfile.get())); // closes the sink too
    }
    // The bytes belong to the sink and are copied into the string before the sink is released.
    const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(gsf_output_size(sink.get())));
}

const CompoundEntry* findChild(const CompoundEntry& storage, std::string_view name) {
    for (const CompoundEntry& child : storage.children) {
        if (sameNameIgnoringCase(child.name, name))
            return &child;
    }
    return nullptr;
}

CompoundEntry* findChild(CompoundEntry& storage, std::string_view name) {
    // Reuses the const search; the result points into `storage`, which the caller holds as
    // non-const.
    return const_cast<CompoundEntry*>(findChild(static_cast<const CompoundEntry&>(storage), name));
}

} // namespace tallowin::engine::xls
