// The operator-precedence parser. A reader collects the operands and
// operators of one bracket level as a flat list of items; a builder turns
// that list into a tree by splitting it at the operator of highest
// priority. Syntax errors are reported where they are found and leave
// through ParseExit to ReadTerm.
#include "frontend/frontend.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ParseExit {};  // the report is already printed

int parse_depth = 0;  // reader levels plus builder calls now active
// A statement of a model is being read (not a term from a string): a
// missing full stop and an unknown first word are recognized.
bool statement_mode = false;
RUN_STATE(parse_depth, statement_mode);

// Reports a syntax error and leaves. Each %s of the message takes the
// name of a and then b (integers print as "?????", floats with "%e", as
// AtomValue gives them). Kept out of line so that the recursive reader's
// frames stay small.
[[noreturn]] [[gnu::noinline]] void parse_fail(int code, const char* mess, Term a = 0, Term b = 0,
                                               const std::string& tail = "")
{
    std::string text;
    const Term names[2] = {a, b};
    int k = 0;
    for (const char* p = mess; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && k < 2) {
            text += AtomValue(names[k++]);
            ++p;
        } else {
            text += *p;
        }
    }
    fe_ErrorInfo(code);
    std::printf(" %s%s\n", text.c_str(), tail.c_str());
    throw ParseExit{};
}

}  // namespace

bool fe_is_identifier(const char* s)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(*s))
        return false;
    for (; *s; ++s)
        if (!letter(*s) && !(*s >= '0' && *s <= '9') && *s != '_')
            return false;
    return true;
}

