#pragma once
// A script run's results as JUnit XML, the form CI systems read: each
// expect, expect-re, expect-not, fail-on and upload a test case. The file is
// written whole at each case's start and end, so that a run ended early (a
// script error, a signal) leaves the cases so far, the one under way marked
// as not finished and the rest as skipped.

#include "scripts/script_place.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScriptCase {
    enum class State { pending, running, passed, failed, skipped };
    std::string name;       // "expect \"ready\""
    ScriptPlace where;      // check.qvs:4
    State state = State::pending;
    int64_t started_at = 0; // the session's clock
    int64_t milliseconds = 0;
    std::string message;    // a failure's
    std::string details;    // the board's last bytes, on failure
};

// The XML of `cases`: one testsuite named `suite`, its total time.
std::string junit_xml(const std::string& suite, const std::vector<ScriptCase>& cases, int64_t total_milliseconds);

// Text for XML: the markup characters as entities, and bytes XML can't hold
// (control characters, bytes from 0x80) as \xNN.
std::string xml_text(const std::string& bytes);

// Writes `xml` to `path` through a file beside it, renamed over it; false
// when it can't be.
bool write_report_file(const std::string& path, const std::string& xml);
