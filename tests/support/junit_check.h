#pragma once
// A JUnit file as a CI system reads it: tests/tools/check_junit.py checks the
// schema's rules and reads the cases back.

#include <string>
#include <vector>

namespace bench {

// "" when the JUnit file at `path` keeps the rules and holds `cases`
// (STATE:NAME, in order), else what the checker said and how it was run.
std::string junit_differs(const std::string& path, const std::vector<std::string>& cases);

}  // namespace bench
