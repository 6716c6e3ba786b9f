#include "engine/xls/code_page.h"

#include "engine/common/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace tallowin::engine::xls {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The iconv name of a code page number as the CodePage record gives it.
std::string iconvName(std::uint16_t codePage) {
    switch (codePage) {
    case 367:
        return "ASCII";
    case 10000:
    case 32768: // Excel 2.x to 4.0's name for Mac Roman, which later writers still use
        return "MACINTOSH";
    case 32769: // and for Windows Western
    // Unicode is no byte encoding: writers that name it in a workbook of
    // byte strings wrote them in the Windows code page.
    case 1200:
        return "CP1252";
    case 10007:
        return "MAC-CYRILLIC";
    case 10017:
        return "MACUKRAINIAN";
    case 10029:
        return "MAC-CENTRALEUROPE";
    case 10079:
        return "MAC-IS";
    default:
        return "CP" + std::to_string(codePage);
    }
}

iconv_t handle(void* converter) {
    return static_cast<iconv_t>(converter);
}

} // namespace

CodePageDecoder::CodePageDecoder(std::uint16_t codePage) {
    const iconv_t opened = iconv_open("UTF-8", iconvName(codePage).c_str());
    if (opened == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)))
        throw Error(ErrorCode::UnsupportedFormat,
                    "the workbook's text is in code page " + std::to_string(codePage) +
                        ", which this system's character converter does not know");
    converter_ = opened;
}

CodePageDecoder::~CodePageDecoder() {
    iconv_close(handle(converter_));
}

std::string CodePageDecoder::decode(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    const iconv_t converter = handle(converter_);
    std::string text;
    char buffer[256];
    // Converts what `input` holds, or with none flushes what the converter
    // holds back; returns 0 or the error.
    const auto convert = [&](char** input, std::size_t* inputLeft) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const bool failed =
            iconv(converter, input, inputLeft, &out, &outLeft) == static_cast<std::size_t>(-1);
        const int error = failed ? errno : 0;
        text.append(buffer, static_cast<std::size_t>(out - buffer));
        return error;
    };
    // A stateful converter (CP1258's) holds a character back until it knows
    // no combining mark follows; flushing gives it out.
    const auto flush = [&] {
        while (convert(nullptr, nullptr) == E2BIG) {
        }
    };
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        const int error = convert(&in, &inLeft);
        if (error == 0 || error == E2BIG)
            continue;
        // EILSEQ: a byte the code page lacks; EINVAL: a lead byte at the end.
        flush();
        text += kReplacementCharacter;
        ++in;
        --inLeft;
    }
    flush();
    return text;
}

} // namespace tallowin::engine::xls
