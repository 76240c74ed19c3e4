#pragma once
// The stock bootloaders' protocols, one file each, made by the loaders' table.

#include "loaders/bootloader.h"

#include <memory>

std::unique_ptr<Bootloader> make_stk500v1(LoaderLink& link);
std::unique_ptr<Bootloader> make_stk500v2(LoaderLink& link);
std::unique_ptr<Bootloader> make_stm32(LoaderLink& link);
