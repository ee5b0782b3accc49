// Parameters: the parameter statement and its listing, the ordered record
// list, the value check, the numeric evaluator, external functions from
// shared libraries, and the tail_prm, read_chep_prm and EvalParameter
// statements.
#include "model/model.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dlfcn.h>

#include "driver/driver.h"
#include "frontend/frontend.h"

Term ExtFuncList = 0;
RUN_STATE(ExtFuncList);
Term (*prm_alias_hook)(Term) = nullptr;
void (*prm_trig_hook)(Term, Term) = nullptr;

namespace {

// Records name(value, comment, cached) in declaration order; the writers
// emit the tables in this order. The index finds a record by its name and
// params_last is the list's last cell, so that neither a look-up nor a new
// declaration walks the list.
Term params = 0;
Term params_last = 0;
std::unordered_map<Term, Term> prm_index;
RUN_STATE(params, params_last, prm_index);

// Names that a declaration can make a cycle through: those some record's
// value names, and those ever declared (a dummy parameter's terms name
// declared ones). A new name outside it cannot be reached from any value.
std::unordered_set<Term> prm_reachable;
RUN_STATE(prm_reachable);

constexpr int kMaxExtArgs = 29;

// One bound library function; its number is its place in flist, from 1.
// Handles stay open for the whole run.
struct ExtFunc {
    Term name;
    Term lib;
    void* handle;
    void* addr;
};
std::vector<ExtFunc> flist;  // oldest first; searched from the back
RUN_STATE(flist);

// Names of the parameters being evaluated, outermost first: a name met
// again is a cyclic definition.
std::vector<Term> prm_eval_chain;
std::unordered_set<Term> prm_eval_active;  // the same names, to look up
// Set when evaluating ahead met a failure: the outermost evaluation goes
// on without it, so that the failure is not met again at every level.
bool prm_ahead_off = false;
// Evaluation failures so far. A value computed while one was reported is
// not cached, so the report comes back on the next evaluation instead of
// a silent 0.
int prm_eval_failures = 0;
RUN_STATE(prm_eval_chain, prm_eval_active, prm_ahead_off, prm_eval_failures);
// Parameters already reported outside their bounds: a number value is not
// cached, and the report is given once.
std::unordered_set<Term> prm_bounds_warned;
RUN_STATE(prm_bounds_warned);

// Where each parameter was declared or last given a value: the writers
// evaluate values long after, and a failure names the parameter's line.
std::unordered_map<Term, SourcePlace> prm_places;
// A record of pi made on its first use in a value, not by the model: a
// declaration of pi replaces it without a warning.
Term prm_builtin_pi = 0;
RUN_STATE(prm_places, prm_builtin_pi);

// What ClearParameter removes: Sqrt2 and infinitesimals are parameters
// too, but no parameter declaration of theirs can be redefined.
int prm_declared(Term s)
{
    return is_atom(s) && GetAtomProperty(s, PROP_TYPE) == OPR_PARAMETER;
}

bool name_is(Term atom, const char* text)
{
    return is_atom(atom) && std::strcmp(AtomValue(atom), text) == 0;
}

Term prm_find(Term name)
{
    auto r = prm_index.find(name);
    return r == prm_index.end() ? 0 : r->second;
}

void prm_find_last()
{
    params_last = params;
    while (params_last && ListTail(params_last)) params_last = ListTail(params_last);
}

void prm_append(Term rec)
{
    if (params_last) {
        InsertList(params_last, rec);
        params_last = ListTail(params_last);
    } else {
        params = params_last = AppendFirst(0, rec);
    }
    prm_index[CompoundName(rec)] = rec;
}

// The atoms a value names, into prm_reachable; walked without recursion.
void prm_note_value(Term value)
{
    std::vector<Term> todo{value};
    while (!todo.empty()) {
        Term t = todo.back();
        todo.pop_back();
        if (is_atom(t)) {
            prm_reachable.insert(t);
        } else if (is_compound(t)) {
            for (int i = 1; i <= CompoundArity(t); ++i) todo.push_back(CompoundArgN(t, i));
        } else if (is_list(t)) {
            for (Term l = t; l; l = ListTail(l)) todo.push_back(ListFirst(l));
        }
    }
}

// ---- value check ---------------------------------------------------------------

bool prm_builtin_function(Term name, int arity)
{
    const struct {
        Term* atom;
        int arity;
    } builtins[] = {
        {&OPR_PLUS, 2}, {&OPR_PLUS, 1}, {&OPR_MINUS, 2}, {&OPR_MINUS, 1}, {&OPR_DIV, 2},
        {&OPR_MLT, 2},  {&OPR_POW, 2},  {&A_SIN, 1},     {&A_COS, 1},     {&A_ASIN, 1},
        {&A_ACOS, 1},   {&A_TAN, 1},    {&A_ATAN, 1},    {&A_EXP, 1},     {&A_ATAN2, 2},
        {&A_IF, 3},     {&A_LOG, 1},    {&A_SQRT, 1},    {&A_FABS, 1},
    };
    for (const auto& b : builtins)
        if (*b.atom == name && b.arity == arity) return true;
    return false;
}

// Every argument is checked, also after a failure, so that all
// undeclared symbols of a value are reported at once, in the order of the
// term. Walked with a list of its own: a value may be a long sum.
void prm_append(Term rec);

// pi in a value: the constant, declared as a parameter the first time so
// that every table writes it (before the parameter that uses it).
bool prm_declare_pi(Term t)
{
    if (!name_is(t, "pi") || GetAtomProperty(t, PROP_TYPE)) return false;
    for (RedefineCheck declared : is_declared_as)
        if (declared && declared(t)) return false;
    Term rec = MakeCompound(t, 3);
    SetCompoundArg(rec, 1, MakeCompound2(OPR_MLT, NewInteger(4), MakeCompound1(A_ATAN, NewInteger(1))));
    SetCompoundArg(rec, 2, NewAtom("pi", 0));
    prm_append(rec);
    prm_reachable.insert(t);
    SetAtomProperty(t, PROP_TYPE, OPR_PARAMETER);
    prm_builtin_pi = t;
    return true;
}

bool prm_legal_expr(Term value)
{
    bool ok = true;
    std::vector<Term> todo{value};
    while (!todo.empty()) {
        Term t = todo.back();
        todo.pop_back();
        if (is_integer(t)) continue;
        if (is_float(t)) {
            // 1e400 reads as an infinity, which no table could hold.
            if (!std::isfinite(FloatValue(t))) {
                std::printf("Error: number ");
                WriteTerm(t);
                std::printf(" is out of range.\n");
                ok = false;
            }
            continue;
        }
        if (is_atom(t)) {
            if (is_parameter(t) || prm_declare_pi(t)) continue;
            PrintInputPrefix();
            std::printf("Error: symbol '%s' was not declared.\n", AtomValue(t));
            ok = false;
            continue;
        }
        if (!is_compound(t)) {
            InternalError("Internal error: bad expression.\n");
            ok = false;
            continue;
        }
        Term name = CompoundName(t);
        int arity = CompoundArity(t);
        Term ext = GetAtomProperty(name, A_EXT_FUNC);
        if (!ext && !prm_builtin_function(name, arity)) {
            PrintInputPrefix();
            std::printf("Error: function ");
            WriteTerm(t);
            std::printf(" is unknown.\n");
            ok = false;
        }
        if (is_integer(ext) && IntegerValue(ext) != 0 && IntegerValue(ext) != arity) {
            PrintInputPrefix();
            std::printf("Wrong arguments number in function %s(...).\n", AtomValue(name));
            ok = false;
        }
        for (int i = arity; i >= 1; --i) todo.push_back(CompoundArgN(t, i));
    }
    return ok;
}

void prm_print_cycle(const std::vector<Term>& chain, Term closing)
{
    std::printf("Error: parameter '%s' depends on itself: ", AtomValue(closing));
    for (Term p : chain) std::printf("%s -> ", AtomValue(p));
    std::printf("%s.\n", AtomValue(closing));
}

// Follows the definitions of the parameters named in value, depth first
// in the order of the terms; true, with the parameters passed on the way
// in path, when target is reached. Each parameter is entered once, and the
// walk keeps its own list, so that a chain of any length costs no stack.
bool prm_reaches(Term value, Term target, std::vector<Term>* path)
{
    struct Step {
        Term t;
        bool leave;  // the parameter on top of path is done
    };
    std::unordered_set<Term> seen;
    std::vector<Step> todo{{value, false}};
    while (!todo.empty()) {
        Step st = todo.back();
        todo.pop_back();
        Term t = st.t;
        if (st.leave) {
            path->pop_back();
        } else if (is_atom(t)) {
            if (t == target) return true;
            if (!seen.insert(t).second) continue;
            path->push_back(t);
            todo.push_back({0, true});
            todo.push_back({GetAtomProperty(t, A_DUMMY_PRM), false});
            if (Term rec = prm_find(t)) todo.push_back({CompoundArg1(rec), false});
        } else if (is_compound(t)) {
            for (int i = CompoundArity(t); i >= 1; --i) todo.push_back({CompoundArgN(t, i), false});
        } else if (is_list(t)) {
            std::size_t first = todo.size();
            for (Term l = t; l; l = ListTail(l)) todo.push_back({ListFirst(l), false});
            std::reverse(todo.begin() + first, todo.end());
        }
    }
    return false;
}

// The value check, and a value that would make name depend on itself
// (a = b after b = a) is refused here rather than met by the evaluator.
// A name that no value can reach needs no walk: declaring a long chain
// p2 = p1 + 1, p3 = p2 + 1, ... costs the same at every step.
bool prm_legal_value(Term name, Term value)
{
    if (!prm_legal_expr(value)) return false;
    if (!prm_reachable.count(name)) return true;
    std::vector<Term> path;
    if (!prm_reaches(value, name, &path)) return true;
    path.insert(path.begin(), name);
    prm_print_cycle(path, name);
    return false;
}

// ---- declarations ------------------------------------------------------------

void prm_free_item(Term name, Term value, Term comment)
{
    FreeAtomic(name);
    FreeAtomic(value);
    FreeAtomic(comment);
}

// One comma-separated item: name, name = value or name = value : comment.
void proc_param(Term item)
{
    Term name = item, rest = 0;
    if (is_compound(item)) {
        name = ConsumeCompoundArg(item, 1);
        if (CompoundArity(item) >= 2) rest = ConsumeCompoundArg(item, 2);
        FreeAtomic(item);
    }
    Term value = rest, comment = 0;
    if (is_compound(rest) && CompoundName(rest) == OPR_COLON && CompoundArity(rest) == 2) {
        value = ConsumeCompoundArg(rest, 1);
        comment = ConsumeCompoundArg(rest, 2);
        FreeAtomic(rest);
    }

    if (!is_atom(name)) {
        ErrorInfo(401);
        std::printf(" '");
        WriteTerm(name);
        std::printf("' is not appropriate name for parameter\n");
        prm_free_item(name, value, comment);
        return;
    }
    if (comment && !is_atom(comment)) {
        ErrorInfo(402);
        std::printf(" '");
        WriteTerm(comment);
        std::printf("' is not appropriate comment for parameter '%s'\n", AtomValue(name));
        prm_free_item(name, value, comment);
        return;
    }
    if (value && prm_alias_hook) value = prm_alias_hook(value);
    if (value && !prm_legal_value(name, value)) {
        ErrorInfo(403);
        std::printf(" '");
        WriteTerm(value);
        std::printf("' is not appropriate value for parameter '%s'\n", AtomValue(name));
        prm_free_item(name, value, comment);
        return;
    }

    // A known name keeps its place; only what was given changes, and the
    // cached value stays.
    if (Term rec = prm_find(name)) {
        // The model's own pi replaces the built-in one quietly.
        bool builtin = name == prm_builtin_pi && value;
        if (value) {
            FreeAtomic(ConsumeCompoundArg(rec, 1));
            SetCompoundArg(rec, 1, value);
            prm_note_value(value);
            prm_places[name] = StatementPlace();
        }
        if (comment || builtin) {
            FreeAtomic(ConsumeCompoundArg(rec, 2));
            SetCompoundArg(rec, 2, comment);
        }
        if (builtin) {
            prm_builtin_pi = 0;
            FreeAtomic(ConsumeCompoundArg(rec, 3));
            return;
        }
        if (!name_is(name, "Maux")) {
            WarningInfo(404);
            std::printf("Changing parameter '%s':", AtomValue(name));
            std::printf("  value= ");
            WriteTerm(CompoundArg1(rec));
            std::printf("  comment= ");
            WriteTerm(CompoundArg2(rec));
            std::printf("\n");
        }
        return;
    }

    // The report may clear an older declaration of the name, so it comes
    // before the new record exists.
    ReportRedefined(name, "parameter");
    Term rec = MakeCompound(name, 3);
    SetCompoundArg(rec, 1, value);
    SetCompoundArg(rec, 2, comment);
    prm_append(rec);
    prm_reachable.insert(name);
    prm_note_value(value);
    prm_places[name] = StatementPlace();
    SetAtomProperty(name, PROP_TYPE, OPR_PARAMETER);
    if (opTriHeu && prm_trig_hook) prm_trig_hook(name, value);
}

void prm_listing()
{
    for (Term l = params; l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        WriteTerm(CompoundName(rec));
        if (CompoundArg1(rec)) {
            std::printf(" = ");
            WriteTerm(CompoundArg1(rec));
        }
        if (CompoundArg2(rec)) {
            std::printf(" : ");
            WriteTerm(CompoundArg2(rec));
        }
        if (CompoundArgN(rec, 3)) std::printf(" ( = %f )", FloatValue(CompoundArgN(rec, 3)));
        std::printf("\n");
    }
}

// ---- numeric evaluation --------------------------------------------------------

double eval_term(Term t);

// The parameter being evaluated, else the statement being read.
void eval_place()
{
    if (!prm_eval_chain.empty()) {
        auto it = prm_places.find(prm_eval_chain.back());
        if (it != prm_places.end() && it->second.file != 0) {
            PrintPlace(it->second);
            return;
        }
    }
    PrintInputPrefix();
}

double eval_fail(const char* what, Term t)
{
    ++prm_eval_failures;
    ++fault_cnt;
    eval_place();
    std::printf("Error: %s", what);
    WriteTerm(t);
    std::printf("\n");
    return 0;
}

// A division by zero or a result out of range inside a parameter's value
// (the square root of a negative squared mass, the arcsine of a sine above
// 1) also names the parameter: the point the inputs give is not physical.
double eval_range_fail(const char* what, Term t)
{
    ++prm_eval_failures;
    ++fault_cnt;
    eval_place();
    std::printf("Error: %s", what);
    WriteTerm(t);
    if (!prm_eval_chain.empty())
        std::printf(", in the value of parameter '%s'", AtomValue(prm_eval_chain.back()));
    std::printf("\n");
    return 0;
}

// Only the innermost operation that left the finite range is reported;
// one fed by an earlier failure's 0 is not reported again.
double eval_finite(double v, int failures, Term t)
{
    if (std::isfinite(v)) return v;
    return failures == prm_eval_failures ? eval_range_fail("result out of range in ", t) : 0;
}

// Calls a library function with n double arguments, n fixed per entry.
using ExtCaller = double (*)(void* f, const double* a);

template <std::size_t... I>
double ext_call_n(void* f, const double* a, std::index_sequence<I...>)
{
    using Fn = double (*)(decltype((void)I, 0.0)...);
    return reinterpret_cast<Fn>(f)(a[I]...);
}

template <std::size_t N>
double ext_call(void* f, const double* a)
{
    return ext_call_n(f, a, std::make_index_sequence<N>{});
}

template <std::size_t... N>
constexpr std::array<ExtCaller, sizeof...(N)> ext_callers(std::index_sequence<N...>)
{
    return {&ext_call<N>...};
}

constexpr auto kExtCallers = ext_callers(std::make_index_sequence<kMaxExtArgs + 1>{});

double eval_external(Term t)
{
    int n = CompoundArity(t);
    double a[kMaxExtArgs + 1] = {};
    if (n > kMaxExtArgs) {
        ++prm_eval_failures;
        InternalError("Internal error (evlef02)\n");
        return 0;
    }
    for (int i = 1; i <= n; ++i) a[i - 1] = eval_term(CompoundArgN(t, i));
    Term name = CompoundName(t);
    for (auto r = flist.rbegin(); r != flist.rend(); ++r)
        if (r->name == name) return kExtCallers[n](r->addr, a);
    ++prm_eval_failures;
    InternalError("Internal error (evlef01)\n");
    return 0;
}

// The four values ordered by magnitude, stable for equal magnitudes;
// k = 1 picks the smallest. A k past either end picks that end.
double sort4(double a, double b, double c, double d, double k)
{
    double v[4] = {a, b, c, d};
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < 3 - pass; ++i)
            if (std::fabs(v[i]) > std::fabs(v[i + 1])) std::swap(v[i], v[i + 1]);
    double pos = std::floor(k - 0.5);
    if (!(pos >= 0)) pos = 0;  // also a NaN k
    if (pos > 3) pos = 3;
    return v[static_cast<int>(pos)];
}

