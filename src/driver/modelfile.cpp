// Model files: keys that conditional blocks test.
#include "driver/driver.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

Term current_keys = 0;

// "Name=3" gives i(Name, 3); "Name=on" gives i(Name, on). Entries from the
// command line carry the functor i, those of keys statements =, so that a
// keys statement can tell that the command line already set the key.
void SetKeyFromArg(const char* text)
{
    const char* eq = std::strchr(text, '=');
    // An empty name or value names no key either.
    if (eq == nullptr || eq == text || eq[1] == 0) {
        std::printf("Error: wrong key definition '%s' in command line.\n", text);
        return;
    }
    std::string name(text, eq - text);
    const char* rest = eq + 1;
    Term value;
    if (std::isdigit(static_cast<unsigned char>(*rest))) {
        // Read as "%d" reads: leading digits, the rest ignored. Values past
        // int get NewInteger's range message rather than wrapping around.
        long long v = std::strtoll(rest, nullptr, 10);
        if (v > INT_MAX)
            v = INT_MAX;
        value = NewInteger(static_cast<int>(v));
    } else {
        value = NewAtom(rest, 0);
    }
    current_keys = AppendLast(current_keys, MakeCompound2(A_I, NewAtom(name.c_str(), 0), value));
}

Term FindKey(Term name)
{
    for (Term p = current_keys; p != 0; p = ListTail(p)) {
        Term e = ListFirst(p);
        if (CompoundArg1(e) == name)
            return e;
    }
    return 0;
}
