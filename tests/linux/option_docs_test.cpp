// The manual pages, the README and the bash completion say what the options
// table says: the synopsis as the table makes it, one item per argument and
// no other, one row of the README's table per word and setting, and every
// word that begins with "-" offered by the completion.

#include "names.h"
#include "settings/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string output_of(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    size_t count = 0;
    while (pipe && (count = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        text.append(buffer, count);
    }
    return text;
}

std::string page_path(const Program& program) { return std::string(SOURCE_DIR) + "/man/" + program.name + ".1"; }

// The page as mandoc renders it in plain ASCII, one line each.
std::vector<std::string> rendered(const Program& program)
{
    std::istringstream text(output_of("mandoc -T ascii '" + page_path(program) + "' | col -bx"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines under a section heading, up to the next heading.
std::vector<std::string> section(const std::vector<std::string>& page, const std::string& heading)
{
    auto start = std::find(page.begin(), page.end(), heading);
    std::vector<std::string> lines;
    for (auto line = start == page.end() ? start : start + 1; line != page.end(); ++line) {
        if (!line->empty() && (*line)[0] != ' ') {
            break;
        }
        lines.push_back(*line);
    }
    return lines;
}

size_t indent(const std::string& line) { return std::min(line.find_first_not_of(' '), line.size()); }

std::string squeezed(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            text += (text.empty() ? "" : " ") + word;
        }
    }
    return text;
}

// The tags of the section's items: a line at the section's indent followed
// by the item's text further in, on the same line (a short tag) or below.
std::set<std::string> item_tags(const std::vector<std::string>& lines)
{
    constexpr size_t kTag = 7;
    constexpr size_t kBody = 14;
    std::set<std::string> tags;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || indent(line) != kTag || indent(lines[i + 1]) != kBody) {
            continue;
        }
        const bool body_beside = line.size() > kBody && line[kBody - 1] == ' ' && line[kBody] != ' ' &&
                                 line.find("  ", kTag) < kBody;
        const std::string tag = body_beside ? line.substr(kTag, line.find("  ", kTag) - kTag) : line.substr(kTag);
        tags.insert(tag.substr(0, tag.find_last_not_of(' ') + 1));
    }
    return tags;
}

std::set<std::string> table_tags(const Program& program)
{
    std::set<std::string> tags;
    for (const Option& option : program.options) {
        std::string tag = option.usage;
        if (!option.words.empty()) {
            tag.clear();
            for (const char* word : option.words) {
                tag += (tag.empty() ? "" : ", ") + std::string(word);
            }
        }
        if (option.value != nullptr) {
            tag += std::string(" ") + option.value;
        }
        tags.insert(tag);
    }
    return tags;
}

TEST(ManualPages, SynopsisIsTheTables)
{
    for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
        SCOPED_TRACE(page_path(*program));
        std::string synopsis = squeezed(section(rendered(*program), "SYNOPSIS"));
        // The Windows page names the file the user runs.
        const std::string exe = std::string(program->name) + ".exe";
        if (synopsis.compare(0, exe.size(), exe) == 0) {
            synopsis.erase(std::string(program->name).size(), 4);
        }
        EXPECT_EQ(full_synopsis(*program), synopsis);
    }
}

TEST(ManualPages, ArgumentsAreTheTablesOneItemEach)
{
    for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
        SCOPED_TRACE(page_path(*program));
        EXPECT_EQ(table_tags(*program), item_tags(section(rendered(*program), "ARGUMENTS")));
    }
}

// The lines of the first fenced block after the README's `heading`.
std::vector<std::string> readme_block_after(const std::string& heading)
{
    std::ifstream readme(std::string(SOURCE_DIR) + "/README.md");
    std::vector<std::string> block;
    std::string line;
    while (std::getline(readme, line) && line != heading) {
    }
    while (std::getline(readme, line) && line.compare(0, 3, "```") != 0) {
    }
    while (std::getline(readme, line) && line.compare(0, 3, "```") != 0) {
        block.push_back(line);
    }
    return block;
}

TEST(Readme, SynopsesAreTheTables)
{
    const std::vector<std::string> tables = {full_synopsis(quorvel_program()), full_synopsis(quorvane_program())};
    EXPECT_EQ(tables, readme_block_after("## Every argument"));
}