// Product of value^power over pairs (x, n); the empty product is 1.
double eval_powers(Term l)
{
    double r = 1;
    for (; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_compound(e) || CompoundArity(e) != 2 || !is_integer(CompoundArg2(e)))
            return eval_fail("can not evaluate ", e);
        int n = IntegerValue(CompoundArg2(e));
        if (n == 0) continue;
        double p = std::pow(eval_term(CompoundArg1(e)), std::abs(n));
        if (n > 0) {
            r *= p;
        } else {
            if (p == 0) return eval_range_fail("division by zero in ", e);
            r /= p;
        }
    }
    return r;
}

// Sum of coefficient * product of powers over the synthetic terms.
double eval_dummy(Term terms)
{
    double sum = 0;
    for (Term l = terms; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_compound(e) || CompoundArity(e) != 2 || !is_integer(CompoundArg1(e)) ||
            !(CompoundArg2(e) == 0 || is_list(CompoundArg2(e))))
            return eval_fail("can not evaluate ", e);
        sum += IntegerValue(CompoundArg1(e)) * eval_powers(CompoundArg2(e));
    }
    return sum;
}

// Guards one parameter's definition against a cycle through itself.
bool eval_enter(Term name)
{
    if (prm_eval_active.insert(name).second) {
        prm_eval_chain.push_back(name);
        return true;
    }
    ++prm_eval_failures;
    ++fault_cnt;
    eval_place();
    auto from = std::find(prm_eval_chain.begin(), prm_eval_chain.end(), name);
    prm_print_cycle(std::vector<Term>(from, prm_eval_chain.end()), name);
    return false;
}

