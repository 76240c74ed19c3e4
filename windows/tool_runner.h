#pragma once
// quorvane's ToolRunner: a program started with CreateProcess, its standard
// output read through a pipe until it ends or its time is up (then it is
// ended); its standard input and error are NUL. A Linux program (which wine
// would start cut off from the pipe) is refused before it is started.

#include "views/address_decoder.h"

class CreatedProcessTool : public ToolRunner {
public:
    bool run(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
             std::string& why) override;
};
