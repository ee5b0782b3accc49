/*
 * Exercises the binary term stream: terms go out through itrSetOut, itrOut and itrCloseOut and
 * come back through itrSetIn, itrIn and itrCloseIn until a 0. They are compared by the text of
 * dump and not by word, so a term read after InitAtoms has rebuilt the atom table can still be
 * matched. The fixture owns one temporary file per test; a test fills it through the writer or
 * plants raw bytes in it, then reads it with stdout captured, because errors are reported there.
 * The tests of damaged input also take live_store before and after the read, so a partly built
 * term that is not given back shows as a difference.
 */
#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/driver.h"

namespace {

// Structure with atom names, float bits and label values: equal dumps mean
// the same term even across a fresh atom table.
std::string dump(Term t)
{
    char buf[64];
    // The empty word and the empty list are both 0, so this comes before the type tests and an
    // empty list dumps as _ and not as [].
    if (t == 0)
        return "_";
    if (is_integer(t))
        return "i" + std::to_string(IntegerValue(t));
    if (is_atom(t))
        return "a'" + std::string(AtomValue(t)) + "'";
    if (is_float(t)) {
        double x = FloatValue(t);
        std::uint64_t bits;
        // Bits are compared because == would take -0.0 for 0.0 and a NaN for unequal to itself.
        // 0.5 dumps as f3fe0000000000000.
        std::memcpy(&bits, &x, sizeof bits);
        std::snprintf(buf, sizeof buf, "f%016llx", static_cast<unsigned long long>(bits));
        return buf;
    }
    if (is_label(t))
        return "L" + std::to_string(LabelValue(t));
    if (is_compound(t)) {
        // The name goes through dump as well, so g(_,3) becomes ca'g'(_,i3) with the atom quoted.
        std::string s = "c" + dump(CompoundName(t)) + "(";
        for (int i = 1; i <= CompoundArity(t); ++i)
            s += dump(CompoundArgN(t, i)) + (i < CompoundArity(t) ? "," : "");
        return s + ")";
    }
    if (is_list(t)) {
        std::string s = "[";
        for (Term l = t; l; l = ListTail(l))
            s += dump(ListFirst(l)) + (ListTail(l) ? "," : "");
        return s + "]";
    }
    // Words of other kinds, such as a bare functor, share this text, so dump cannot tell two of
    // them apart.
    return "?";
}

Term A(const char* name) { return NewAtom(name, 0); }
Term I(int n) { return NewInteger(n); }

// Cells and floats in use; a failed read must leave them as they were.
long live_store()
{
    // The three differences are summed, and callers look only at the change across a read. Terms
    // built earlier therefore do not matter. Atoms are not counted, so names that a failed read
    // adds to the table go unnoticed here.
    return (COMPO_tall - COMPO_tfree) + (LISTS_allocs - LISTS_free) + (f_dtf - f_ftd);
}

// A test body may make atoms at once, since SetUp has built the table. The helpers reopen the same
// path, so what one writes replaces what was there.
class TermStream : public ::testing::Test {
protected:
    std::string path;

    void SetUp() override
    {
        InitAtoms();
        char tmpl[] = "/tmp/termstream_test-XXXXXX";
        // mkstemp creates the file and fills in the X's of tmpl, which is why path is copied
        // afterwards. The descriptor is closed because the streams open the file by name.
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
    }
    void TearDown() override { std::remove(path.c_str()); }

    // Writes one complete stream and returns its bytes. The terms are left intact, and tests dump
    // them after this call.
    std::string write_terms(const std::vector<Term>& terms)
    {
        EXPECT_EQ(itrSetOut(path.c_str()), 1);
        for (Term t : terms)
            itrOut(t);
        // Has to come before file_bytes, which opens the file anew and must find everything
        // written.
        itrCloseOut();
        return file_bytes();
    }

    std::string file_bytes()
    {
        std::string s;
        FILE* f = std::fopen(path.c_str(), "rb");
        // c is an int so that a 0xFF byte stays distinct from EOF.
        for (int c; (c = std::getc(f)) != EOF;)
            s += static_cast<char>(c);
        std::fclose(f);
        return s;
    }

    void set_bytes(const std::string& s)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        // The length comes from size(), so NUL bytes inside a record are written too; opening with
        // "wb" drops what a longer earlier case left.
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }

