// A fresh program for a test: the atom table and the statement table
// bound through the entry point's own binder, errors counted from 0.
// ctest runs every case in a process of its own, so the other globals
// start at their defaults.
#pragma once

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "termstore/termstore.h"

class FreshProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAtoms();
        StatementBinder = BindAllStatements;
        InitFuncs();
        fe_ErrorInfo = ErrorInfo;
        err_cnt = 0;
    }
};