void eval_leave()
{
    prm_eval_active.erase(prm_eval_chain.back());
    prm_eval_chain.pop_back();
    if (prm_eval_chain.empty()) prm_ahead_off = false;
}

double eval_parameter(Term name);

// Past this many definitions evaluated inside each other, a value's
// parameters are evaluated ahead of it.
constexpr std::size_t kEvalAhead = 200;

// A parameter whose expression value has no cached result yet.
Term pending_record(Term t)
{
    if (!is_atom(t) || GetAtomProperty(t, A_DUMMY_PRM)) return 0;
    Term rec = prm_find(t);
    if (!rec || CompoundArgN(rec, 3)) return 0;
    Term v = CompoundArg1(rec);
    return is_compound(v) || is_list(v) ? rec : 0;
}

// Evaluates the parameters that value depends on, the deepest first and
// without recursion, so that evaluating a chain p2 = p1 + 1, p3 = p2 + 1,
// ... of any length finds each next definition's parameters cached. The
// branches of if are left to the evaluation that chooses one; after a
// failure the ordinary evaluation takes over and reports as it goes.
void eval_ahead(Term value)
{
    struct Step {
        Term t;
        bool now;  // evaluate the parameter t: what it depends on is done
    };
    std::vector<Step> todo{{value, false}};
    std::unordered_set<Term> seen;
    while (!todo.empty()) {
        Step st = todo.back();
        todo.pop_back();
        Term t = st.t;
        if (st.now) {
            int failures = prm_eval_failures;
            eval_parameter(t);
            if (prm_eval_failures != failures) {
                prm_ahead_off = true;
                return;
            }
        } else if (Term rec = pending_record(t)) {
            if (prm_eval_active.count(t) || !seen.insert(t).second) continue;
            todo.push_back({t, true});
            todo.push_back({CompoundArg1(rec), false});
        } else if (is_compound(t)) {
            int n = CompoundName(t) == A_IF && CompoundArity(t) == 3 ? 1 : CompoundArity(t);
            for (int i = n; i >= 1; --i) todo.push_back({CompoundArgN(t, i), false});
        } else if (is_list(t)) {
            std::size_t first = todo.size();
            for (Term l = t; l; l = ListTail(l)) todo.push_back({ListFirst(l), false});
            std::reverse(todo.begin() + first, todo.end());
        }
    }
}

