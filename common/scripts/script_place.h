#pragma once
// Where a script's step was written: a line of a script file, or a word of
// the command line. The name is shared by every step it gave, so that a
// script of hundreds of thousands of lines holds it once.

#include <memory>
#include <string>

struct ScriptPlace {
    std::shared_ptr<const std::string> name;  // "check.qvs", or `--expect "ready"`
    int line = 0;                             // 0 for a word of the command line

    // "check.qvs:4", or the word.
    std::string text() const
    {
        const std::string named = name ? *name : std::string();
        return line == 0 ? named : named + ":" + std::to_string(line);
    }
};

inline ScriptPlace script_place(const std::string& name, int line = 0)
{
    return {std::make_shared<const std::string>(name), line};
}
