// A fresh program that reads model files: each text is written to a
// temporary file of the test's own and read as a model file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "program.h"

class ModelFileProgram : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        char tmpl[] = "/tmp/morvex_model_test-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = tmpl;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Reads text as a model file and returns what the run printed.
    std::string read(const std::string& text)
    {
        std::ofstream(path_) << text;
        testing::internal::CaptureStdout();
        ReadFile(path_.c_str());
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::string path_;
};