// SetProperty(P, bounds, [low, high]) gives a parameter the range its
// value must stay in: |lam| below 4 pi for perturbative unitarity, a
// quartic coupling above 0 for a potential bounded from below. A value
// outside it is reported, once, when the parameter is first evaluated.
void prm_check_bounds(Term name, Term rec, double v)
{
    Term b = GetAtomProperty(name, NewAtom("bounds", 0));
    if (!b || prm_bounds_warned.count(name)) return;
    prm_bounds_warned.insert(name);
    int failures = prm_eval_failures;
    double lo = 0, hi = 0;
    bool ok = is_list(b) && ListLength(b) == 2;
    if (ok) {
        lo = eval_term(ListFirst(b));
        hi = eval_term(ListFirst(ListTail(b)));
        ok = failures == prm_eval_failures && lo <= hi;
    }
    // The report names the line that declared the parameter: the check
    // comes long after, before the tables are written.
    auto it = prm_places.find(name);
    SourcePlace where = it != prm_places.end() ? it->second : SourcePlace();
    if (!ok) {
        WarningInfoAt(413, where);
        std::printf("parameter '%s': its bounds must be a list [low, high] of numbers.\n", AtomValue(name));
        return;
    }
    if (v >= lo && v <= hi) return;
    WarningInfoAt(414, where);
    std::printf("parameter '%s' = %g lies outside its bounds [%g, %g]", AtomValue(name), v, lo, hi);
    if (Term c = CompoundArg2(rec)) std::printf(" (%s)", AtomValue(c));
    std::printf(".\n");
}

