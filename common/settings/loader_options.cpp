#include "settings/loader_options.h"

#include "loaders/chips.h"
#include "terminal/line_steps.h"
#include "loaders/flash_image.h"
#include "loaders/loaders.h"

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The largest boot section an AVR has.
constexpr long kMostBootBytes = 8 * 1024;

bool whole_number(const std::string& text, long most, long& value)
{
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value <= most;
}

}  // namespace

std::string set_loader(const Option&, const std::string& value, Settings& settings)
{
    if (loader_named(value) == nullptr) {
        return quoted(value) + " is not a loader: " + loader_names();
    }
    settings.loader.name = value;
    return "";
}

std::string set_mcu(const Option&, const std::string& value, Settings& settings)
{
    if (chip_named(value) == nullptr) {
        return quoted(value) + " is not a chip the loaders know: " + chip_names();
    }
    settings.loader.mcu = value;
    return "";
}

std::string set_entry(const Option&, const std::string& value, Settings& settings)
{
    LineSteps steps;
    if (const std::string error = parse_line_steps(value, steps); !error.empty()) {
        return quoted(value) + ": " + error;
    }
    settings.loader.entry = value;
    return "";
}

std::string set_loader_rate(const Option&, const std::string& value, Settings& settings)
{
    return parse_baud(value, settings.loader.rate) ? "" : quoted(value) + " is not a rate: a whole number of baud";
}

std::string set_boot_size(const Option&, const std::string& value, Settings& settings)
{
    if (!whole_number(value, kMostBootBytes, settings.loader.boot_bytes)) {
        return quoted(value) + " is not a boot section's size: bytes, 0 to " + std::to_string(kMostBootBytes);
    }
    return "";
}

std::string set_binary(const Option&, const std::string& value, Settings& settings)
{
    if (value.empty()) {
        return "no file named";
    }
    settings.upload_file = value;
    settings.loader.binary = true;
    return "";
}

std::string set_address(const Option&, const std::string& value, Settings& settings)
{
    if (!parse_address(value, settings.loader.address)) {
        return quoted(value) + " is not an address: 0x08000000, 0x7E00 or a decimal number";
    }
    settings.loader.address_given = true;
    return "";
}
