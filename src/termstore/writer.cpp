// Printing terms in the model language's own syntax, to standard output,
// to a file or into a string, and the canonical display form.
#include "termstore/termstore.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

int NoQuotes, fortr_digi, AlwaysBracets, WideWriting;
RUN_STATE(NoQuotes, fortr_digi, AlwaysBracets, WideWriting);

namespace {

// One printer for all destinations: pieces are appended to `out`, which
// the entry points then send to the stream or copy into the buffer. What
// remains to be printed waits on `todo`, last piece on top, instead of in
// nested calls: a sum of a million terms is a chain a million deep.
struct Printer {
    struct Step {
        enum Kind : unsigned char { Text, Value, PlainInt, ListFrom } kind;
        Term t;
        const char* s;  // Text: the piece, which outlives the printing
    };

    std::string out;
    bool fortran = false;   // string form: Fortran floats and integer suffixes
    bool display = false;   // canonical display: every compound in function form
    bool after_symbol = false;  // the last piece was a symbol token
    bool first_piece = false;   // stop once something is printed
    std::vector<Step> todo;

    void run(Term t);
    void text(const char* s);
    void term(Term t, bool plain_int);
    void compound(Term t);
    void list_from(Term l);

    // Pieces to print, pushed in printing order after a mark() and put
    // last-first by reverse_from(mark).
    std::size_t mark() const { return todo.size(); }
    void reverse_from(std::size_t m) { std::reverse(todo.begin() + m, todo.end()); }
    void later_text(const char* s) { todo.push_back({Step::Text, 0, s}); }
    void later(Term t) { todo.push_back({Step::Value, t, nullptr}); }
    void later_name(Term atom);  // the name, in quotes unless correct_atom
    void later_args(Term t, int n, const char* open, const char* close);
    void later_operand(Term t, bool brackets);
    void later_element(Term t);
};

// Characters that the tokenizer joins into one symbol once a symbol has
// begun (a symbol begins with none of _ and ~, which begin names).
bool is_symbol_char(char c)
{
    return std::ispunct(static_cast<unsigned char>(c)) && !std::strchr(".,;()[]{}\"'", c);
}

bool is_symbol_piece(const char* s)
{
    if (!s[0] || s[0] == '_' || s[0] == '~') return false;
    for (; *s; ++s)
        if (!is_symbol_char(*s)) return false;
    return true;
}

// Two pieces that would read back as one symbol get a blank between them:
// a+(-b) prints a+ -b, not a+-b, which would read as the symbol +-.
void Printer::text(const char* s)
{
    if (after_symbol && s[0] && is_symbol_char(s[0]) && !(out.back() == '=' && s[0] != '='))
        out += ' ';
    out += s;
    after_symbol = is_symbol_piece(s);
}

// Letters, digits, _ and ~ join into names: an operator whose name begins
// or ends with one is set apart by blanks (mass x, a _ b).
bool is_letter_or_digit(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '~';
}

bool pri_begin(Term op)
{
    const char* s = AtomValue(op);
    return s[0] && is_letter_or_digit(s[0]);
}

bool pri_end(Term op)
{
    const char* s = AtomValue(op);
    size_t n = std::strlen(s);
    return n && is_letter_or_digit(s[n - 1]);
}

// The atom printed first (leading) or last of t's operator form, or 0 when
// that end is not an atom.
Term edge_atom(Term t, bool leading)
{
    for (;;) {
        if (is_atom(t)) return t;
        if (!is_compound(t)) return 0;
        Term name = CompoundName(t);
        int k = CompoundArity(t);
        if (k == 2 && GetOperator(name, OP_INFIX, nullptr, nullptr)) {
            t = leading ? CompoundArg1(t) : CompoundArg2(t);
        } else if (k == 1 && GetOperator(name, OP_PREFIX, nullptr, nullptr)) {
            if (leading) return 0;  // begins with the operator's name
            t = CompoundArg1(t);
        } else if (k == 1 && GetOperator(name, OP_POSTFIX, nullptr, nullptr)) {
            if (!leading) return 0;
            t = CompoundArg1(t);
        } else {
            return 0;
        }
    }
}

// The type of t's operator in the declaration arg_prior reads, or 0.
Term op_type(Term t)
{
    if (!is_compound(t)) return 0;
    int k = CompoundArity(t);
    Term name = CompoundName(t), type = 0;
    if (k == 2 && GetOperator(name, OP_INFIX, &type, nullptr)) return type;
    if (k == 1 && (GetOperator(name, OP_PREFIX, &type, nullptr) ||
                   GetOperator(name, OP_POSTFIX, &type, nullptr)))
        return type;
    return 0;
}

// Operators of one priority stand together unbracketed only when they
// share one type: a:b? (xfx and yf at 600) reads as a conflict.
bool clashes(int prio, Term type, Term arg)
{
    return prio > 0 && arg_prior(arg) == prio && op_type(arg) != type;
}

void Printer::run(Term t)
{
    later(t);
    while (!todo.empty()) {
        Step st = todo.back();
        todo.pop_back();
        switch (st.kind) {
        case Step::Text: text(st.s); break;
        case Step::Value: term(st.t, false); break;
        case Step::PlainInt: term(st.t, true); break;
        case Step::ListFrom: list_from(st.t); break;
        }
        if (first_piece && !out.empty()) {
            todo.clear();
            return;
        }
    }
}

void Printer::later_name(Term atom)
{
    if (correct_atom(atom)) {
        later_text(AtomValue(atom));
        return;
    }
    later_text("'");
    later_text(AtomValue(atom));
    later_text("'");
}

void Printer::term(Term t, bool plain_int)
{
    char buf[64];
    switch (AtomicType(t)) {
    case 'a':
        if (!display && !NoQuotes && (t == A_COMMA || t == A_POINT)) {
            // ',' and '.' read back as punctuation; only in brackets are
            // they operands again.
            text(t == A_COMMA ? "(',')" : "('.')");
        } else if (correct_atom(t)) {
            text(AtomValue(t));
        } else {
            text("'");
            text(AtomValue(t));
            text("'");
        }
        break;
    case 'i':
        std::snprintf(buf, sizeof buf, fortran && fortr_digi && !plain_int ? "%ldD0" : "%ld",
                      static_cast<long>(IntegerValue(t)));
        text(buf);
        break;
    case 'f':
        std::snprintf(buf, sizeof buf, "%g", FloatValue(t));
        if (fortran) {
            // Fortran double constants: 1.5 -> 1.5D0, 1e-05 -> 1D-05.
            char* e = std::strpbrk(buf, "eE");
            if (e)
                *e = 'D';
            else
                std::strcat(buf, "D0");
        }
        text(buf);
        break;
    case 'L':
        std::snprintf(buf, sizeof buf, "L%d", LabelValue(t));
        text(buf);
        break;
    case 'e':
        text("_");
        break;
    case 'u':
        std::snprintf(buf, sizeof buf, "/%d", FunctorArity(t));
        text(AtomValue(FunctorName(t)));
        text(buf);
        break;
    case 'l':
        text("[");
        list_from(t);
        break;
    case 'c':
        compound(t);
        break;
    default:
        text("?");
    }
}

// The elements from cell l on, then the closing bracket.
void Printer::list_from(Term l)
{
    std::size_t m = mark();
    later_element(ListFirst(l));
    if (ListTail(l)) {
        later_text(", ");
        todo.push_back({Step::ListFrom, ListTail(l), nullptr});
    } else {
        later_text("]");
    }
    reverse_from(m);
}

void Printer::later_args(Term t, int n, const char* open, const char* close)
{
    later_text(open);
    for (int i = 1; i <= n; ++i) {
        later_element(CompoundArgN(t, i));
        if (i < n) later_text(", ");
    }
    later_text(close);
}

// An argument or list element that holds a top-level comma is bracketed,
// or it would read back as several: f((a,b)), not f(a,b).
void Printer::later_element(Term t)
{
    int comma = 0;
    GetOperator(OPR_COMMA, OP_INFIX, nullptr, &comma);
    later_operand(t, !display && arg_prior(t) >= comma && comma > 0);
}

void Printer::later_operand(Term t, bool brackets)
{
    if (brackets) later_text("(");
    later(t);
    if (brackets) later_text(")");
}

// True when the operand's printed form ends in the name of a prefix
// operator, which the reader would apply to what follows.
bool ends_in_prefix_name(Term t)
{
    Term trail = edge_atom(t, false);
    return trail && GetOperator(trail, OP_PREFIX, nullptr, nullptr);
}

void Printer::compound(Term t)
{
    Term name = CompoundName(t);
    int k = CompoundArity(t);
    std::size_t m = mark();
    if (display) {
        later_name(name);
        later_args(t, k, "(", ")");
        reverse_from(m);
        return;
    }
    // AlwaysBracets puts every operator argument that is an operator term
    // in parentheses, whatever the priorities.
    auto need = [](int prio, int argp, Term arg) {
        return prio < argp || (AlwaysBracets && arg_prior(arg) > 0);
    };
    Term type;
    int prio;
    if (name == A_FBRACET && k == 1) {
        // {a,b} reads back as {}(','(a,b)), so the comma needs no brackets.
        later_text("{");
        later(CompoundArg1(t));
        later_text("}");
    } else if (name == A_FBRACET) {
        later_args(t, k, "{", "}");
    } else if (k == 1 && name == A_QBRACET) {
        later_args(t, 1, "[", "]");
    } else if (k == 1 && GetOperator(name, OP_PREFIX, &type, &prio)) {
        Term a1 = CompoundArg1(t);
        int ap = arg_prior(a1);
        later_text(AtomValue(name));
        if (pri_end(name)) later_text(" ");
        bool br = need(prio, ap + (type == OP_FX), a1) || clashes(prio, type, a1);
        if (!br && name == OPR_MINUS) {
            // -(2**2) must not print as -2**2, which reads back as (-2)**2.
            Printer sub;
            sub.fortran = fortran;
            sub.first_piece = true;
            sub.run(a1);
            br = !sub.out.empty() && std::isdigit(static_cast<unsigned char>(sub.out[0]));
        }
        // A prefix operator before an operator symbol falls back to an atom
        // when read: wild('=') must print wild ('='), not wild '='.
        Term lead = edge_atom(a1, true);
        if (!br && lead && (GetOperator(lead, OP_INFIX, nullptr, nullptr) ||
                            GetOperator(lead, OP_POSTFIX, nullptr, nullptr)))
            br = true;
        later_operand(a1, br);
    } else if (k == 1 && GetOperator(name, OP_POSTFIX, &type, &prio)) {
        Term a1 = CompoundArg1(t);
        int ap = arg_prior(a1);
        // The name of a prefix operator just before the postfix one would
        // be read as that operator: ?(-) prints ('-')?, not '-'?.
        later_operand(a1, need(prio, ap + (type == OP_XF), a1) || clashes(prio, type, a1) ||
                              ends_in_prefix_name(a1));
        if (pri_begin(name)) later_text(" ");
        later_text(AtomValue(name));
    } else if (k == 2 && GetOperator(name, OP_INFIX, &type, &prio)) {
        Term a1 = CompoundArg1(t), a2 = CompoundArg2(t);
        int lp = arg_prior(a1) + (type == OP_XFX || type == OP_XFY);
        int rp = arg_prior(a2) + (type == OP_XFX || type == OP_YFX);
        bool wide = WideWriting && !pri_begin(name);
        // A prefix operator's name before a minus reads as that operator
        // applied to the negation: mass-x must print (mass)-x.
        later_operand(a1, need(prio, lp, a1) || clashes(prio, type, a1) ||
                              (name == OPR_MINUS && ends_in_prefix_name(a1)));
        if (pri_begin(name) || wide) later_text(" ");
        later_text(AtomValue(name));
        if (pri_end(name) || wide) later_text(" ");
        bool br = need(prio, rp, a2) || clashes(prio, type, a2);
        if (name == OPR_POW && is_integer(a2) && !br) {
            todo.push_back({Step::PlainInt, a2, nullptr});  // x**2, never x**2D0
        } else {
            later_operand(a2, br);
        }
    } else {
        // Quoted like an atom, so 'a b'(x) reads back as the same functor.
        later_name(name);
        later_args(t, k, "(", ")");
    }
    reverse_from(m);
}

int emit(FILE* f, const Printer& p)
{
    std::fputs(p.out.c_str(), f);
    return static_cast<int>(p.out.size());
}

}  // namespace

