// The registry of run state: every global that a run can change registers
// its reset here at start-up, next to its definition.
#include "termstore/termstore.h"

#include <utility>

namespace {

struct Entry {
    const char* names;  // "a, b, c" as written at the registration
    std::function<void()> reset;
};

// Built on first use: registrations run during static initialization, in
// an order between files that nobody fixes.
std::vector<Entry>& run_state_registry()
{
    static std::vector<Entry> entries;
    return entries;
}

}  // namespace

void RegisterRunState(const char* names, std::function<void()> reset)
{
    run_state_registry().push_back({names, std::move(reset)});
}

void ResetRunState()
{
    for (const Entry& e : run_state_registry())
        e.reset();
}

std::vector<std::string> RunStateNames()
{
    std::vector<std::string> out;
    for (const Entry& e : run_state_registry()) {
        std::string n;
        for (const char* p = e.names;; ++p) {
            if (*p == ',' || *p == '\0') {
                if (!n.empty()) out.push_back(n);
                n.clear();
                if (*p == '\0') break;
            } else if (*p != ' ') {
                n += *p;
            }
        }
    }
    return out;
}
