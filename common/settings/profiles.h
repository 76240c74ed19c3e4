#pragma once
// Profiles: a config file of `[default]` and named sections of `key = value`
// lines, each key a long option's name. `[default]` applies to every run, a
// bare word that names a section adds that section over it, and the command
// line wins over both. Every error is found, with its file and line, before
// anything is opened.

#include "settings/options.h"

#include <string>
#include <vector>

struct ProfileEntry {
    std::string key;
    std::string value;
    int line;
};

struct ProfileSection {
    std::string name;
    int line;
    std::vector<ProfileEntry> entries;
};

struct ProfileFile {
    std::string path;
    std::vector<ProfileSection> sections;
    std::vector<std::string> errors;  // "path:line: what is wrong"
    std::vector<std::string> notes;   // a file not read, and why: the run goes on without it
    bool read = false;                // the file was there and read

    const ProfileSection* find(const std::string& name) const;
};

constexpr char kDefaultSection[] = "default";

// Reads the text of the file at `path`: sections, keys and the errors of form.
ProfileFile parse_profile_file(const std::string& path, const std::string& text);

// Sets what the section's keys say; an unknown key or a wrong value adds an
// error "path:line: ..." to `errors`.
void apply_section(const Program& program, const std::string& path, const ProfileSection& section,
                   Settings& settings, std::vector<std::string>& errors);

// What only the platform knows: where the config file is when --config does
// not say, the full name of a short port name (a pattern's too, before it is
// matched), the first path a glob matches, and the home folder that a
// profile's `~` stands for.
struct PlatformNames {
    std::string default_config;  // "" when it can't be named (no home)
    std::string (*full_port_name)(const std::string& name);
    bool (*first_match)(const std::string& pattern, std::string& path);
    std::string home;  // "" when there is none: `~` then stays as written
};

// `~` alone or at the start of `~/...` (the platform's separator too) is
// `home`; anything else, and everything when `home` is "", is kept.
std::string with_home(const std::string& path, const std::string& home);

// The command line with the config file under it: [default], then the
// profile a bare word names, then the arguments. Errors make Action::error.
Settings read_settings(const Program& program, int argc, const char* const argv[], const PlatformNames& platform);

// "pi-%Y%m%d-%H%M%S.log" with the local time of `now`; a name without "%"
// is kept as it is.
std::string dated_name(const std::string& pattern, long long now);

// --profiles: the sections, each with its keys.
std::string profile_list_text(const ProfileFile& file);
