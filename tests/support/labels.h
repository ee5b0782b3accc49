// Texts of level-1 results with their labels renumbered by first
// appearance, so that expected texts do not depend on how many labels
// earlier steps made, while distinct labels stay distinct.
#pragma once

#include <regex>
#include <string>
#include <vector>

inline std::string renumber(const std::string& s)
{
    static const std::regex label("L[0-9]+");
    std::string out;
    std::vector<std::string> seen;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), label); it != std::sregex_iterator(); ++it) {
        out += s.substr(last, it->position() - last);
        std::size_t k = 0;
        while (k < seen.size() && seen[k] != it->str())
            ++k;
        if (k == seen.size())
            seen.push_back(it->str());
        out += "L" + std::to_string(k + 1);
        last = it->position() + it->length();
    }
    return out + s.substr(last);
}
