#pragma once
// The loaders a user can choose with --loader, in one table: the line-by-line
// upload the programs always had, and the stock bootloaders' protocols, each
// with the way a board is usually brought into it and the rate it talks at.

#include "loaders/bootloader.h"
#include "settings/port_settings.h"

#include <memory>
#include <string>
#include <vector>

struct LoaderKind {
    const char* name;     // --loader's value
    const char* boards;   // which boards' bootloader, for the help
    const char* entry;    // the usual entry into it, as --entry (and --reset) write it
    const char* leave;    // steps after it (the lines put back), "" for none
    int rate;             // its usual rate (--loader-baud)
    Parity parity;
    // Null for the line-by-line upload.
    std::unique_ptr<Bootloader> (*make)(LoaderLink& link);
};

const std::vector<LoaderKind>& loader_kinds();
// Null when no loader has that name.
const LoaderKind* loader_named(const std::string& name);
// "line, stk500v1, stk500v2, stm32"
std::string loader_names();
