#pragma once
// Switches the C library to a locale that writes and reads numbers with a decimal comma, built on first
// use under the test binary folder, and back to the previous locale on destruction.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        m_previous = previous ? previous : "C";
        const std::filesystem::path dir = std::filesystem::path(QX_TEST_BINARY_DIR) / "locales";
        const std::filesystem::path target = dir / "de_DE.UTF-8";
        std::error_code ec;
        if (!std::filesystem::exists(target / "LC_NUMERIC", ec)) {
            // Built apart and renamed into place, as several test processes may get here at once.
            const std::filesystem::path temp = dir / ("building." + std::to_string(getpid()));
            std::filesystem::create_directories(temp, ec);
            const std::string command = "localedef -i de_DE -f UTF-8 '" + temp.string() + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0)
                std::filesystem::rename(temp, target, ec);
            std::filesystem::remove_all(temp, ec);
        }
        setenv("LOCPATH", dir.c_str(), 1);
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, m_previous.c_str());
        unsetenv("LOCPATH");
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool Active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active{false};
};
