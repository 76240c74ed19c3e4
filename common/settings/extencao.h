#pragma once

// Tail of `name` from its last '.' (the dot included), or `name` itself when
// it holds no dot. Points into `name`; nothing is copied.
const char* extencao(const char* name);

// True when `name` ends in ".hex" or ".ihx", exactly and case-sensitively.
bool is_hex_file_name(const char* name);
