#pragma once
// A scratch directory that is removed with everything in it.

#include <string>

namespace bench {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `bytes` to the file `name` inside the directory; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    // Makes the folder `name` inside the directory, with the folders above it.
    void make_dirs(const std::string& name) const;
    // The whole content of the file `name`, or "" when it can't be read.
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// The whole content of a file given by path.
std::string read_file(const std::string& path);

}  // namespace bench
