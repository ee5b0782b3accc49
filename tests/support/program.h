// A fresh program for a test: all run state as at start-up (ResetProgram),
// the atom table and the statement table bound through the entry point's
// own binder, errors counted from 0.
#pragma once

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "termstore/termstore.h"

class FreshProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        StatementBinder = BindAllStatements;
        ResetProgram();
        fe_ErrorInfo = ErrorInfo;
    }
};