namespace {

// A word that no operator and no statement has: before an operand it can
// only be a misspelt one (parametr a = 1, mas Mh).
bool unknown_word(Term t)
{
    if (!is_atom(t) || !fe_is_identifier(AtomValue(t)))
        return false;
    if (GetOperator(t, OP_PREFIX, nullptr, nullptr) || GetOperator(t, OP_INFIX, nullptr, nullptr) ||
        GetOperator(t, OP_POSTFIX, nullptr, nullptr))
        return false;
    Term type = GetAtomProperty(t, PROP_TYPE);
    return !(is_compound(type) && CompoundName(type) == OPR_FUNCTION);
}

// A word that begins statements: a statement's name, a prefix operator,
// or a word of the reading loop.
bool statement_word(Term t)
{
    if (!is_atom(t))
        return false;
    if (GetOperator(t, OP_PREFIX, nullptr, nullptr) || t == OPR_DOELSE || t == OPR_ENDIF || t == A_END)
        return true;
    Term type = GetAtomProperty(t, PROP_TYPE);
    return is_compound(type) && CompoundName(type) == OPR_FUNCTION;
}

// The words written before an operand: prefix operators with names.
std::vector<std::string> prefix_words()
{
    std::vector<std::string> names;
    for (Term l = OperatorList; l; l = ListTail(l)) {
        Term a = ListFirst(l);
        if (GetOperator(a, OP_PREFIX, nullptr, nullptr) && fe_is_identifier(AtomValue(a)))
            names.push_back(AtomValue(a));
    }
    return names;
}

// A statement head above every operator but `in`, so that an unknown
// word takes the rest of its statement as its argument.
constexpr int kUnknownHeadPriority = 1300;

// Deep brackets or long operator chains would otherwise overflow the stack.
struct DepthGuard {
    DepthGuard()
    {
        if (parse_depth >= kMaxParseDepth)
            parse_fail(241, "expression nested too deeply.");
        ++parse_depth;
    }
    ~DepthGuard() { --parse_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Parse item fu(Value, Class, Priority, Type): operands have class,
// priority and type 0; operators their declaration. The items of one level
// sit in a vector so that the builder's scans stay cheap on long chains.
struct ParseItem {
    Term value;
    Term cls;
    int priority;
    Term type;
};
using ItemList = std::vector<ParseItem>;

ParseItem operand_item(Term value) { return {value, 0, 0, 0}; }

bool is_closer(Term t, Term closer)
{
    return t == closer || t == A_RCET || t == A_FCET || t == A_QCET;
}

bool is_number(Term t) { return is_integer(t) || is_float(t); }

Term negate(Term n)
{
    if (is_integer(n))
        return NewInteger(-IntegerValue(n));
    double v = FloatValue(n);
    FreeAtomic(n);
    return NewFloat(-v);
}

Term build(ItemList& items, int lo, int hi);

// A chain of infix operators of one priority and associative type,
// a+b-c+... or a^b^c^...: its operands are built one after the other and
// joined in a loop, so that the chain's length costs no depth. The
// operands, and the checks for a missing one, come in the order of the
// splitting of the general case.
Term build_chain(ItemList& items, int lo, int hi, int top, bool left)
{
    std::vector<int> ops;  // the chain's operators, in input order
    for (int i = lo; i < hi; ++i)
        if (items[i].priority == top) ops.push_back(i);
    int k = static_cast<int>(ops.size());
    auto seg_lo = [&](int j) { return j == 0 ? lo : ops[j - 1] + 1; };
    auto seg_hi = [&](int j) { return j == k ? hi : ops[j]; };
    auto no_left = [&](int j) {
        parse_fail(245, "infix operator %s without left argument.", items[ops[j]].value);
    };
    auto no_right = [&](int j) {
        parse_fail(246, "infix operator %s without right argument.", items[ops[j]].value);
    };
    std::vector<Term> operands(k + 1);
    if (left) {
        // ((S0 op1 S1) op2 S2) ...: the last operator splits first.
        for (int j = k - 1; j >= 0; --j) {
            if (j == 0 && seg_lo(0) == seg_hi(0)) no_left(0);
            if (seg_lo(j + 1) == seg_hi(j + 1)) no_right(j);
        }
        for (int j = 0; j <= k; ++j)
            operands[j] = build(items, seg_lo(j), seg_hi(j));
        Term t = operands[0];
        for (int j = 0; j < k; ++j)
            t = MakeCompound2(items[ops[j]].value, t, operands[j + 1]);
        return t;
    }
    // S0 op1 (S1 op2 (S2 ...)): the first operator splits first.
    for (int j = 0; j < k; ++j) {
        if (seg_lo(j) == seg_hi(j)) no_left(j);
        if (j == k - 1 && seg_lo(k) == seg_hi(k)) no_right(j);
        operands[j] = build(items, seg_lo(j), seg_hi(j));
    }
    operands[k] = build(items, seg_lo(k), seg_hi(k));
    Term t = operands[k];
    for (int j = k - 1; j >= 0; --j)
        t = MakeCompound2(items[ops[j]].value, operands[j], t);
    return t;
}

// Builds items[lo, hi) (never empty) into one term.
Term build(ItemList& items, int lo, int hi)
{
    DepthGuard depth;
    if (hi - lo == 1)
        return items[lo].value;

    // One pass finds the top priority, checks that equal top priorities
    // belong to one associative type, and picks the split: right-associative
    // and prefix types split at their first occurrence, left-associative and
    // postfix ones at their last.
    int top = INT_MIN;
    Term first_type = 0;
    int split = -1, last = -1;
    int count = 0;
    bool same = true;
    for (int i = lo; i < hi; ++i) {
        const ParseItem& it = items[i];
        if (it.priority < top)
            continue;
        if (it.priority > top) {
            top = it.priority;
            count = 0;
            split = -1;
            same = true;
        }
        if (++count == 1)
            first_type = it.type;
        else if (it.type != first_type)
            same = false;
        if (split < 0 &&
            (it.type == OP_XFY || it.type == OP_XFX || it.type == OP_FX || it.type == OP_FY))
            split = i;
        last = i;
    }
    if (count > 1 &&
        (!same || !(first_type == OP_YFX || first_type == OP_XFY || first_type == OP_FY ||
                    first_type == OP_YF)))
        parse_fail(242, "operators conflict in expression.");
    if (split < 0)
        split = last;
    if (count > 1 && (first_type == OP_YFX || first_type == OP_XFY))
        return build_chain(items, lo, hi, top, first_type == OP_YFX);

    const ParseItem it = items[split];
    if (it.cls == OP_PREFIX) {
        if (split + 1 == hi)
            parse_fail(243, "prefix operator %s without argument.", it.value);
        Term t = MakeCompound1(it.value, build(items, split + 1, hi));
        if (split == lo)
            return t;
        // The applied operator becomes the last operand of the part before it.
        items[split] = operand_item(t);
        return build(items, lo, split + 1);
    }
    if (it.cls == OP_POSTFIX) {
        if (split == lo)
            parse_fail(244, "postfix operator %s without argument.", it.value);
        Term t = MakeCompound1(it.value, build(items, lo, split));
        if (split + 1 == hi)
            return t;
        items[split] = operand_item(t);
        return build(items, split, hi);
    }
    if (it.cls == OP_INFIX) {
        if (split == lo)
            parse_fail(245, "infix operator %s without left argument.", it.value);
        if (split + 1 == hi)
            parse_fail(246, "infix operator %s without right argument.", it.value);
        Term a = build(items, lo, split);
        return MakeCompound2(it.value, a, build(items, split + 1, hi));
    }
    // Two operands with no operator between them; the reader never makes
    // such a sequence.
    std::puts("???????????????????????");
    std::printf("\t\t:   ");
    Term shown = MakeCompound(NewAtom("fu", 2), 4);
    SetCompoundArg(shown, 1, it.value);
    SetCompoundArg(shown, 2, it.cls);
    SetCompoundArg(shown, 3, NewInteger(it.priority));
    SetCompoundArg(shown, 4, it.type);
    WriteTerm(shown);
    std::printf("\n");
    FreeAtomic(shown);
    if (split > lo)
        FreeAtomic(build(items, lo, split));
    if (split + 1 < hi)
        FreeAtomic(build(items, split + 1, hi));
    return 0;
}

Term read_level(Term closer, Term* ended_at);

// The inside of (...), {...} or [...], which must end at its own closer.
Term read_bracketed(Term close)
{
    Term ended = 0;
    Term sub = read_level(close, &ended);
    if (ended != close)
        parse_fail(247, "unexpected '%s'.", ended);
    return sub;
}

// Arguments of f(...) after the "(": each one is read up to a ",".
Term read_args(Term f)
{
    Term args[kMaxParseArgs];
    int k = 0;
    Term ended = 0;
    for (;;) {
        args[k++] = read_level(A_COMMA, &ended);
        if (ended != A_COMMA)
            break;
        if (k == kMaxParseArgs)
            parse_fail(248, "too many arguments for '%s'.", f);
    }
    if (ended != A_RCET)
        parse_fail(249, "unexpected '%s'.", ended);
    Term c = MakeCompound(f, k);
    for (int j = 0; j < k; ++j)
        SetCompoundArg(c, j + 1, args[j]);
    return c;
}

// Reads one level up to `closer` (or any of ")", "}", "]"), which it
// reports through ended_at, and builds its term.
Term read_level(Term closer, Term* ended_at)
{
    DepthGuard depth;
    ItemList items;
    Term t = ReadAtomic();
    Term prev = 0;  // the previous token; a bracketed operand counts as its opener
    Term type = 0;
    int prio = 0;
    for (;;) {
        // Expecting an operand.
        if (is_closer(t, closer))
            parse_fail(250, "unexpected '%s'.", t);
        if (t == 0)
            parse_fail(251, "unexpected end of file.");
        Term n = ReadAtomic();
        UnreadAtomic(n);
        if (t == OPR_MINUS && is_number(n)) {
            // -2**2 is (-2)**2: a minus before a number is part of it.
            ReadAtomic();
            t = negate(n);
        }
        prev = t;
        if (is_number(t)) {
            items.push_back(operand_item(t));
        } else if (GetOperator(t, OP_PREFIX, &type, &prio) && !is_closer(n, closer) &&
                   (n == OPR_MINUS || !GetOperator(n, OP_INFIX, nullptr, nullptr))) {
            // Otherwise the operator is a plain atom: mass = 5 is =(mass, 5).
            items.push_back({t, OP_PREFIX, prio, type});
            t = ReadAtomic();
            continue;
        } else if (t == A_RBRA) {
            items.push_back(operand_item(read_bracketed(A_RCET)));
        } else if (t == A_FBRA) {
            items.push_back(operand_item(MakeCompound1(A_FBRACET, read_bracketed(A_FCET))));
        } else if (t == A_QBRA) {
            items.push_back(operand_item(CommaToList(read_bracketed(A_QCET))));
        } else if (n == A_RBRA) {
            ReadAtomic();
            prev = A_RBRA;
            items.push_back(operand_item(read_args(t)));
        } else {
            items.push_back(operand_item(t));
        }

        // Expecting an operator.
        bool reuse = false;  // t is the next operand already
        for (t = ReadAtomic();; t = ReadAtomic()) {
            if (is_closer(t, closer)) {
                *ended_at = t;
                return build(items, 0, static_cast<int>(items.size()));
            }
            if (t == 0)
                parse_fail(252, "unexpected end of file.");
            if (GetOperator(t, OP_POSTFIX, &type, &prio)) {
                items.push_back({t, OP_POSTFIX, prio, type});
                prev = t;
                continue;
            }
            if (GetOperator(t, OP_INFIX, &type, &prio)) {
                items.push_back({t, OP_INFIX, prio, type});
                prev = t;
                break;
            }
            if (statement_mode && closer == A_POINT && TokenBeganLine() && statement_word(t)) {
                // The statement is complete, and a new line begins with a
                // statement's word: its full stop is missing. Reported
                // where the statement began; it is taken as ended, and the
                // new line is read as the next statement.
                int line = CurrentInputLine();
                int old = SwapInputLine(CurrentStatementLine());
                fe_ErrorInfo(256);
                SwapInputLine(old);
                std::printf(" missing '.' at the end of this statement; '%s' on line %d begins "
                            "the next one.\n",
                            AtomValue(t), line);
                UnreadAtomic(t);
                *ended_at = A_POINT;
                return build(items, 0, static_cast<int>(items.size()));
            }
            if (statement_mode && closer == A_POINT && items.size() == 1 &&
                items[0].value == prev && items[0].cls == 0 && unknown_word(prev) &&
                (is_number(t) || (is_atom(t) && fe_is_identifier(AtomValue(t))))) {
                // Read as a prefix operator: the whole statement is read
                // and refused by its name, with no further messages.
                items[0] = {prev, OP_PREFIX, kUnknownHeadPriority, OP_FY};
                reuse = true;
                break;
            }
            parse_fail(253, "operator expected %s <HERE> %s.", prev, t,
                       unknown_word(prev) ? NearestNames(AtomValue(prev), prefix_words()) : "");
        }
        if (!reuse)
            t = ReadAtomic();
    }
}

}  // namespace

Term OperChainArg(Term t)
{
    if (!is_compound(t) || CompoundArity(t) != 2)
        return 0;
    Term type = 0;
    int prio = 0;
    if (!GetOperator(CompoundName(t), OP_INFIX, &type, &prio) ||
        (type != OP_YFX && type != OP_XFY))
        return 0;
    Term a = type == OP_YFX ? CompoundArg1(t) : CompoundArg2(t);
    Term atype = 0;
    int aprio = 0;
    if (!is_compound(a) || CompoundArity(a) != 2 ||
        !GetOperator(CompoundName(a), OP_INFIX, &atype, &aprio) || atype != type || aprio != prio)
        return 0;
    return a;
}

namespace {

// Checked without recursion, because the term may be deeper than the
// stack allows. A chain of one operator (a sum of many thousands of
// terms) counts as one level: it reads, prints and expands in loops.
bool too_deep(Term t)
{
    std::vector<std::pair<Term, int>> todo{{t, 1}};
    while (!todo.empty()) {
        auto [x, d] = todo.back();
        todo.pop_back();
        if (d > kMaxParseDepth)
            return true;
        if (is_compound(x)) {
            Term next = OperChainArg(x);
            for (int i = 1, k = CompoundArity(x); i <= k; ++i) {
                Term a = CompoundArgN(x, i);
                if (is_compound(a) || is_list(a))
                    todo.emplace_back(a, a == next ? d : d + 1);
            }
        } else if (is_list(x)) {
            for (Term l = x; l; l = ListTail(l)) {
                Term a = ListFirst(l);
                if (is_compound(a) || is_list(a))
                    todo.emplace_back(a, d + 1);
            }
        }
    }
    return false;
}

// $(_) marks an empty argument: g($(_), x) is g with its first argument 0.
bool is_placeholder(Term t)
{
    return is_compound(t) && CompoundArity(t) == 1 && CompoundName(t) == OPR_DOLLAR &&
           CompoundArg1(t) == OPR_USCORE;
}

// Walks the term with a list of its own: long chains are deeper than the
// stack.
void replace_dollars(Term t)
{
    std::vector<Term> todo{t};
    while (!todo.empty()) {
        Term x = todo.back();
        todo.pop_back();
        if (is_compound(x)) {
            for (int i = 1, k = CompoundArity(x); i <= k; ++i) {
                Term a = CompoundArgN(x, i);
                if (is_placeholder(a))
                    SetCompoundArg(x, i, 0);
                else if (is_compound(a) || is_list(a))
                    todo.push_back(a);
            }
        } else if (is_list(x)) {
            for (Term l = x; l; l = ListTail(l)) {
                Term a = ListFirst(l);
                if (is_placeholder(a)) {
                    FreeAtomic(a);
                    ChangeList(l, 0);
                } else if (is_compound(a) || is_list(a)) {
                    todo.push_back(a);
                }
            }
        }
    }
}

}  // namespace

namespace {

Term read_term(bool statement)
{
    statement_mode = statement;
    Term t = ReadAtomic();
    if (t == 0)
        return 0;
    MarkStatementStart();
    UnreadAtomic(t);
    parse_depth = 0;
    try {
        Term ended = 0;
        Term term = read_level(A_POINT, &ended);
        if (ended != A_POINT)
            parse_fail(254, "expression ended with '%s').", ended);
        if (too_deep(term))
            parse_fail(255, "expression nested too deeply.");
        replace_dollars(term);
        return term;
    } catch (const ParseExit&) {
        // Partly built terms are abandoned; reading resumes on the next line.
        SkipInputLine();
        return 1;
    }
}

}  // namespace

Term ReadTerm() { return read_term(true); }

Term ReadTermM(const char* text)
{
    if (!SetInputFileM(text))
        return 0;
    Term t = read_term(false);
    CloseInputFile();
    return t;
}

Term OperToList(Term t, Term op)
{
    Term list = 0, last = 0;  // appending after the last cell keeps long chains linear
    for (;;) {
        bool more = is_compound(t) && CompoundArity(t) == 2 && CompoundName(t) == op;
        Term x = t, rest = 0;
        if (more) {
            x = ConsumeCompoundArg(t, 1);
            rest = ConsumeCompoundArg(t, 2);
            FreeCompound(t);
        }
        if (last == 0) {
            list = last = AppendLast(0, x);
        } else {
            InsertList(last, x);
            last = ListTail(last);
        }
        if (!more)
            return list;
        t = rest;
    }
}

Term CommaToList(Term t) { return OperToList(t, OPR_COMMA); }

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Edits between a and b: insertions, deletions, replacements and
// exchanges of two neighbouring characters.
int edit_distance(const std::string& a, const std::string& b)
{
    size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int v = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::min(v, d[i - 2][j - 2] + 1);
            d[i][j] = v;
        }
    return d[n][m];
}

}  // namespace

std::string NearestNames(const std::string& word, const std::vector<std::string>& known)
{
    int limit = word.size() >= 5 ? 2 : word.size() >= 3 ? 1 : 0;
    std::string w = lower(word);
    int best = limit;
    std::vector<std::string> nearest;
    for (const std::string& k : known) {
        if (k == word)
            continue;
        // The difference of the lengths is a lower bound of the distance.
        int diff = static_cast<int>(k.size()) - static_cast<int>(word.size());
        if (diff > limit || -diff > limit)
            continue;
        int d = edit_distance(w, lower(k));
        if (d == 0)
            d = 1;
        if (d > limit)
            continue;
        if (d < best) {
            best = d;
            nearest.clear();
        }
        if (d == best && nearest.size() < 3 &&
            std::find(nearest.begin(), nearest.end(), k) == nearest.end())
            nearest.push_back(k);
    }
    if (nearest.empty())
        return "";
    std::string s = " Did you mean ";
    for (size_t i = 0; i < nearest.size(); ++i) {
        if (i > 0)
            s += i + 1 == nearest.size() ? " or " : ", ";
        s += "'" + nearest[i] + "'";
    }
    return s + "?";
}
