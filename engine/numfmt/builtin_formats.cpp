#include "engine/numfmt/number_format.h"

#include <array>

namespace tallowin::numfmt {

std::string_view builtinFormatCode(int id) {
    // Excel's en-US built-in formats; 14, 22, 37 to 40 and 47 are Excel's own codes, which
    // differ from the ECMA-376 listing. Ids 23 to 36 belong to other locales and have no
    // en-US code of their own.
    static constexpr std::array<std::string_view, 50> codes = {
        "General",
        "0",
        "0.00",
        "#,##0",
        "#,##0.00",
        "$#,##0_);($#,##0)",
        "$#,##0_);[Red]($#,##0)",
        "$#,##0.00_);($#,##0.00)",
        "$#,##0.00_);[Red]($#,##0.00)",
        "0%",
        "0.00%",
        "0.00E+00",
        "# ?/?",
        R"(# ??/??)",
        "m/d/yyyy",
        "d-mmm-yy",
        "d-mmm",
        "mmm-yy",
        "h:mm AM/PM",
        "h:mm:ss AM/PM",
        "h:mm",
        "h:mm:ss",
        "m/d/yyyy h:mm",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "#,##0_);(#,##0)",
        "#,##0_);[Red](#,##0)",
        "#,##0.00_);(#,##0.00)",
        "#,##0.00_);[Red](#,##0.00)",
        R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))",
        R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))",
        R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))",
        R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))",
        "mm:ss",
        "[h]:mm:ss",
        "mm:ss.0",
        "##0.0E+0",
        "@",
    };
    if (id < 0 || id >= static_cast<int>(codes.size())) {
        return {};
    }
    return codes[static_cast<size_t>(id)];
}

} // namespace tallowin::numfmt
