#include "system_error.h"

#include <cstdio>
#include <cstring>

std::string system_error_text(int error)
{
    return std::strerror(error);
}

void say_system_error(const std::string& what, int error)
{
    const std::string line = (what.empty() ? "" : what + ": ") + system_error_text(error) + "\n";
    std::fputs(line.c_str(), stderr);
}