// The words ("-t", "/?") and settings ("log=") of the first column of the
// table after the README's `heading`.
std::set<std::string> readme_table_words(const std::string& heading)
{
    std::ifstream readme(std::string(SOURCE_DIR) + "/README.md");
    std::string line;
    while (std::getline(readme, line) && line != heading) {
    }
    while (std::getline(readme, line) && line.compare(0, 2, "| ") != 0) {
    }
    std::set<std::string> words;
    do {
        const std::string first_cell = line.substr(0, line.find(" |", 1));
        for (size_t open = first_cell.find('`'); open != std::string::npos; open = first_cell.find('`', open)) {
            const size_t close = first_cell.find('`', open + 1);
            const std::string word = first_cell.substr(open + 1, close - open - 1);
            if (word[0] == '-' || word[0] == '/') {
                words.insert(word);
            } else if (word.find('=') != std::string::npos) {
                words.insert(word.substr(0, word.find('=') + 1));
            }
            open = close + 1;
        }
    } while (std::getline(readme, line) && line.compare(0, 1, "|") == 0);
    return words;
}

TEST(Readme, TheArgumentsTableHasARowForEachWordAndSetting)
{
    std::set<std::string> table;
    for (const Program* program : {&quorvel_program(), &quorvane_program()}) {
        for (const Option& option : program->options) {
            table.insert(option.words.begin(), option.words.end());
            if (option.prefix != nullptr) {
                table.insert(option.prefix);
            }
        }
    }
    EXPECT_EQ(table, readme_table_words("## Every argument"));
}

// What the completion offers for the word `typed`, run from / (no file there
// begins with "-").
std::set<std::string> completions(const std::string& typed, const std::string& config_home = "/nonexistent")
{
    const std::string script = "source \"$1\"; COMP_LINE=\"quorvel $2\"; COMP_POINT=${#COMP_LINE};"
                               " COMP_WORDBREAKS=\"$IFS=\"; _quorvel quorvel \"\" \"\";"
                               " printf \"%s\\n\" \"${COMPREPLY[@]}\"";
    std::istringstream out(output_of("cd / && XDG_CONFIG_HOME='" + config_home + "' bash -c '" + script + "' completion '" + std::string(SOURCE_DIR) +
                                     "/completion/quorvel' '" + typed + "'"));
    std::set<std::string> offered;
    for (std::string line; std::getline(out, line);) {
        if (!line.empty()) {
            offered.insert(line);
        }
    }
    return offered;
}

TEST(BashCompletion, OffersEveryWordOfTheTable)
{
    std::set<std::string> words;
    for (const Option& option : quorvel_program().options) {
        words.insert(option.words.begin(), option.words.end());
    }
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words, completions("-"));
}

// "log=", "files=": offered from their first letter on.
TEST(BashCompletion, OffersEverySettingOfTheTable)
{
    size_t settings = 0;
    for (const Option& option : quorvel_program().options) {
        if (option.prefix != nullptr) {
            ++settings;
            const std::string prefix = option.prefix;
            EXPECT_EQ(1u, completions(prefix.substr(0, 1)).count(prefix)) << prefix;
        }
    }
    EXPECT_EQ(2u, settings);
}

// After a word that takes a value, its values; a bare word, the profiles of
// the config file (not [default]), from --config's file when one is named.
TEST(BashCompletion, OffersValuesAndTheConfigFilesProfiles)
{
    const std::string home = output_of("mktemp -d | tr -d '\\n'");
    ASSERT_FALSE(home.empty());
    output_of("mkdir -p '" + home + "/quorvel' && printf '[default]\\nquiet = yes\\n[kit] # desk\\n[kit-w]\\n' > '" +
              home + "/quorvel/config' && printf '[xbench]\\n' > '" + home + "/other'");
    EXPECT_EQ((std::set<std::string>{"kit", "kit-w"}), completions("k", home));
    EXPECT_EQ((std::set<std::string>{"xbench"}), completions("--config " + home + "/other x", home));
    EXPECT_EQ((std::set<std::string>{"rtscts"}), completions("--flow r", home));
    EXPECT_EQ((std::set<std::string>{"921600"}), completions("-b 92", home));
    EXPECT_EQ((std::set<std::string>{"7E1", "7O1", "7N1", "7E2"}), completions("--line 7", home));
    output_of("rm -rf '" + home + "'");
}

}  // namespace

// The README's daily console is the example config the package installs,
// and every line of it is one quorvel takes.
TEST(Readme, TheDailyConsoleIsTheExampleConfig)
{
    const std::string path = std::string(SOURCE_DIR) + "/man/config.example";
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines, readme_block_after("## A daily console for a Linux board"));

    const char* arguments[] = {"--config", path.c_str()};
    const Settings settings = read_settings(quorvel_program(), 2, arguments, linux_names());
    EXPECT_TRUE(settings.errors.empty()) << settings.errors.front();
    EXPECT_EQ(0x14, settings.command_key);
    EXPECT_EQ(FileScope::off, settings.files);
    EXPECT_TRUE(settings.port.quiet);
    EXPECT_TRUE(settings.has(Flag::attach));
    EXPECT_TRUE(settings.has(Flag::wait));
}
