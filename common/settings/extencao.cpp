#include "settings/extencao.h"

#include <cstring>

const char* extencao(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot : name;
}

bool is_hex_file_name(const char* name)
{
    const char* tail = extencao(name);
    return std::strcmp(tail, ".ihx") == 0 || std::strcmp(tail, ".hex") == 0;
}
