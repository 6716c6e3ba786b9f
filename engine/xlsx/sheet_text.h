#pragma once

#include "engine/common/byte_sink.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tallowin::engine {

class EntryInflater;
class Package;

// The text of a worksheet part as its reader or its filler goes through it
// from front to back: held whole, or inflated as they advance. A streamed
// text is a view of the part's whole extent of which only the head and a
// window around the reader's place hold the part's bytes (the rest of the
// extent is reserved address space, not memory), so a large part never
// takes its size in memory. Its reader asks for each row before reading it
// (reachRowEnd); bytes it has not asked for may not be there yet.
class SheetText {
public:
    // Held: the whole text, owned or viewed (the view must outlive the object).
    explicit SheetText(std::string text);
    explicit SheetText(std::string_view text);
    // Streamed from the package; throws Error as Package::read does.
    SheetText(const Package& package, std::string_view partName);
    // The part streamed, its first bytes there; null for a part in UTF-16,
    // which is read held instead. Throws Error as Package::read does.
    static std::shared_ptr<SheetText> streamedUtf8(const Package& package, std::string_view partName);
    ~SheetText();
    SheetText(const SheetText&) = delete;
    SheetText& operator=(const SheetText&) = delete;

    std::string_view text() const { return text_; }
    // How far the bytes are there: the whole text once held or all inflated.
    std::size_t present() const { return present_; }

    // The end of the text that is there from `from` on, at least one row
    // on: the end of a row end tag ("</row>", "</x:row>") that starts at or
    // after `from` (the last one there), or the end of the text. Bytes before `release`, other than the head,
    // are given back. Throws Error as Package::read does.
    std::size_t reachRowEnd(std::size_t from, std::size_t release);
    // Makes the whole rest there; returns its end.
    std::size_t reachEnd(std::size_t release);
    // The first `bytes` stay however far the reader goes.
    void keepHead(std::size_t bytes) { head_ = bytes; }
    // Inflates what is left and checks the part's size and CRC.
    void finish() { reachEnd(present_); }
    // Gives the text from `from` to its end to `sink` piece by piece, then
    // checks it as finish does.
    void writeFrom(std::size_t from, const ByteSink& sink);
    // False for a part in UTF-16, which is read held, turned into UTF-8.
    bool utf8() const;

private:
    // Inflates the next piece; false at the end of the data.
    bool inflateMore();
    void release(std::size_t before);

    std::string owned_;
    std::string_view text_;
    std::size_t present_ = 0;
    std::size_t head_ = 0;
    std::size_t released_ = 0; // bytes before it were given back
    char* region_ = nullptr;
    std::size_t regionBytes_ = 0;
    std::unique_ptr<EntryInflater> inflater_;
    std::string partName_;
};

} // namespace tallowin::engine