    // Reads every record of the file up to the first 0: the dumps of the
    // terms and what was printed.
    std::vector<std::string> read_all(std::string* out = nullptr)
    {
        std::vector<std::string> got;
        testing::internal::CaptureStdout();
        EXPECT_EQ(itrSetIn(path.c_str()), 1);
        // A 0 ends the loop whether it means the end, a rejected record or an empty word, so
        // records after it are not looked at.
        for (Term t; (t = itrIn()) != 0;) {
            // The text must be taken before the term is freed.
            got.push_back(dump(t));
            FreeAtomic(t);
        }
        itrCloseIn();
        std::fflush(stdout);
        std::string printed = testing::internal::GetCapturedStdout();
        if (out)
            *out = printed;
        return got;
    }
};

TEST_F(TermStream, RoundTripAcrossAFreshAtomTable)
{
    // 29 arguments are accepted, while arity 30 is refused in MalformedRecordsAreReported.
    // Arguments 3, 6 up to 27 are g(mass), so the same two atoms recur inside one record.
    Term big = MakeCompound(A("big"), 29);
    for (int i = 1; i <= 29; ++i)
        SetCompoundArg(big, i, i % 3 ? I(i) : MakeCompound1(A("g"), A("mass")));
    // Dumps as [[a'x',[ca'h'(_,[i0])]]]: lists in lists, with an empty word as an argument.
    Term nested = MakeList1(MakeList2(A("x"), MakeList1(MakeCompound2(A("h"), 0, MakeList1(I(0))))));
    const std::vector<Term> terms = {
        A("mass"), A(""), A("with blank"), A("'q'"), A("2"), A(":"), A("\xce\xbc\xff\x01"),
        A(std::string(1035, 'n').c_str()), A(std::string(5000, 'w').c_str()),
        I(0), I(-5), I(-1073741824), I(1073741823),
        NewFloat(0.5), NewFloat(-0.0), NewFloat(std::numeric_limits<double>::infinity()),
        NewFloat(std::numeric_limits<double>::denorm_min()), NewFloat(std::nan("")),
        NewLabel(), NewLabel(), static_cast<Term>(0x7FFFFFFF),
        big, nested, MakeList2(A("mass"), A("with blank")),
        MakeCompound3(A("f"), 0, 0, A("mass")),
    };
    // Must be collected before InitAtoms runs again, because the old words need not name the same
    // atoms afterwards.
    std::vector<std::string> want;
    for (Term t : terms)
        want.push_back(dump(t));
    write_terms(terms);

    // Another run: different atoms exist first, so the words differ.
    InitAtoms();
    for (int i = 0; i < 50; ++i)
        A(("other" + std::to_string(i)).c_str());
    std::string printed;
    EXPECT_EQ(read_all(&printed), want);
    EXPECT_EQ(printed, "");
}

// Pins the layout byte by byte. Numbers are stored low byte first: the length 4 of mass is 04 00
// and -5 is fb ff ff ff. The first use of an atom is 3, length and name; a repeat is 2 and its
// slot, here 0.
TEST_F(TermStream, ExactBytes)
{
    using namespace std::string_literals;
    // The literals are split after hex escapes because an escape runs on over following hex
    // digits: "\x00" joined to "f" would be read as one character. The s suffix keeps the embedded
    // NULs.
    const struct { const char* what; std::vector<Term> terms; std::string bytes; } cases[] = {
        {"atom thrice", {A("mass"), A("mass"), A("mass")}, "3\x04\x00mass" "2\x00\x00" "2\x00\x00"s},
        {"compound with list", {MakeCompound2(A("f"), A("a"), MakeList2(I(1), I(2)))},
         "4\x02" "3\x01\x00" "f" "3\x01\x00" "a" "5" "8\x01\x00\x00\x00" "8\x02\x00\x00\x00" "6"s},
        {"integer -5", {I(-5)}, "8\xfb\xff\xff\xff"s},
        {"float 0.5", {NewFloat(0.5)}, "9\x00\x00\x00\x00\x00\x00\xe0\x3f"s},
        {"label", {static_cast<Term>(0x40000007)}, "7\x07\x00\x00\x40"s},
        {"empty list and word", {NewList(), 0}, ":" ":"s},
        {"empty word in a list", {MakeList2(A("a"), 0)}, "5" "3\x01\x00" "a" ":" "6"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write_terms(c.terms), c.bytes);
    }
    // An empty list is the empty word: both write ':'; an explicit "56"
    // still reads back as the empty list.
    set_bytes("56");
    ASSERT_EQ(itrSetIn(path.c_str()), 1);
    EXPECT_EQ(itrIn(), 0);
    itrCloseIn();
}

