#include "settings/device_list.h"

#include <cctype>
#include <cstddef>

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool comes_before(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t end_a = i;
            std::size_t end_b = j;
            while (end_a < a.size() && is_digit(a[end_a])) {
                ++end_a;
            }
            while (end_b < b.size() && is_digit(b[end_b])) {
                ++end_b;
            }
            // Equal-length digit runs compare as text; a shorter run is a smaller number.
            const std::string run_a = a.substr(i, end_a - i);
            const std::string run_b = b.substr(j, end_b - j);
            if (run_a.size() != run_b.size()) {
                return run_a.size() < run_b.size();
            }
            if (run_a != run_b) {
                return run_a < run_b;
            }
            i = end_a;
            j = end_b;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

std::string device_list_text(const std::vector<SerialDevice>& devices, const char* heading, const char* none)
{
    if (devices.empty()) {
        return std::string(none) + "\n";
    }
    std::string text = std::string(heading) + "\n";
    for (const SerialDevice& device : devices) {
        text += "  " + device.name + (device.target.empty() ? "" : " -> " + device.target) +
                (device.details.empty() ? "" : " (" + device.details + ")") + "\n";
    }
    return text;
}
