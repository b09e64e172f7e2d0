// A page call from the bridge's side to the launcher's window procedure: the text as the browser
// hands it over (UTF-8), decoded, bounded and repaired, checked against the allowance and sent to the
// top-level window (headless backend), against the same call with no bound checks (all of the text
// decoded and sent as it is). Texts of 16 units, 1023 and 10 MiB. WebKit's own message passing
// before the bridge is the same in both and not measured here. The median of the repetitions is
// reported; the ratio is bounded / unbounded.
#include "Platform/PageText.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/Window/Window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Tivor;

HWND gFrame = nullptr, gPage = nullptr;
size_t gHandled = 0;

LRESULT Receiver(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAGE_CONSOLE) {
        gHandled += PageTextLength(wp);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

void Windows() {
    if (gFrame != nullptr)
        return;
    InitializeWindowing(WindowBackend::Headless);
    WindowClass c;
    c.name = u"Bench Page Call";
    c.procedure = Receiver;
    RegisterWindowClass(c);
    gFrame = CreateWindowEx(0, u"Bench Page Call", u"", WS_POPUP, 0, 0, 100, 100, nullptr);
    gPage = CreateWindowEx(0, u"Bench Page Call", u"", WS_CHILD, 0, 0, 100, 100, gFrame);
}

// The whole text, as a bridge without bounds decoded it.
std::u16string DecodeAll(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        unsigned c = static_cast<unsigned char>(bytes[i]);
        size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        unsigned code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k <= extra && i + k < bytes.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

std::string PageText(int64_t units) {
    std::string text;
    for (int64_t i = 0; i < units; ++i)
        text += (i % 8 == 7) ? "\xE9\xBE\x99" : "a"; // every eighth unit a CJK character
    return text;
}

void BM_PageCallBounded(benchmark::State& state) {
    Windows();
    std::string bytes = PageText(state.range(0));
    CallAllowance allowance(~0u, 0, 0); // never refuses: the check itself is measured
    for (auto _ : state) {
        std::u16string text =
            PageTextFromUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        if (allowance.Take(GetTickCount()))
            SendPageCall(gPage, 3, text.data(), _dword(text.size()));
    }
    benchmark::DoNotOptimize(gHandled);
}

void BM_PageCallUnbounded(benchmark::State& state) {
    Windows();
    std::string bytes = PageText(state.range(0));
    for (auto _ : state) {
        std::u16string text = DecodeAll(bytes);
        PageTextBuffer buffer(text.data(), _dword(text.size()));
        SendMessage(PageCallTarget(gPage), WM_PAGE_CONSOLE, buffer.Param(), 0);
    }
    benchmark::DoNotOptimize(gHandled);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(16)->Arg(1023)->Arg(10 << 20)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PageCallUnbounded)->Apply(Sizes);
BENCHMARK(BM_PageCallBounded)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
