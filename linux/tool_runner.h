#pragma once
// quorvel's ToolRunner: a program started with posix_spawnp, its standard
// output read through a pipe until it ends or its time is up (then it is killed).

#include "views/address_decoder.h"

class SpawnedTool : public ToolRunner {
public:
    bool run(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
             std::string& why) override;
};
