#include "junit_check.h"

#include <cstdio>

namespace bench {

std::string junit_differs(const std::string& path, const std::vector<std::string>& cases)
{
    std::string command = "python3 " + std::string(JUNIT_CHECK_PATH) + " '" + path + "'";
    for (const std::string& c : cases) {
        command += " '" + c + "'";
    }
    command += " 2>&1";
    std::FILE* checker = popen(command.c_str(), "r");
    std::string said;
    char chunk[512];
    while (checker != nullptr && std::fgets(chunk, sizeof chunk, checker) != nullptr) {
        said += chunk;
    }
    const int status = checker != nullptr ? pclose(checker) : -1;
    return status == 0 ? "" : said + "(from: " + command + ")";
}

}  // namespace bench
