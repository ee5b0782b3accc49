// Term stream files: terms written as byte records and read back exactly
// in a later run. Atom names are written in full once; later occurrences
// point back into a ring of the 2000 most recently introduced atoms, which
// the writer and the reader fill in the same order.
//
// Records (multi-byte fields little-endian):
//   '2' slot:2            atom from the ring
//   '3' len:2 name        new atom, takes the next ring slot
//   '4' arity:1 name args compound; name is a '2' or '3' record
//   '5' elements '6'      list
//   ':'                   the empty word
//   '7' word:4            label
//   '8' value:4           integer
//   '9' double:8          float
#include "frontend/frontend.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kRingSize = 2000;
// Longest name an atom buffer can take: 65536 bytes hold the 4-byte
// property word, the name and its NUL.
constexpr int kMaxStreamName = 65531;
// Nesting of compounds and lists accepted on reading; a foreign file
// cannot drive the reader's recursion off the stack.
constexpr int kMaxStreamDepth = 10000;
constexpr int kMaxArity = 29;

constexpr int C_ATOMREF = '2';
constexpr int C_NEWATOM = '3';
constexpr int C_COMPOUND = '4';
constexpr int C_LIST = '5';
constexpr int C_LISTEND = '6';
constexpr int C_LABEL = '7';
constexpr int C_INTEGER = '8';
constexpr int C_FLOAT = '9';
constexpr int C_EMPTY = ':';
static_assert(C_ATOMREF == 0x32 && C_LISTEND == 0x36 && C_FLOAT == 0x39 && C_EMPTY == 0x3A);

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

std::unique_ptr<FILE, FileCloser> outf;
std::unique_ptr<FILE, FileCloser> inf;

// Output ring: slot contents, and for each atom in the ring its slot.
Term out_ring[kRingSize];
int out_next = 0;
std::unordered_map<Term, int> out_slot;

Term in_ring[kRingSize];
int in_next = 0;
std::vector<char> in_name;  // name bytes of a '3' record, NUL-terminated
RUN_STATE(outf, inf, out_ring, out_next, out_slot, in_ring, in_next, in_name);

// ---- writing --------------------------------------------------------------

void out_byte(int c) { std::fputc(c, outf.get()); }

void out_word(std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out_byte(static_cast<int>((v >> (8 * i)) & 0xFF));
}

void out_a(Term a)
{
    auto it = out_slot.find(a);
    if (it != out_slot.end()) {
        out_byte(C_ATOMREF);
        out_word(static_cast<std::uint64_t>(it->second), 2);
        return;
    }
    const char* name = AtomValue(a);
    std::size_t len = std::strlen(name);
    out_byte(C_NEWATOM);
    out_word(len, 2);
    std::fwrite(name, 1, len, outf.get());
    Term old = out_ring[out_next];
    if (old != 0)
        out_slot.erase(old);
    out_ring[out_next] = a;
    out_slot[a] = out_next;
    out_next = (out_next + 1) % kRingSize;
}

// Writes the record of t; 0 (and nothing written) for a word that has no
// record.
int out_term(Term t)
{
    if (t == 0) {
        out_byte(C_EMPTY);
    } else if (is_integer(t)) {
        out_byte(C_INTEGER);
        out_word(static_cast<std::uint32_t>(IntegerValue(t)), 4);
    } else if (is_atom(t)) {
        out_a(t);
    } else if (is_float(t)) {
        double x = FloatValue(t);
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        out_byte(C_FLOAT);
        out_word(bits, 8);
    } else if (is_compound(t)) {
        int n = CompoundArity(t);
        out_byte(C_COMPOUND);
        out_byte(n);
        out_a(CompoundName(t));
        // An argument without a record becomes the empty word, so the
        // compound keeps its arity and the records after it stay in step.
        for (int i = 1; i <= n; ++i)
            if (!out_term(CompoundArgN(t, i)))
                out_byte(C_EMPTY);
    } else if (is_list(t)) {
        out_byte(C_LIST);
        for (Term l = t; l; l = ListTail(l))
            out_term(ListFirst(l));
        out_byte(C_LISTEND);
    } else if (is_label(t)) {
        out_byte(C_LABEL);
        out_word(static_cast<std::uint32_t>(t), 4);
    } else {
        InternalError("Internal error (itrio t %c)\n", AtomicType(t));
        return 0;
    }
    return 1;
}

// ---- reading --------------------------------------------------------------

enum class Rd { ok, end, fail };  // a term (maybe 0) | end of file at a record | reported

Rd in_fail_eof()
{
    InternalError("Internal error (itr eof)\n");
    return Rd::fail;
}

Rd in_fail_bad(int code)
{
    InternalError("Internal error (itr bad %c)\n", code);
    return Rd::fail;
}

bool in_bytes(unsigned char* b, int n)
{
    return std::fread(b, 1, static_cast<std::size_t>(n), inf.get()) == static_cast<std::size_t>(n);
}

// Little-endian field of n bytes; false at the end of the file.
bool in_word(std::uint64_t* v, int n)
{
    unsigned char b[8];
    if (!in_bytes(b, n))
        return false;
    *v = 0;
    for (int i = n - 1; i >= 0; --i)
        *v = (*v << 8) | b[i];
    return true;
}

Rd in_term(Term* t, int depth);