double eval_parameter(Term name)
{
    if (Term dummy = GetAtomProperty(name, A_DUMMY_PRM)) {
        if (!eval_enter(name)) return 0;
        int failures = prm_eval_failures;
        double v = eval_dummy(dummy);
        eval_leave();
        return eval_finite(v, failures, name);
    }
    Term rec = prm_find(name);
    if (!rec) {
        ++prm_eval_failures;
        InternalError("Internal error (prm01'%s')\n", AtomValue(name));
        return 0;
    }
    Term value = CompoundArg1(rec);
    if (value == 0) return 0;
    if (is_integer(value) || is_float(value)) {
        double v = is_integer(value) ? IntegerValue(value) : FloatValue(value);
        prm_check_bounds(name, rec, v);
        return v;
    }
    if (CompoundArgN(rec, 3)) return FloatValue(CompoundArgN(rec, 3));
    if (!eval_enter(name)) return 0;
    if (prm_eval_chain.size() > kEvalAhead && !prm_ahead_off) eval_ahead(value);
    int failures = prm_eval_failures;
    double v = eval_term(value);
    eval_leave();
    if (failures == prm_eval_failures) {
        SetCompoundArg(rec, 3, NewFloat(v));
        prm_check_bounds(name, rec, v);
    }
    return v;
}

