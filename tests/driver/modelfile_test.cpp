#include "driver/driver.h"

#include <gtest/gtest.h>

#include "../support/model_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using ModelFile = ModelFileProgram;

std::string repeated(const std::string& s, int n)
{
    std::string r;
    r.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

std::size_t count(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

}  // namespace

// DeeplyNestedBlocks: each open block was a nested call of the reader, and
// 150,000 of them overflowed the stack (exit status 139, no message).
TEST_F(ModelFile, DeeplyNestedBlocks)
{
    const int depth = 150000;
    std::string nested = "keys M=0.\n" + repeated("do_if M==0.\n", depth) + "write(deep).\n" +
                         repeated("end_if.\n", depth) + "write(after).\n";
    std::string out = read(nested);
    EXPECT_EQ(out.substr(0, out.find("File ")), "deep\nafter\n");
    EXPECT_EQ(err_cnt, 0);

    // A file that ends inside them names every block it leaves, innermost
    // first: the innermost do_if stands on line depth + 1.
    out = read("keys M=0.\n" + repeated("do_if M==0.\n", depth));
    EXPECT_EQ(count(out, "file ended before 'end_if' statement."), 1u);
    EXPECT_EQ(count(out, "\tdo_if block started at line "), static_cast<std::size_t>(depth));
    std::string innermost = "\tdo_if block started at line " + std::to_string(depth + 1) + ".\n";
    EXPECT_EQ(out.find("\tdo_if block started"), out.find(innermost));
    EXPECT_NE(out.find("\tdo_if block started at line 2.\nFile "), std::string::npos);
    EXPECT_EQ(err_cnt, 1);
}

// Blocks that end in every way leave the reader at the right level, with
// the statements after them read.
TEST_F(ModelFile, BlocksCloseAtTheirOwnLevel)
{
    std::string out = read(
        "keys K=1.\n"
        "do_if K==1.\n"
        "  do_if K==2. write(no). do_else. write(inner_else). end_if.\n"
        "  write(outer_after_inner).\n"
        "do_else_if K==1.\n"
        "  write(no).\n"
        "end_if.\n"
        "do_if K==2. write(no). do_else_if K==1. write(else_if). do_else. write(no). end_if.\n"
        "write(end_of_file).\n");
    EXPECT_EQ(out.substr(0, out.find("File ")),
              "inner_else\nouter_after_inner\nelse_if\nend_of_file\n");
    EXPECT_EQ(err_cnt, 0);

    // An error inside a block ends the file: nothing after it is read, and
    // both open blocks are named.
    out = read(
        "keys K=1.\n"
        "do_if K==1.\n"
        "  do_if K==1.\n"
        "    end.\n"
        "  end_if.\n"
        "end_if.\n"
        "write(not_read).\n");
    EXPECT_NE(out.find("Error: 'end' statement before 'end_if'\n"
                       "\tdo_if block started at line 3.\n"
                       "\tdo_if block started at line 2.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("not_read"), std::string::npos);
}
