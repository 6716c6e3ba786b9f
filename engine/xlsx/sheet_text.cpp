#include "engine/xlsx/sheet_text.h"

#include "engine/common/error.h"
#include "engine/zip/package.h"
#include "engine/zip/zip_archive.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace tallowin::engine {

namespace {

// The part is inflated in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// Bytes behind the reader are given back once this many have gathered.
constexpr std::size_t kReleaseBytes = std::size_t{4} << 20;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of the last row end tag that starts in [from, limit), or npos.
std::size_t lastRowEndTagEnd(std::string_view text, std::size_t from, std::size_t limit) {
    const std::string_view window = text.substr(0, limit);
    for (std::size_t at = window.rfind("row>"); at != std::string_view::npos && at >= from;
         at = at == 0 ? std::string_view::npos : window.rfind("row>", at - 1)) {
        std::size_t before = at;
        if (before > 0 && window[before - 1] == ':') {
            --before;
            while (before > 0 && isNameCharacter(window[before - 1]))
                --before;
        }
        if (before >= from + 2 && window.compare(before - 2, 2, "</") == 0)
            return at + 4;
    }
    return std::string_view::npos;
}

} // namespace

SheetText::SheetText(std::string text) : owned_(std::move(text)), text_(owned_), present_(owned_.size()) {}

SheetText::SheetText(std::string_view text) : text_(text), present_(text.size()) {}

SheetText::SheetText(const Package& package, std::string_view partName)
    : inflater_(package.openPart(partName)), partName_(partName) {
    regionBytes_ = static_cast<std::size_t>(package.extentOf(partName));
    if (regionBytes_ > 0) {
        void* region = ::mmap(nullptr, regionBytes_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED)
            throw Error(ErrorCode::TooLarge, "not enough memory to read the part " + partName_);
        region_ = static_cast<char*>(region);
    }
    text_ = std::string_view(region_, regionBytes_);
}

std::shared_ptr<SheetText> SheetText::streamedUtf8(const Package& package, std::string_view partName) {
    auto text = std::make_shared<SheetText>(package, partName);
    text->reachRowEnd(0, 0);
    return text->utf8() ? text : nullptr;
}

SheetText::~SheetText() {
    if (region_ != nullptr)
        ::munmap(region_, regionBytes_);
}

bool SheetText::utf8() const {
    const std::string_view start = text_.substr(0, std::min<std::size_t>(present_, 2));
    return !(start == "\xFF\xFE" || start == "\xFE\xFF" || (start.size() == 2 && start[1] == '\0'));
}

bool SheetText::inflateMore() {
    if (!inflater_)
        return false;
    if (present_ == regionBytes_) {
        // The data must end here; the inflater's checks say why if it does not.
        char extra = 0;
        if (inflater_->read(&extra, 1) != 0)
            throw Error(ErrorCode::Damaged, "the part " + partName_ +
                                                " is damaged (it inflates to more than " +
                                                "its directory entry says)");
        inflater_.reset();
        return false;
    }
    const std::size_t count =
        inflater_->read(region_ + present_, std::min(kPieceBytes, regionBytes_ - present_));
    if (count == 0) {
        inflater_.reset();
        return false;
    }
    present_ += count;
    return true;
}

void SheetText::release(std::size_t before) {
    if (region_ == nullptr)
        return;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t from = (std::max(head_, released_) + page - 1) / page * page;
    const std::size_t to = std::min(before, present_) / page * page;
    if (to < from + kReleaseBytes)
        return;
    ::madvise(region_ + from, to - from, MADV_DONTNEED);
    released_ = to;
}

std::size_t SheetText::reachRowEnd(std::size_t from, std::size_t release) {
    if (present_ == text_.size())
        return text_.size();
    this->release(release);
    // The last row end that is there covers the most rows at once; the
    // search goes back from the end, so it costs about one row.
    for (std::size_t unsearched = from;;) {
        if (const std::size_t end = lastRowEndTagEnd(text_, unsearched, present_);
            end != std::string_view::npos)
            return end;
        // A tag cut at the edge of what was there is searched again whole.
        unsearched = std::max(from, present_ > 64 ? present_ - 64 : 0);
        if (!inflateMore())
            return text_.size();
    }
}

std::size_t SheetText::reachEnd(std::size_t release) {
    this->release(release);
    while (inflateMore()) {
    }
    return text_.size();
}

void SheetText::writeFrom(std::size_t from, const ByteSink& sink) {
    do {
        if (from < present_) {
            sink(text_.substr(from, present_ - from));
            from = present_;
            release(from);
        }
    } while (inflateMore());
}

} // namespace tallowin::engine