// 2001 different atoms go into 2000 slots, so the last one overwrites slot 0. Reader and writer
// must replace slots in the same order, or a later slot number would name another atom.
TEST_F(TermStream, RingWrapsAfter2000Atoms)
{
    std::vector<Term> terms;
    for (int i = 0; i <= 2000; ++i)
        terms.push_back(A(("a" + std::to_string(i)).c_str()));
    // a0 left the ring (slot 0 went to a2000) and takes slot 1 from a1; a2
    // is still in slot 2 until a1, written in full again, takes it.
    terms.push_back(A("a0"));
    terms.push_back(A("a2"));
    terms.push_back(A("a1"));
    terms.push_back(A("a0"));
    std::string bytes = write_terms(terms);
    using namespace std::string_literals;
    // The last four records take 5 + 3 + 5 + 3 = 16 bytes. Using a2 from slot 2 does not protect
    // it: a1 takes that slot next, so replacement follows the order of entry and not of use.
    EXPECT_EQ(bytes.substr(bytes.size() - 16), "3\x02\x00" "a0" "2\x02\x00" "3\x02\x00" "a1" "2\x01\x00"s);

    std::vector<std::string> want;
    for (Term t : terms)
        want.push_back(dump(t));
    EXPECT_EQ(read_all(), want);

    // Every open starts an empty ring: the same atom is written in full.
    EXPECT_EQ(write_terms({A("a0")}).substr(0, 1), "3");
}

TEST_F(TermStream, EndOfStreamAndOpenFailures)
{
    write_terms({A("a"), I(1)});
    ASSERT_EQ(itrSetIn(path.c_str()), 1);
    EXPECT_TRUE(is_atom(itrIn()));
    EXPECT_EQ(itrIn(), I(1));
    // Reading on after the end is allowed and keeps giving 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(itrIn(), 0);
    itrCloseIn();
    EXPECT_EQ(itrIn(), 0);  // no stream open

    testing::internal::CaptureStdout();
    // A failed open for reading is silent and shows only in the returned 0, unlike the one for
    // writing below.
    EXPECT_EQ(itrSetIn("/nonexistent-dir/x.sav"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Errors of the front end go to the driver's ErrorInfo from here on, and the count starts at 0
    // so that exactly one error can be expected.
    fe_ErrorInfo = ErrorInfo;
    err_cnt = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(itrSetOut("/nonexistent-dir/x.sav"), 0);
    itrOut(A("a"));  // nothing open: ignored
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, std::string("Error: can not open file /nonexistent-dir/x.sav for writing\n") +
                           std::strerror(ENOENT) + "\n");
    EXPECT_EQ(err_cnt, 1);
}

TEST_F(TermStream, UnwritableWordsKeepTheFileReadable)
{
    // A bare functor word has no record form. It is tried at top level, as an argument and as a
    // list element, which gives the three messages.
    Term fu = NewFunctor(A("f"), 2);
    Term c = MakeCompound2(A("g"), fu, I(3));
    Term l = MakeList3(I(1), fu, I(2));
    testing::internal::CaptureStdout();
    write_terms({fu, c, l, A("end")});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error (itrio t u)\n"
              "Internal error (itrio t u)\n"
              "Internal error (itrio t u)\n");
    // The argument becomes the empty word, the list element is left out.
    std::vector<std::string> want = {"ca'g'(_,i3)", "[i1,i2]", "a'end'"};
    // Four terms went in and three come back, as the top-level functor wrote nothing. An argument
    // needs a filler because the arity 2 is already in the record; a list carries no count, so its
    // element can go.
    EXPECT_EQ(read_all(), want);
}

