#pragma once
// Points a descriptor of the test process at a file for the length of a
// scope, for code under test that writes to descriptors 0 to 2 itself.

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace bench {

class DescriptorCapture {
public:
    DescriptorCapture(int fd, const std::string& path) : fd_(fd), saved_(dup(fd))
    {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fd_);
        close(file);
    }
    ~DescriptorCapture()
    {
        dup2(saved_, fd_);
        close(saved_);
    }
    DescriptorCapture(const DescriptorCapture&) = delete;
    DescriptorCapture& operator=(const DescriptorCapture&) = delete;

private:
    int fd_;
    int saved_;
};

}  // namespace bench
