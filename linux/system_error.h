#pragma once
// The one place quorvel turns an error of the system (an errno value) into text.

#include <string>

std::string system_error_text(int error);

// On standard error as perror says it: "what: text\n", or "text\n" when
// `what` is empty.
void say_system_error(const std::string& what, int error);
