#include "driver/driver.h"

#include <gtest/gtest.h>

#include "../support/model_file.h"

#include <cstdio>
#include <string>

#include "model/model.h"

namespace {

using ResetProgramTest = ModelFileProgram;

}  // namespace

// A model read again after ResetProgram reads as in a new process: no
// declaration of the first reading is still there to be changed or
// redefined, and the stores hold what they held at the start.
TEST_F(ResetProgramTest, ASecondProgramStartsLikeTheFirst)
{
    const std::string model =
        "keys K=1.\n"
        "parameter a=1, b=a*2:'twice a'.\n"
        "vector A/A:(photon).\n"
        "spinor e:(electron).\n"
        "alias w=a.\n"
        "do_if K==1. write(w). end_if.\n"
        "parameter ?.\n"
        "write(undeclared).\n"
        "bad syntax here.\n";
    int cells = COMPO_tall - COMPO_tfree, lists = LISTS_allocs - LISTS_free;
    Term first_atom = NewAtom("first_after_start", 0);

    std::string once = read(model);
    EXPECT_EQ(err_cnt, 1);
    EXPECT_NE(once.find("\na = 1\nb = a*2 : 'twice a'\nundeclared\n"), std::string::npos) << once;

    ResetProgram();
    EXPECT_EQ(NewAtom("first_after_start", 0), first_atom);
    EXPECT_EQ(err_cnt, 0);
    EXPECT_EQ(all_param_list(), 0);
    EXPECT_EQ(particles, 0);
    EXPECT_EQ(current_keys, 0);
    EXPECT_EQ(COMPO_tall - COMPO_tfree, cells);
    EXPECT_EQ(LISTS_allocs - LISTS_free, lists);

    EXPECT_EQ(read(model), once);
    EXPECT_EQ(err_cnt, 1);
}
