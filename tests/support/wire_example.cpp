#include "wire_example.h"

#include "intel_hex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace {

bool is_text(const std::string& bytes)
{
    for (unsigned char byte : bytes) {
        if ((byte < 0x20 || byte >= 0x7F) && byte != '\r' && byte != '\n' && byte != '\t') {
            return false;
        }
    }
    return !bytes.empty();
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Takes the leading words `words` off `line`, each followed by blanks.
bool take_words(const std::string& line, const std::vector<std::string>& words, std::string& rest)
{
    size_t at = 0;
    for (const std::string& word : words) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos || line.compare(at, word.size(), word) != 0) {
            return false;
        }
        at += word.size();
        if (at < line.size() && line[at] != ' ') {
            return false;
        }
    }
    rest = trim(line.substr(at));
    return true;
}

// One "quoted" token from `at` (on the opening quote); leaves `at` after it.
std::string quoted(const std::string& field, size_t& at)
{
    std::string bytes;
    for (++at; at < field.size() && field[at] != '"'; ++at) {
        if (field[at] != '\\') {
            bytes += field[at];
            continue;
        }
        if (++at == field.size()) {
            throw std::runtime_error("a \\ ends the text");
        }
        switch (field[at]) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case '0': bytes += '\0'; break;
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'x': {
            const int high = at + 2 < field.size() ? hex_digit(field[at + 1]) : -1;
            const int low = high >= 0 ? hex_digit(field[at + 2]) : -1;
            if (low < 0) {
                throw std::runtime_error("\\x needs two hex digits");
            }
            bytes += static_cast<char>(high * 16 + low);
            at += 2;
            break;
        }
        default:
            throw std::runtime_error(std::string("unknown escape \\") + field[at]);
        }
    }
    if (at == field.size()) {
        throw std::runtime_error("text without its closing quote");
    }
    ++at;
    return bytes;
}

// BYTES at the start of `field`; two blanks or the end of the line end them.
std::string parse_bytes(const std::string& field)
{
    std::string bytes;
    size_t at = 0;
    while (at < field.size()) {
        if (field[at] == '"') {
            bytes += quoted(field, at);
        } else {
            const size_t end = std::min(field.find(' ', at), field.size());
            const std::string token = field.substr(at, end - at);
            if (token.size() != 2 || hex_digit(token[0]) < 0 || hex_digit(token[1]) < 0) {
                throw std::runtime_error("\"" + token + "\" is neither a hex byte nor quoted text");
            }
            bytes += static_cast<char>(hex_digit(token[0]) * 16 + hex_digit(token[1]));
            at = end;
        }
        if (at >= field.size() || field.compare(at, 2, "  ") == 0) {
            break;
        }
        if (field[at] != ' ') {
            throw std::runtime_error("bytes must be one space apart");
        }
        ++at;
    }
    if (bytes.empty()) {
        throw std::runtime_error("no bytes");
    }
    return bytes;
}

// "NAME holds BYTES", or "NAME is empty".
FileContent parse_file(const std::string& rest)
{
    std::string bytes;
    const size_t name_end = rest.find(' ');
    if (name_end == std::string::npos) {
        throw std::runtime_error("expected: NAME holds BYTES");
    }
    const std::string name = rest.substr(0, name_end);
    if (take_words(rest.substr(name_end), {"is", "empty"}, bytes)) {
        return {name, ""};
    }
    if (!take_words(rest.substr(name_end), {"holds"}, bytes)) {
        throw std::runtime_error("expected: NAME holds BYTES");
    }
    return {name, parse_bytes(bytes)};
}

void parse_line(const std::string& line, int number, Example& example)
{
    std::string rest;
    if (line.empty() || line[0] == '(') {
        return;
    }
    if (take_words(line, {"board", "→", "host"}, rest)) {
        example.steps.push_back({Step::Kind::kBoardSends, parse_bytes(rest), number});
    } else if (take_words(line, {"host", "→", "board"}, rest)) {
        example.steps.push_back({Step::Kind::kHostSends, parse_bytes(rest), number});
    } else if (take_words(line, {"stderr"}, rest)) {
        example.steps.push_back({Step::Kind::kStderr, parse_bytes(rest), number});
    } else if (take_words(line, {"silence"}, rest)) {
        rest = rest.substr(0, rest.find("  "));  // a remark may follow
        size_t digits = 0;
        const int seconds = std::stoi(rest, &digits);
        if (seconds < 1 || trim(rest.substr(digits)) != "s") {
            throw std::runtime_error("expected: silence N s");
        }
        example.steps.push_back({Step::Kind::kSilence, "", number, seconds});
    } else if (take_words(line, {"given"}, rest)) {
        example.given.push_back(parse_file(rest));
    } else if (take_words(line, {"then"}, rest)) {
        example.then.push_back(parse_file(rest));
    } else if (take_words(line, {"load", "address"}, rest) && rest.rfind("0x", 0) == 0) {
        example.load_address = std::stol(rest.substr(2, 4), nullptr, 16);
    } else {
        throw std::runtime_error("a line of no known form");
    }
}

}  // namespace

void PrintTo(const Example& example, std::ostream* out)
{
    *out << "README.md line " << example.line << " (" << example.kind << ")";
}

std::string shown(const std::string& bytes)
{
    if (is_text(bytes)) {
        std::string quoted = "\"";
        for (char c : bytes) {
            switch (c) {
            case '\r': quoted += "\\r"; break;
            case '\n': quoted += "\\n"; break;
            case '\t': quoted += "\\t"; break;
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            default: quoted += c; break;
            }
        }
        return quoted + "\"";
    }
    std::string hex;
    char one[4];
    for (unsigned char byte : bytes) {
        std::snprintf(one, sizeof one, "%02X ", byte);
        hex += one;
    }
    return hex.empty() ? "(nothing)" : hex.substr(0, hex.size() - 1);
}

std::vector<Example> examples_in(const std::string& path, const std::vector<std::string>& kinds)
{
    std::ifstream file(path);
    std::vector<Example> examples;
    std::string line;
    int number = 0;
    bool inside = false;
    while (std::getline(file, line)) {
        ++number;
        std::string kind;
        if (!inside && take_words(line, {"```wire"}, kind)) {
            inside = true;
            examples.push_back(Example{});
            examples.back().kind = kind;
            examples.back().line = number;
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
                examples.back().error = "unknown kind \"" + kind + "\"";
            }
        } else if (inside && trim(line) == "```") {
            inside = false;
        } else if (inside && examples.back().error.empty()) {
            try {
                parse_line(trim(line), number, examples.back());
            } catch (const std::exception& problem) {
                examples.back().error = "line " + std::to_string(number) + ": " + problem.what();
            }
        }
    }
    return examples;
}


}  // namespace bench