// The operators and functions of parameter values; 0 with a report for
// anything else. Results are always finite: a division by zero, or a
// function outside its domain or range, is reported and gives 0.
double eval_compound(Term t)
{
    Term name = CompoundName(t);
    int n = CompoundArity(t);
    Term ext = GetAtomProperty(name, A_EXT_FUNC);
    auto arg = [t](int i) { return eval_term(CompoundArgN(t, i)); };

    if (ext && GetAtomProperty(name, name)) return eval_external(t);
    if (n == 5 && name_is(name, "sort4")) {
        double a = arg(1), b = arg(2), c = arg(3), d = arg(4);
        return sort4(a, b, c, d, arg(5));
    }
    // Curt must also be declared external to pass the value check, so it
    // is evaluated here before unbound external functions give 0.
    if (n == 2 && name == A_CURT) {
        double a = arg(1), b = arg(2);
        return std::pow(std::sqrt(a * a + b * b), 1.0 / 3) * std::cos(std::atan2(b, a) / 3);
    }
    if (ext) return 0;

    if (name == A_IF && n == 3) return arg(1) > 0 ? arg(2) : arg(3);

    if (n == 2) {
        if (name == OPR_PLUS) return arg(1) + arg(2);
        if (name == OPR_MINUS) return arg(1) - arg(2);
        if (name == OPR_MLT) return arg(1) * arg(2);
        if (name == OPR_DIV) {
            double a = arg(1), b = arg(2);
            if (b == 0) return eval_range_fail("division by zero in ", t);
            return a / b;
        }
        if (name == OPR_POW) {
            double a = arg(1), b = arg(2);
            if (a == 0 && b < 0) return eval_range_fail("division by zero in ", t);
            return std::pow(a, b);
        }
        if (name == A_ATAN2) {
            double y = arg(1), x = arg(2);
            return std::atan2(y, x);
        }
    } else if (n == 1) {
        using Fn = double (*)(double);
        const struct {
            Term* atom;
            Fn f;
        } unary[] = {
            {&A_SQRT, [](double x) { return std::sqrt(x); }},
            {&A_SIN, [](double x) { return std::sin(x); }},
            {&A_COS, [](double x) { return std::cos(x); }},
            {&A_FABS, [](double x) { return std::fabs(x); }},
            {&A_TAN, [](double x) { return std::tan(x); }},
            {&A_ASIN, [](double x) { return std::asin(x); }},
            {&A_ACOS, [](double x) { return std::acos(x); }},
            {&A_ATAN, [](double x) { return std::atan(x); }},
            {&A_LOG, [](double x) { return std::log(x); }},
            {&A_EXP, [](double x) { return std::exp(x); }},
            {&OPR_MINUS, [](double x) { return -x; }},
            {&OPR_PLUS, [](double x) { return x; }},
        };
        for (const auto& u : unary)
            if (*u.atom == name) return u.f(arg(1));
    }
    return eval_fail("can not evaluate ", t);
}

double eval_term(Term t)
{
    if (t == 0 || t == A_I) return 1;
    if (t == A_SQRT2) return 1.4142135623730951;
    if (is_integer(t)) return IntegerValue(t);
    if (is_float(t)) return FloatValue(t);
    if (is_atom(t) && is_parameter(t)) return eval_parameter(t);
    if (name_is(t, "pi") && !GetAtomProperty(t, PROP_TYPE)) return 3.14159265358979323846;
    if (is_list(t) || is_compound(t)) {
        int failures = prm_eval_failures;
        return eval_finite(is_list(t) ? eval_powers(t) : eval_compound(t), failures, t);
    }
    return eval_fail("can not evaluate ", t);
}

// ---- clear A - B -------------------------------------------------------------

void ClearParamRange(Term range)
{
    Term from = CompoundArg1(range), to = CompoundArg2(range);
    Term start = params;
    while (start && CompoundName(ListFirst(start)) != from) start = ListTail(start);
    if (!start) {
        WarningInfo(405);
        std::printf("clear ");
        WriteTerm(range);
        std::printf(": no particles found.\n");
        return;
    }
    std::vector<Term> names;
    for (Term l = start; l; l = ListTail(l)) {
        names.push_back(CompoundName(ListFirst(l)));
        if (names.back() == to) {
            for (Term name : names) ClearParameter(name);
            return;
        }
    }
    WarningInfo(406);
    std::printf("clear ");
    WriteTerm(range);
    std::printf(": second particle not found.\n");
}

// ---- read_chep_prm -------------------------------------------------------------

void print_system_error(int err)
{
    std::printf("'read_chep_prm': %s\n", std::strerror(err));
}

std::string trim_right(const char* b, const char* e)
{
    while (e > b && e[-1] == ' ') --e;
    return std::string(b, e);
}

