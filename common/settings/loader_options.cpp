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

std::string apply_loader_value(ArgumentKind kind, const std::string& value, Settings& settings)
{
    LoaderSettings& loader = settings.loader;
    switch (kind) {
    case ArgumentKind::loader:
        if (loader_named(value) == nullptr) {
            return quoted(value) + " is not a loader: " + loader_names();
        }
        loader.name = value;
        return "";
    case ArgumentKind::mcu:
        if (chip_named(value) == nullptr) {
            return quoted(value) + " is not a chip the loaders know: " + chip_names();
        }
        loader.mcu = value;
        return "";
    case ArgumentKind::entry: {
        LineSteps steps;
        if (const std::string error = parse_line_steps(value, steps); !error.empty()) {
            return quoted(value) + ": " + error;
        }
        loader.entry = value;
        return "";
    }
    case ArgumentKind::loader_baud:
        return parse_baud(value, loader.rate) ? "" : quoted(value) + " is not a rate: a whole number of baud";
    case ArgumentKind::boot_size:
        if (!whole_number(value, kMostBootBytes, loader.boot_bytes)) {
            return quoted(value) + " is not a boot section's size: bytes, 0 to " + std::to_string(kMostBootBytes);
        }
        return "";
    case ArgumentKind::binary:
        if (value.empty()) {
            return "no file named";
        }
        settings.upload_file = value;
        loader.binary = true;
        return "";
    case ArgumentKind::address:
        if (!parse_address(value, loader.address)) {
            return quoted(value) + " is not an address: 0x08000000, 0x7E00 or a decimal number";
        }
        loader.address_given = true;
        return "";
    default: return "is not a loader's word";
    }
}
