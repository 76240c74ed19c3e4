#include "scripts/junit_report.h"

#include <cstdio>

namespace {

std::string seconds_text(int64_t milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

size_t count_of(const std::vector<ScriptCase>& cases, ScriptCase::State state)
{
    size_t count = 0;
    for (const ScriptCase& one : cases) {
        count += one.state == state ? 1 : 0;
    }
    return count;
}

// A case still running when the file is written did not finish: an error.
std::string case_xml(const ScriptCase& one)
{
    std::string xml = "    <testcase name=\"" + xml_text(one.name) + "\" classname=\"" + xml_text(one.where.text()) +
                      "\" time=\"" + seconds_text(one.milliseconds) + "\"";
    switch (one.state) {
    case ScriptCase::State::passed: return xml + "/>\n";
    case ScriptCase::State::pending:
    case ScriptCase::State::skipped: return xml + ">\n      <skipped message=\"not reached\"/>\n    </testcase>\n";
    case ScriptCase::State::running:
        return xml + ">\n      <error message=\"the run ended before this step did\"/>\n    </testcase>\n";
    case ScriptCase::State::failed:
        return xml + ">\n      <failure message=\"" + xml_text(one.message) + "\">" + xml_text(one.details) +
               "</failure>\n    </testcase>\n";
    }
    return xml + "/>\n";
}

}  // namespace

std::string xml_text(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        case '\'': text += "&apos;"; break;
        default:
            if ((byte < 0x20 && c != '\t' && c != '\n') || byte >= 0x7F) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
    }
    return text;
}

std::string junit_xml(const std::string& suite, const std::vector<ScriptCase>& cases, int64_t total_milliseconds)
{
    using State = ScriptCase::State;
    const std::string counts = "tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                               std::to_string(count_of(cases, State::failed)) + "\" errors=\"" +
                               std::to_string(count_of(cases, State::running)) + "\" skipped=\"" +
                               std::to_string(count_of(cases, State::skipped) + count_of(cases, State::pending)) +
                               "\" time=\"" + seconds_text(total_milliseconds) + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + counts + ">\n  <testsuite name=\"" +
                      xml_text(suite) + "\" " + counts + ">\n";
    for (const ScriptCase& one : cases) {
        xml += case_xml(one);
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

bool write_report_file(const std::string& path, const std::string& xml)
{
    const std::string beside = path + ".part";
    std::FILE* file = std::fopen(beside.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(xml.data(), 1, xml.size(), file) == xml.size();
    if (std::fclose(file) != 0 || !written) {
        std::remove(beside.c_str());
        return false;
    }
    // Windows renames over no file.
    if (std::rename(beside.c_str(), path.c_str()) != 0 &&
        (std::remove(path.c_str()) != 0 || std::rename(beside.c_str(), path.c_str()) != 0)) {
        std::remove(beside.c_str());
        return false;
    }
    return true;
}