int correct_atom(Term a)
{
    if (NoQuotes) return 1;
    const char* s = AtomValue(a);
    if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return 0;
    for (const char* p = s + 1; *p; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return 0;
    return 1;
}

int arg_prior(Term t)
{
    if (!is_compound(t)) return 0;
    int k = CompoundArity(t);
    Term name = CompoundName(t);
    int prio = 0;
    if (k == 2) {
        if (GetOperator(name, OP_INFIX, nullptr, &prio)) return prio;
    } else if (k == 1) {
        if (GetOperator(name, OP_PREFIX, nullptr, &prio)) return prio;
        if (GetOperator(name, OP_POSTFIX, nullptr, &prio)) return prio;
    }
    return 0;
}

int WriteTerm(Term t)
{
    return fWriteTerm(stdout, t);
}

int fWriteTerm(FILE* f, Term t)
{
    Printer p;
    p.run(t);
    return emit(f, p);
}

int sWriteTerm(char* buf, Term t)
{
    Printer p;
    p.fortran = true;
    p.run(t);
    std::memcpy(buf, p.out.c_str(), p.out.size() + 1);
    return static_cast<int>(p.out.size());
}

std::string WriteTermText(Term t)
{
    Printer p;
    p.run(t);
    return std::string(p.out.c_str());
}

std::string sWriteTermString(Term t)
{
    Printer p;
    p.fortran = true;
    p.run(t);
    return std::move(p.out);
}

int DisplayTerm(Term t)
{
    Printer p;
    p.display = true;
    p.run(t);
    return emit(stdout, p);
}