TEST_F(TermStream, MalformedRecordsAreReported)
{
    using namespace std::string_literals;
    // Slot d0 07 is 2000, one past the last slot 1999, and code 6 alone is reported by its
    // character value 54. Each row expects one line only, so the levels around a failure must not
    // report it again, not even for 20000 nested lists.
    const struct { const char* what; std::string bytes; const char* message; } cases[] = {
        {"name not an atom", "4\x01" "8\x01\x00\x00\x00" "8\x01\x00\x00\x00"s, "Internal error (itria)\n"},
        {"empty word as name", "4\x01:3\x01\x00x"s, "Internal error (itria)\n"},
        {"end inside a list", "58\x01\x00\x00\x00"s, "Internal error (itril)\n"},
        {"empty word in a list", "5:6"s, "Internal error (itril)\n"},
        {"empty list in a list", "5566"s, "Internal error (itril)\n"},
        {"unknown code", "\x01"s, "Internal error (itr 1)\n"},
        {"list end alone", "6"s, "Internal error (itr 54)\n"},
        {"slot past the ring", "2\xd0\x07"s, "Internal error (itr bad 2)\n"},
        {"empty slot", "2\x05\x00"s, "Internal error (itr bad 2)\n"},
        {"arity 0", "4\x00" "3\x01\x00" "f"s, "Internal error (itr bad 4)\n"},
        {"arity 30", "4\x1e" "3\x01\x00" "f"s, "Internal error (itr bad 4)\n"},
        {"NUL in a name", "3\x03\x00" "a\0b"s, "Internal error (itr bad 3)\n"},
        {"name too long", "3\xff\xff"s, "Internal error (itr bad 3)\n"},
        {"compound word as label", "7\x01\x00\x00\x20"s, "Internal error (itr bad 7)\n"},
        {"integer 2^30", "8\x00\x00\x00\x40"s, "Internal error (itr bad 8)\n"},
        {"integer -2^30-1", "8\xff\xff\xff\xbf"s, "Internal error (itr bad 8)\n"},
        {"bad argument frees the compound", "4\x02" "3\x01\x00" "f" "9\x00\x00\x00\x00\x00\x00\xe0\x3f" "\x01"s,
         "Internal error (itr 1)\n"},
        {"nesting too deep", std::string(20000, '5'), "Internal error (itr depth)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_bytes(c.bytes);
        long before = live_store();
        std::string printed;
        EXPECT_TRUE(read_all(&printed).empty());
        EXPECT_EQ(printed, c.message);
        // Parts read before the failure, such as the float 0.5 in the compound row, must have been
        // given back.
        EXPECT_EQ(live_store(), before);
    }
}

// A file cut at any byte inside a record gives a message and no term.
TEST_F(TermStream, TruncatedAtEveryByte)
{
    // Holds a repeated atom, a float, a label and a negative integer, so cuts fall inside many
    // kinds of record.
    Term t = MakeCompound3(A("vertex"), MakeList3(A("e"), A("E"), A("vertex")),
                           MakeList1(MakeCompound2(A("mterm"), NewFloat(-2.25), NewLabel())),
                           MakeCompound1(A("i"), I(-7)));
    std::string whole = write_terms({t});
    // Starts at 1 because a cut at 0 leaves an empty file, which is a normal end and is checked
    // after the loop.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        set_bytes(whole.substr(0, cut));
        long before = live_store();
        std::string printed;
        EXPECT_TRUE(read_all(&printed).empty());
        EXPECT_EQ(printed.rfind("Internal error (itr", 0), 0u) << printed;
        // The first newline is the last character, so exactly one line was printed.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1);
        EXPECT_EQ(live_store(), before);
    }
    set_bytes("");
    std::string printed;
    EXPECT_TRUE(read_all(&printed).empty());
    EXPECT_EQ(printed, "");
}

// Changed bytes give some terms or a report, never a stuck or broken read.
TEST_F(TermStream, FlippedBytes)
{
    Term t = MakeCompound2(A("f"), MakeList2(A("a"), NewFloat(1.5)), MakeCompound1(A("f"), A("a")));
    std::string whole = write_terms({t, I(12), NewLabel(), A("a")});
    for (std::size_t pos = 0; pos < whole.size(); ++pos)
        for (int mask : {0x01, 0x08, 0xFF}) {
            std::string bytes = whole;
            bytes[pos] = static_cast<char>(bytes[pos] ^ mask);
            set_bytes(bytes);
            long before = live_store();
            // read_all would stop at the first 0; here reading goes on after a report, to see that
            // the stream survives it.
            ASSERT_EQ(itrSetIn(path.c_str()), 1);
            testing::internal::CaptureStdout();
            // Each call consumes a byte or meets the end.
            for (std::size_t n = 0; n <= bytes.size(); ++n)
                FreeAtomic(itrIn());
            // The text depends on the changed byte, so it is dropped; what counts is that the
            // reads end and the store balances.
            testing::internal::GetCapturedStdout();
            itrCloseIn();
            EXPECT_EQ(live_store(), before) << pos << " " << mask;
        }
}

}  // namespace
