#pragma once
// The page the web benchmarks scroll: some 100 KB of rows of mixed-script text.

#include <sstream>
#include <string>

inline std::string WebBenchPage() {
    std::ostringstream page;
    page << "<html><head><title>big</title></head><body>";
    for (int i = 0; page.tellp() < 100 * 1024; ++i)
        page << "<p>Row " << i << ": 台股 成交 " << i * 7 % 1000 << " lots, quote " << i * 13 % 997
             << ".00 and some more text to fill the line.</p>\n";
    page << "</body></html>";
    return page.str();
}