Rd in_compound(Term* t, int depth)
{
    unsigned char arity;
    if (!in_bytes(&arity, 1))
        return in_fail_eof();
    if (arity < 1 || arity > kMaxArity)
        return in_fail_bad(C_COMPOUND);
    Term name = 0;
    Rd r = in_term(&name, depth + 1);
    if (r == Rd::end)
        return in_fail_eof();
    if (r == Rd::fail)
        return r;
    if (!is_atom(name)) {
        FreeAtomic(name);
        InternalError("Internal error (itria)\n");
        return Rd::fail;
    }
    Term c = MakeCompound(name, arity);
    for (int i = 1; i <= arity; ++i) {
        Term a = 0;
        r = in_term(&a, depth + 1);
        if (r != Rd::ok) {
            FreeAtomic(c);
            return r == Rd::end ? in_fail_eof() : r;
        }
        SetCompoundArg(c, i, a);
    }
    *t = c;
    return Rd::ok;
}

Rd in_list(Term* t, int depth)
{
    Term head = 0, last = 0;
    for (;;) {
        int c = std::getc(inf.get());
        if (c == C_LISTEND)
            break;
        Term x = 0;
        Rd r = Rd::end;
        if (c != EOF) {
            std::ungetc(c, inf.get());
            r = in_term(&x, depth + 1);
        }
        // The empty word cannot be a list element: its ':' (and an empty
        // list, the same word) ends the list like the end of the file.
        if (r == Rd::end || (r == Rd::ok && x == 0)) {
            InternalError("Internal error (itril)\n");
            r = Rd::fail;
        }
        if (r == Rd::fail) {
            FreeAtomic(head);
            return r;
        }
        if (head == 0) {
            head = last = AppendFirst(0, x);
        } else {
            InsertList(last, x);
            last = ListTail(last);
        }
    }
    *t = head;
    return Rd::ok;
}

Rd in_term(Term* t, int depth)
{
    *t = 0;
    int c = std::getc(inf.get());
    if (c == EOF)
        return Rd::end;
    std::uint64_t v;
    switch (c) {
    case C_ATOMREF:
        if (!in_word(&v, 2))
            return in_fail_eof();
        if (v >= kRingSize || in_ring[v] == 0)
            return in_fail_bad(C_ATOMREF);
        *t = in_ring[v];
        return Rd::ok;
    case C_NEWATOM: {
        if (!in_word(&v, 2))
            return in_fail_eof();
        if (v > kMaxStreamName)
            return in_fail_bad(C_NEWATOM);
        int len = static_cast<int>(v);
        if (in_name.empty())
            in_name.resize(kMaxStreamName + 1);
        if (!in_bytes(reinterpret_cast<unsigned char*>(in_name.data()), len))
            return in_fail_eof();
        // Names never hold NUL: the atom store would cut them there.
        if (std::memchr(in_name.data(), 0, static_cast<std::size_t>(len)) != nullptr)
            return in_fail_bad(C_NEWATOM);
        in_name[static_cast<std::size_t>(len)] = '\0';
        *t = NewAtom(in_name.data(), len);
        in_ring[in_next] = *t;
        in_next = (in_next + 1) % kRingSize;
        return Rd::ok;
    }
    case C_COMPOUND:
    case C_LIST:
        if (depth >= kMaxStreamDepth) {
            InternalError("Internal error (itr depth)\n");
            return Rd::fail;
        }
        return c == C_COMPOUND ? in_compound(t, depth) : in_list(t, depth);
    case C_EMPTY:
        return Rd::ok;
    case C_LABEL:
        if (!in_word(&v, 4))
            return in_fail_eof();
        if (!is_label(static_cast<Term>(static_cast<std::uint32_t>(v))))
            return in_fail_bad(C_LABEL);
        *t = static_cast<Term>(static_cast<std::uint32_t>(v));
        return Rd::ok;
    case C_INTEGER: {
        if (!in_word(&v, 4))
            return in_fail_eof();
        auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        if (n < -0x40000000 || n > 0x3FFFFFFF)
            return in_fail_bad(C_INTEGER);
        *t = NewInteger(n);
        return Rd::ok;
    }
    case C_FLOAT: {
        if (!in_word(&v, 8))
            return in_fail_eof();
        double x;
        std::memcpy(&x, &v, sizeof x);
        *t = NewFloat(x);
        return Rd::ok;
    }
    default:
        InternalError("Internal error (itr %d)\n", c);
        return Rd::fail;
    }
}

}  // namespace

int itrSetOut(const char* name)
{
    outf.reset();
    std::fill(std::begin(out_ring), std::end(out_ring), 0);
    out_slot.clear();
    out_next = 0;
    outf.reset(std::fopen(name, "wb"));
    if (!outf) {
        int err = errno;
        fe_ErrorInfo(2301);
        std::printf("can not open file %s for writing\n", name);
        std::printf("%s\n", std::strerror(err));
        return 0;
    }
    return 1;
}

void itrOut(Term t)
{
    if (outf)
        out_term(t);
}

void itrCloseOut() { outf.reset(); }

int itrSetIn(const char* name)
{
    inf.reset();
    std::fill(std::begin(in_ring), std::end(in_ring), 0);
    in_next = 0;
    inf.reset(std::fopen(name, "rb"));
    return inf ? 1 : 0;
}

namespace {
int in_fault = 0;
RUN_STATE(in_fault);
}

Term itrIn()
{
    in_fault = 0;
    if (!inf)
        return 0;
    Term t = 0;
    Rd r = in_term(&t, 0);
    in_fault = r == Rd::fail;
    return r == Rd::ok ? t : 0;
}

int itrInFailed() { return in_fault; }

void itrCloseIn() { inf.reset(); }
