// Code-page conversion and formatting costs. The per-call iconv figure is the alternative to the
// per-thread descriptors the conversions keep.
#include "platform/base/CodePage.h"
#include "platform/base/String.h"

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <string>

namespace {

// Ten characters, eight of them two bytes wide in CP950 and two of them ASCII, so the converted
// text is 18 bytes long.
const std::wstring kShort = L"訊息通知: 更新報價";
// The phrase has 14 characters and is appended whole until the length reaches 1000, so the text
// ends at 72 copies or 1008 characters.
const std::wstring kLong = [] {
    std::wstring s;
    while (s.size() < 1000)
        s += L"訊息通知 ABC 123, ";
    return s;
}();

std::string OpenPerCall(const std::wstring& text) {
    iconv_t cd = iconv_open("CP950", "WCHAR_T");
    // CP950 spends at most two bytes on a character, so twice the length always holds the result
    // and iconv cannot run out of room.
    std::string out(text.size() * 2 + 2, '\0');
    // iconv's signature wants a pointer to non-const, though it only reads the input; it moves
    // this pointer and leaves the text alone.
    char* src = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data()));
    std::size_t srcLeft = text.size() * sizeof(wchar_t);
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv lowers dstLeft by what it wrote, so the rest is cut off: kShort gets a buffer of 22
    // bytes, leaves 4 and returns 18.
    out.resize(out.size() - dstLeft);
    return out;
}

void ToBig5Cached(benchmark::State& state, const std::wstring& text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ToNarrow(text));
}

void ToBig5OpenPerCall(benchmark::State& state, const std::wstring& text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenPerCall(text));
}

void FromBig5(benchmark::State& state, const std::wstring& text) {
    // Converted once ahead of the loop, so that only the way back to wide text is timed.
    const CStringA big5 = platform::ToNarrow(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ToWide(big5));
}

void Utf8RoundTrip(benchmark::State& state, const std::wstring& text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::FromUtf8(platform::ToUtf8(text)));
}

void FormatMixed(benchmark::State& state) {
    const CString name(L"訊息通知");
    for (auto _ : state) {
        CString s;
        s.Format(L"%s\\USER\\SET\\%04d-%02d.ini %I64d %.2f", name, 2024, 3, 1234567890123LL, 3.14159);
        benchmark::DoNotOptimize(s);
    }
}

} // namespace

BENCHMARK_CAPTURE(ToBig5Cached, short_text, kShort);
BENCHMARK_CAPTURE(ToBig5OpenPerCall, short_text, kShort);
BENCHMARK_CAPTURE(ToBig5Cached, long_text, kLong);
BENCHMARK_CAPTURE(ToBig5OpenPerCall, long_text, kLong);
BENCHMARK_CAPTURE(FromBig5, short_text, kShort);
BENCHMARK_CAPTURE(FromBig5, long_text, kLong);
BENCHMARK_CAPTURE(Utf8RoundTrip, short_text, kShort);
BENCHMARK_CAPTURE(Utf8RoundTrip, long_text, kLong);
BENCHMARK(FormatMixed);