// Rows "name|value|..." after three head lines become parameter
// statements; false after reporting a row without its two bars.
bool chep_convert(std::FILE* in, std::FILE* out, const char* table)
{
    char buf[511];
    for (int skip = 0; skip < 3; ++skip)
        if (!std::fgets(buf, sizeof buf, in)) return true;
    while (std::fgets(buf, sizeof buf, in)) {
        std::size_t len = std::strlen(buf);
        std::size_t lim = len < 500 ? len : 500;
        const char* bar1 = static_cast<const char*>(std::memchr(buf, '|', lim));
        const char* bar2 =
            bar1 ? static_cast<const char*>(std::memchr(bar1 + 1, '|', buf + lim - (bar1 + 1)))
                 : nullptr;
        if (!bar2) {
            ErrorInfo(420);
            std::printf("'read_chep_prm': corrupted '%s' file.\n", table);
            return false;
        }
        std::fprintf(out, "parameter %s = %s.\n", trim_right(buf, bar1).c_str(),
                     trim_right(bar1 + 1, bar2).c_str());
    }
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens one table and converts it under its header; false when the
// statement has to stop.
bool chep_table(std::FILE* out, const std::string& dir, const char* kind, int n,
                const char* header)
{
    char base[64];
    std::snprintf(base, sizeof base, "%s%d.mdl", kind, n);
    std::string name = dir.empty() ? base : dir + "/" + base;
    FilePtr in(std::fopen(name.c_str(), "r"));
    if (!in) {
        int err = errno;
        ErrorInfo(419);
        std::printf("'read_chep_prm': can not open input file '%s'\n", name.c_str());
        print_system_error(err);
        return false;
    }
    std::fprintf(out, header, name.c_str());
    return chep_convert(in.get(), out, kind);
}

}  // namespace

// ---- statements and the interface -------------------------------------------------

Term all_param_list() { return params; }

int is_parameter(Term s)
{
    if (s == A_SQRT2) return 1;
    if (!is_atom(s)) return 0;
    if (GetAtomProperty(s, A_INFINITESIMAL)) return 1;
    return prm_declared(s);
}

int ClearParameter(Term s)
{
    int found = 0;
    if (prm_index.erase(s))
        for (Term l = params; l; l = ListTail(l))
            if (CompoundName(ListFirst(l)) == s) {
                params = CutFromList(params, l);
                prm_find_last();
                found = 1;
                break;
            }
    if (prm_declared(s)) {
        RemoveAtomProperty(s, PROP_TYPE);
        found = 1;
    }
    return found;
}

Term ProcessParameter(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(400);
        std::printf("wrong syntax in 'parameter' statement.\n");
        FreeAtomic(t);
        return 0;
    }
    Term arg = ConsumeCompoundArg(t, 1);
    FreeAtomic(t);
    if (name_is(arg, "?")) {
        prm_listing();
        return 0;
    }
    Term items = CommaToList(arg);
    for (Term l = items; l; l = ListTail(l)) {
        proc_param(ListFirst(l));
        ChangeList(l, 0);
    }
    RemoveList(items);
    return 0;
}

double EvalParameter(Term t) { return eval_term(t); }

void CheckParameterValues()
{
    for (Term l = params; l; l = ListTail(l))
        eval_parameter(CompoundName(ListFirst(l)));
}

Term InterfEvalParam(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(407);
        std::printf("wrong syntax in 'EvalParameter' statement.\n");
        FreeAtomic(t);
        return 0;
    }
    // Evaluated first, so that its reports come before the result line.
    double v = EvalParameter(CompoundArg1(t));
    WriteTerm(CompoundArg1(t));
    std::printf("=%f\n", v);
    FreeAtomic(t);
    return 0;
}

Term ProcExtFunc(Term t, int ind)
{
    (void)ind;
    int arity = is_compound(t) ? CompoundArity(t) : 0;
    if ((arity != 2 && arity != 3) || !is_atom(CompoundArg1(t)) ||
        !is_integer(CompoundArg2(t)) || (arity == 3 && !is_atom(CompoundArgN(t, 3)))) {
        ErrorInfo(408);
        std::printf("Illegal syntax in external_func statement.\n");
        FreeAtomic(t);
        return 0;
    }
    Term name = CompoundArg1(t);
    int count = IntegerValue(CompoundArg2(t));
    Term lib = arity == 3 ? CompoundArgN(t, 3) : 0;
    FreeAtomic(t);
    if (count < 0 || count > kMaxExtArgs) {
        ErrorInfo(409);
        std::printf("external_func: numer of arguments must be from 1 to 29.\n");
        return 0;
    }

    int bound = 0;
    if (lib) {
        void* handle = nullptr;
        bool opened_here = false;
        for (const ExtFunc& r : flist)
            if (r.lib == lib) handle = r.handle;
        // The library is opened by exactly the name the model gives.
        if (!handle) {
            handle = dlopen(AtomValue(lib), RTLD_LAZY);
            opened_here = handle != nullptr;
        }
        if (!handle) {
            const char* err = dlerror();
            ErrorInfo(410);
            std::printf("external_func: %s\n", err ? err : AtomValue(lib));
        } else {
            dlerror();
            void* addr = dlsym(handle, AtomValue(name));
            const char* err = dlerror();
            if (err || !addr) {
                ErrorInfo(411);
                std::printf("external_func: %s\n", err ? err : AtomValue(name));
                if (opened_here) dlclose(handle);
            } else {
                flist.push_back({name, lib, handle, addr});
                bound = static_cast<int>(flist.size());
            }
        }
    }
    SetAtomProperty(name, A_EXT_FUNC, NewInteger(count));
    if (bound) SetAtomProperty(name, name, NewInteger(bound));
    ExtFuncList = AppendLast(ExtFuncList, name);
    return 0;
}

