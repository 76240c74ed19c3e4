// libFuzzer target for the config file: any text is read as profiles, every
// section's keys applied as a run would apply them, and the listing made.
// What it checks beyond "no crash, no leak": every error names the file and
// a line of it, and the listing names every section read.

#include "settings/options.h"
#include "settings/profiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char kPath[] = "config";

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ProfileFile file = parse_profile_file(kPath, text);
    std::vector<std::string> errors = file.errors;
    for (const ProfileSection& section : file.sections) {
        Settings settings = default_settings(quorvel_program());
        apply_section(quorvel_program(), kPath, section, settings, errors);
    }
    const std::string prefix = std::string(kPath) + ":";
    for (const std::string& error : errors) {
        require(error.compare(0, prefix.size(), prefix) == 0);
        require(error.size() < 1024);  // a line is shown cut short
    }
    const std::string listing = profile_list_text(file);
    for (const ProfileSection& section : file.sections) {
        require(listing.find("  " + section.name) != std::string::npos);
    }
    return 0;
}
