// The pseudo-URLs of the HTML view ("$INFO", "$FORM", "$GEN" in a link's target): the bytes are the target
// as UTF-8, its escapes decoded as UTF-8 and its fields cut out in the ANSI code page.

#include "dui/views/HtmlWebView.h"
#include "platform/base/CodePage.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const HtmlPseudoUrl call = ParseHtmlPseudoUrl(platform::FromUtf8(input.Rest()));
    for (const CStringA& field : call.fields)
        (void)field.GetLength();
    return 0;
}
