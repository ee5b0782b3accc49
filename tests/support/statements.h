// Runs statements as the model-file reader would and returns what they
// printed. Statements are separated by ". "; a syntax error is reported
// by the parser and the statement dropped.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "writers/writers.h"

inline std::string run_statements(const std::string& stmts)
{
    testing::internal::CaptureStdout();
    std::size_t from = 0;
    while (from < stmts.size()) {
        std::size_t end = stmts.find(". ", from);
        end = end == std::string::npos ? stmts.size() : end + 1;
        Term t = ReadTermM(stmts.substr(from, end - from).c_str());
        if (t != 0 && t != 1)
            ProcessTerm(t);
        from = end + 1;
    }
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The table, reduced and sorted, one vertex per line in the level-2 form.
inline std::string table_text()
{
    Term l = SortedList(all_vert_list(), sort_lagr);
    std::string s;
    for (Term p = l; p; p = ListTail(p))
        s += sWriteTermString(ListFirst(p)) + "\n";
    FreeAtomic(l);
    return s;
}
