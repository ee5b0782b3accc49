// Progress lines pushed with their numbers and formatted only when the
// activity stack is printed.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string dump()
{
    testing::internal::CaptureStdout();
    DumpRegistered();
    return testing::internal::GetCapturedStdout();
}

TEST(ProgressLines, FormattedWhenPrinted)
{
    RegisterLine("MAIN: writing lagrangian.");
    RegisterLineN("ProcLTerm: %d monomials of %d\n", 3, 7);
    RegisterLineN("alg2_add: %d of %d", 1, 1);
    // The format's own newline stays, and puts adds one.
    EXPECT_EQ(dump(), "MAIN: writing lagrangian.\nProcLTerm: 3 monomials of 7\n\nalg2_add: 1 of 1\n");
    UnregisterLine();
    // A fixed text in the slot of a former progress line shows as itself.
    RegisterLine("WLF: Sorting lagrangian.");
    EXPECT_EQ(dump(), "MAIN: writing lagrangian.\nProcLTerm: 3 monomials of 7\n\nWLF: Sorting lagrangian.\n");
    UnregisterLine();
    UnregisterLine();
    RegisterLineN("ProcLTerm: 1to2, %d mterms", 12, 0);
    EXPECT_EQ(dump(), "MAIN: writing lagrangian.\nProcLTerm: 1to2, 12 mterms\n");
    UnregisterLine();
    UnregisterLine();
    EXPECT_EQ(rllen, 0);
}

// Past the 599th line a progress line lands in the top slot like a text.
TEST(ProgressLines, TopSlotIsReused)
{
    for (int k = 0; k < 599; ++k)
        RegisterLine("x");
    RegisterLineN("mterm_to_2: %d of %d", 5, 9);
    EXPECT_EQ(rllen, 599);
    RegisterLineN("mterm_to_2: %d of %d", 6, 9);
    std::string out = dump();
    EXPECT_EQ(out.substr(out.size() - 2), "x\n");  // the 599 printed lines are texts
    UnregisterLine();
    RegisterLineN("mterm_to_2: %d of %d", 7, 9);
    out = dump();
    const std::string last = "x\nmterm_to_2: 7 of 9\n";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

}  // namespace
