// The whole text of a file, for tests that compare what was written.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Empty when the file cannot be read.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