Term ProcTailPrm(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1 || !is_list(CompoundArg1(t))) {
        ErrorInfo(412);
        std::printf("wrong syntax in 'tail_prm' call.\n");
        FreeAtomic(t);
        return 0;
    }
    Term names = CompoundArg1(t);
    for (Term l = names; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_atom(e) || !is_parameter(e)) {
            ErrorInfo(is_atom(e) ? 414 : 413);
            std::printf("tail_prm: '");
            WriteTerm(e);
            std::printf(is_atom(e) ? "': it is not a parameter.\n" : "': only parameters expected.\n");
        }
    }
    std::vector<Term> kept, moved;
    for (Term l = params; l; l = ListTail(l))
        (ListMember(names, CompoundName(ListFirst(l))) ? moved : kept).push_back(ListFirst(l));
    FreeAtomic(t);
    if (moved.empty()) return 0;
    RemoveList(params);
    kept.insert(kept.end(), moved.begin(), moved.end());
    params = 0;
    for (auto r = kept.rbegin(); r != kept.rend(); ++r) params = AppendFirst(params, *r);
    prm_find_last();
    for (Term rec : moved) {
        Term value = CompoundArg1(rec);
        if (is_integer(value) || is_float(value)) continue;
        double v = EvalParameter(CompoundName(rec));
        FreeAtomic(ConsumeCompoundArg(rec, 1));
        SetCompoundArg(rec, 1, NewFloat(v));
    }
    return 0;
}

Term ProcCHEPPrm(Term t, int ind)
{
    (void)ind;
    int arity = is_compound(t) ? CompoundArity(t) : 0;
    if (arity < 1 || arity > 2) {
        ErrorInfo(415);
        std::printf("wrong syntax in 'read_chep_prm' statement\n");
        FreeAtomic(t);
        return 0;
    }
    if (!is_integer(CompoundArg1(t))) {
        ErrorInfo(416);
        std::printf("'read_chep_prm': the first argument should be integer.\n");
        FreeAtomic(t);
        return 0;
    }
    if (arity == 2 && !is_atom(CompoundArg2(t))) {
        ErrorInfo(417);
        std::printf("'read_chep_prm': the second argument (directory) should be string const\n");
        FreeAtomic(t);
        return 0;
    }
    int n = IntegerValue(CompoundArg1(t));
    std::string dir = arity == 2 ? AtomValue(CompoundArg2(t)) : "";
    FreeAtomic(t);

    std::string outname = dir.empty() ? "prm_from_chep.mdl" : dir + "/prm_from_chep.mdl";
    FilePtr out(std::fopen(outname.c_str(), "w"));
    if (!out) {
        int err = errno;
        ErrorInfo(418);
        std::printf("'read_chep_prm': can not open output file '%s'\n", outname.c_str());
        print_system_error(err);
        return 0;
    }
    if (!chep_table(out.get(), dir, "vars", n, "%%\n%% %s\n%%\n\n") ||
        !chep_table(out.get(), dir, "func", n, "\n%%\n%% %s\n%%\n\n"))
        return 0;
    std::fputc('\n', out.get());
    out.reset();
    ReadFile(outname.c_str());
    return 0;
}

// ---- helpers of the table writers -------------------------------------------------

Term rpl_pow(Term t)
{
    if (is_compound(t)) {
        for (int i = 1; i <= CompoundArity(t); ++i) rpl_pow(CompoundArgN(t, i));
        if (CompoundName(t) == OPR_POW) SetCompoundName(t, OPR_CARET);
    } else if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l)) rpl_pow(ListFirst(l));
    }
    return t;
}

int has_Q(Term t)
{
    if (is_atom(t)) return name_is(t, "Q");
    if (is_compound(t)) {
        for (int i = 1; i <= CompoundArity(t); ++i)
            if (has_Q(CompoundArgN(t, i))) return 1;
    } else if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            if (has_Q(ListFirst(l))) return 1;
    }
    return 0;
}

int micro_allpr(Term name, Term value)
{
    const char* s = AtomValue(name);
    if (s[0] == 'B' && s[1] == '0') return 0;
    return is_integer(value) || is_float(value) || !has_Q(value);
}

void params_bind_statements()
{
    CheckParametersHook = CheckParameterValues;
    SetStatementHandler("parameter", ProcessParameter);
    SetStatementHandler("EvalParameter", InterfEvalParam);
    SetStatementHandler("external_func", ProcExtFunc);
    SetStatementHandler("tail_prm", ProcTailPrm);
    SetStatementHandler("read_chep_prm", ProcCHEPPrm);
    clear_handlers[CLEAR_PARAMETER] = ClearParameter;
    is_declared_as[CLEAR_PARAMETER] = prm_declared;
    ClearParameterRange = ClearParamRange;
}
