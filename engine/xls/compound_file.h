#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::engine::xls {

// One entry of an OLE compound file: a stream with its bytes, or a storage
// with its class id and the entries it holds.
struct CompoundEntry {
    std::string name;
    bool isStorage = false;
    std::array<std::uint8_t, 16> classId{};
    std::string bytes;                   // a stream's content
    std::vector<CompoundEntry> children; // a storage's entries
};

// The whole tree of a compound file; the root is a storage without a name.
// Throws Error (Damaged) when the bytes are not a readable compound file.
CompoundEntry readCompoundFile(const std::string& fileBytes);

// One stream of a tree written with other content than the tree holds.
struct StreamReplacement {
    const CompoundEntry* stream = nullptr;
    std::string_view bytes;
};

// The bytes of a compound file holding the tree: every stream's content and
// every storage's class id as given, but `replacement.bytes` for its stream.
// Throws WriteError (ECANCELED) soon after `*cancel` is set.
std::string writeCompoundFile(const CompoundEntry& root, StreamReplacement replacement = {},
                              const std::atomic<bool>* cancel = nullptr);

// The stream or storage of that name directly under `storage`, compared
// without letter case as compound files do; null when there is none.
const CompoundEntry* findChild(const CompoundEntry& storage, std::string_view name);
CompoundEntry* findChild(CompoundEntry& storage, std::string_view name);

} // namespace tallowin::engine::xls
