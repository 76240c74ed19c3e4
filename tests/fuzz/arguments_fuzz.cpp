// libFuzzer target for the command line: the input, cut at each NUL, is
// quorvel's argv after its name, read with the config file's place empty
// and no glob on the disk. It checks that a run that is an error says why,
// and that a run that is not one says nothing as an error.

#include "settings/options.h"
#include "settings/profiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

std::string same_name(const std::string& name) { return name; }
bool no_match(const std::string&, std::string&) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words(1, "quorvel");
    words.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    const PlatformNames names{"", same_name, no_match, ""};
    // Whether the program's name is in argv is the caller's: both ways.
    for (size_t skip : {size_t{0}, size_t{1}}) {
        const Settings settings =
            read_settings(quorvel_program(), static_cast<int>(argv.size() - skip), argv.data() + skip, names);
        require((settings.action == Action::error) == !settings.errors.empty() ||
                settings.action == Action::help || settings.action == Action::version);
    }
    return 0;
}
