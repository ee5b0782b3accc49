// The model's parameter and particle tables: varsN.mdl (numeric
// parameters), funcN.mdl (parameters defined by expressions) and
// prtclsN.mdl, their CalcHEP and micrOMEGAs variants, and the LaTeX tables
// varsN.tex and prtclsN.tex.
//
// What the readers of these tables take:
// - CompHEP (the default) reads the particle table's columns by position:
//   full name, P, aP, 2*spin, mass, width, color, aux, LaTeX(A), LaTeX(A+);
//   particle names of at most 3 characters, parameter names of at most 6.
// - CalcHEP (-calchep) and micrOMEGAs (-mOmega) read the particle table's
//   columns by the names in its header line and want the PDG number column
//   "number" after aP; without it the columns are misread ("non zero width
//   for zero mass particle"). They accept longer particle names. The number
//   is the particle's pdg property (prtcproperty pdg:(e=11, A=22).), 0 with
//   a warning when it has none. The electron's row, say:
//     electron     |e  |E  |11     |1     |Me    |0     |1    |   |e ...
// - micrOMEGAs takes a "*" before a parameter's name only in the function
//   table, where it marks a parameter computed once (not depending on the
//   process); in the variables table a "*" would be read as part of the name
//   ("incorrect or reserved name '*EE'"), so there its mark is a blank. Its
//   odd (dark) particles are those whose names begin with "~"; names are
//   written as they are.
#include "writers/writers.h"

#include "alg2/alg2.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"

// Turns the model's global parameter and particle lists into text tables, either CompHEP tables or
// LaTeX ones, depending on TexOutput. Parameters are first resolved into rows that settle whether
// each one is a plain number or an expression, and the writers then sort those rows into files;
// particle records are formatted straight from the list. Each file goes through a TableFile, which
// must be opened, filled and committed in that order. Atom quoting is switched off while tables
// are written, and a set of names already warned about lasts for the whole run. Nothing here runs
// through the hooks until tables_bind has installed the two entry points.
int (*defined_em_charge_hook)() = nullptr;

namespace {

// Column widths of the CompHEP tables; the expression column is P_D_WIDTH.
constexpr int kPrmNameWidth = 6, kPrmValueWidth = 13;
constexpr int kFullNameWidth = 13, kNameWidth = 3, kSpinWidth = 6, kMassWidth = 6,
              kColorWidth = 5, kFlagWidth = 3, kTexWidth = 22, kNumberWidth = 7;
// LaTeX particle table cells.
constexpr int kTexCellWidth = 10, kTexSpinWidth = 12;
constexpr int kTexPrmValueWidth = 20;

// Longest names the CompHEP readers accept.
constexpr std::size_t kPrmNameLimit = 6, kPrtcNameLimit = 3;

// Particle record arguments.
constexpr int kRecName = 1, kRecAnti = 2, kRecFull = 3, kRecSpin = 4, kRecMass = 5,
              kRecWidth = 6, kRecFlag = 7, kRecReprs = 8;

// ---- output files --------------------------------------------------------------

std::string table_path(const char* base, int model, const char* ext)
{
    return OutputPath(base + std::to_string(model) + ext);
}

// A table is written under a temporary name beside its final one and
// renamed into place once complete (wrt_open_temp), so that a run that
// fails half-way leaves the previous table (or none), never a truncated one.
class TableFile {
public:
    explicit TableFile(std::string path) : path_(std::move(path)) {}
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    ~TableFile()
    {
        if (f_) {
            std::fclose(f_);
            std::remove(temp_.c_str());
            UnregisterPartFile(temp_.c_str());
        }
    }

    // Prints the message and the system's reason when it fails.
    bool open()
    {
        f_ = wrt_open_temp(path_, &temp_);
        return f_ != nullptr;
    }

    std::FILE* get() const { return f_; }

    // Closes and renames; on a write or rename failure the temporary file
    // is removed and the reason printed.
    void commit()
    {
        wrt_close_temp(f_, temp_, path_);
        f_ = nullptr;
    }

private:
    // The order matters: members are initialised as declared, and temp_ is built from path_, the
    // constructor's argument having been moved from by then.
    std::string path_, temp_;
    std::FILE* f_ = nullptr;
};

// ---- text of cells -------------------------------------------------------------

// Atoms are written without quotes in every table.
struct NoQuotesScope {
    // This initialiser runs before the constructor body, so it captures the caller's setting
    // before it becomes 1. Restoring that value, not 0, lets scopes nest.
    int saved = NoQuotes;
    NoQuotesScope() { NoQuotes = 1; }
    ~NoQuotesScope() { NoQuotes = saved; }
};

const char* name_of(Term a) { return AtomValue(a); }

// Text, blanks up to width (none when the text is longer).
void put_padded(std::FILE* f, const std::string& text, int width)
{
    std::fputs(text.c_str(), f);
    // Text longer than the column is written whole, never cut. The width difference is then
    // negative and the rest of the row shifts right.
    WriteBlank(f, width - static_cast<int>(text.size()));
}

// A CompHEP table field: the padded text and "|".
void put_field(std::FILE* f, const std::string& text, int width)
{
    put_padded(f, text, width);
    std::fputc('|', f);
}

// Names the CompHEP reader refuses, and particles without a PDG number,
// are reported once each in a run; the tables are written all the same.
std::set<std::string> warned_names;
RUN_STATE(warned_names);

// The particle table with the PDG number column, read by its header's
// column names.
bool calchep_layout() { return CalcHEPLayout || MicroOmega; }

void warn_long_name(const char* kind, Term name, std::size_t limit)
{
    const char* s = name_of(name);
    // The length test comes first, so acceptable names never enter the set; insert reports false
    // for a name already warned about.
    if (std::strlen(s) <= limit || !warned_names.insert(std::string(kind) + s).second)
        return;
    std::printf("Warning: %s name '%s' is longer than %zu characters; CompHEP 4.x does not "
                "accept it.\n",
                kind, s, limit);
}

// ---- parameters --------------------------------------------------------------------

bool is_number(Term v) { return is_integer(v) || is_float(v); }

// What a parameter's row depends on through the parameters its value
// mentions, worked out once per table pass.
class ParamFacts {
public:
    ParamFacts()
    {
        // A record is a compound whose name is the parameter, whose first argument is its value
        // and whose second is its comment. The map keeps the records themselves, not copies.
        for (Term l = all_param_list(); l; l = ListTail(l))
            records_[CompoundName(ListFirst(l))] = ListFirst(l);
    }

    // Process-independent: neither the parameter nor any parameter its
    // value depends on is generated (B0...) or mentions Q. A coupling
    // that runs with Q through another parameter runs as well.
    bool independent(Term name)
    {
        auto it = records_.find(name);
        if (it == records_.end())
            return true;  // Sqrt2, infinitesimals
        auto known = independent_.find(name);
        if (known != independent_.end())
            return known->second;
        independent_[name] = true;  // a cycle is refused when declared; this ends one anyway
        Term value = CompoundArg1(it->second);
        // The parameter's own test comes first, and the walk through its value is made only if
        // that passes. If a depends on b and b fails its own test, b is stored as false,
        // mentions_dependent(a's value) becomes true, and a is stored as false too.
        bool r = micro_allpr(name, value) && !mentions_dependent(value);
        independent_[name] = r;
        return r;
    }

    // An external function without a library evaluates to 0 silently; the
    // first such function the value of name depends on, or 0.
    Term unbound_function(Term t)
    {
        if (is_atom(t)) {
            auto it = records_.find(t);
            if (it == records_.end())
                return 0;
            auto known = unbound_.find(t);
            if (known != unbound_.end())
                return known->second;
            // The provisional 0 means "nothing found" and stops the recursion should the name be
            // reached again while its own value is being searched.
            unbound_[t] = 0;
            Term r = unbound_function(CompoundArg1(it->second));
            unbound_[t] = r;
            return r;
        }
        if (is_list(t)) {
            for (Term l = t; l; l = ListTail(l))
                if (Term r = unbound_function(ListFirst(l)))
                    return r;
            return 0;
        }
        if (!is_compound(t))
            return 0;
        Term f = CompoundName(t);
        int n = CompoundArity(t);
        // sort4 with five arguments and A_CURT with two are exempt from the library test; with
        // another number of arguments they are tested like any other function. Their arguments are
        // searched either way.
        bool special = (n == 5 && std::strcmp(name_of(f), "sort4") == 0) || (n == 2 && f == A_CURT);
        // A function counts as unbound when it is marked A_EXT_FUNC but has no property stored
        // under its own name.
        if (GetAtomProperty(f, A_EXT_FUNC) && !GetAtomProperty(f, f) && !special)
            return f;
        for (int i = 1; i <= n; ++i)
            if (Term r = unbound_function(CompoundArgN(t, i)))
                return r;
        return 0;
    }

private:
    bool mentions_dependent(Term t)
    {
        // Names without a record, such as Sqrt2, count as independent. The name of a compound is
        // not looked at, just its arguments.
        if (is_atom(t))
            return !independent(t);
        if (is_compound(t)) {
            for (int i = 1; i <= CompoundArity(t); ++i)
                if (mentions_dependent(CompoundArgN(t, i)))
                    return true;
        } else if (is_list(t)) {
            for (Term l = t; l; l = ListTail(l))
                if (mentions_dependent(ListFirst(l)))
                    return true;
        }
        return false;
    }

    std::unordered_map<Term, Term> records_;
    std::unordered_map<Term, bool> independent_;
    std::unordered_map<Term, Term> unbound_;
};

// One parameter as the tables write it.
struct ParamRow {
    Term name = 0;
    Term comment = 0;
    Term value = 0;          // the value to write (Integer 0 for none)
    Term owned = 0;          // a Float made for the second pass, freed after writing
    bool numeric = false;    // goes to the vars table
    bool evaluate = false;   // written as number with %g (-eval-prm)
    double number = 0;
    char mark = ' ';         // micrOMEGAs marker, written in the function table only
};

// Whether an expression can be replaced by its number; warns once when an
// external function without a library would make it a silent 0.
bool can_evaluate(ParamFacts* facts, Term name)
{
    Term f = facts->unbound_function(name);
    if (!f)
        return true;
    if (warned_names.insert(std::string("eval ") + name_of(name)).second)
        std::printf("Warning: parameter '%s' is not evaluated: the function '%s' is not bound to "
                    "a library; it stays an expression.\n",
                    name_of(name), name_of(f));
    return false;
}

// Builds the rows in list order and decides which table each belongs to. A stored number goes to
// vars and an expression to func, unless it is evaluated: in the second pass (SecondVaFu) for
// independent parameters, or under EvalPrm for any that can be evaluated.
std::vector<ParamRow> param_rows()
{
    ParamFacts facts;
    std::vector<ParamRow> rows;
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        ParamRow r;
        r.name = CompoundName(rec);
        r.comment = CompoundArg2(rec);
        // A parameter without a value gets Integer 0, so it counts as a number and lands in the
        // vars table.
        r.value = CompoundArg1(rec) ? CompoundArg1(rec) : NewInteger(0);
        bool independent = facts.independent(r.name);
        // The star marks independent parameters in the first micrOMEGAs pass; the other rows keep
        // a blank there, so the column is always one character wide.
        if (MicroOmega && !SecondVaFu && independent)
            r.mark = '*';
        // The number test precedes can_evaluate, so plain numbers are neither searched nor warned
        // about. The new Float makes the row numeric below, which also keeps the EvalPrm branch
        // from evaluating it again.
        if (SecondVaFu && independent && !is_number(r.value) && can_evaluate(&facts, r.name)) {
            r.owned = NewFloat(EvalParameter(r.name));
            r.value = r.owned;
        }
        r.numeric = is_number(r.value);
        // Here r.value keeps the expression and the number is stored beside it, so nothing has to
        // be freed. An expression worth 0.5 moves to the vars table and is written by value_text
        // as 0.5.
        if (!r.numeric && EvalPrm && can_evaluate(&facts, r.name)) {
            r.numeric = true;
            r.evaluate = true;
            r.number = EvalParameter(r.name);
        }
        rows.push_back(r);
    }
    return rows;
}

void free_rows(const std::vector<ParamRow>& rows)
{
    // Frees just the Floats made by param_rows; the other values may be terms that the model's
    // parameter list still uses.
    for (const ParamRow& r : rows)
        if (r.owned)
            FreeAtomic(r.owned);
}

std::string value_text(const ParamRow& r)
{
    if (!r.evaluate)
        return WriteTermText(r.value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", r.number);
    return buf;
}

std::string expression_text(Term v)
{
    if (ChepVersion <= 3)
        return WriteTermText(v);
    Term c = rpl_pow(CopyTerm(v));
    std::string s = WriteTermText(c);
    FreeAtomic(c);
    return s;
}

void put_comment(std::FILE* f, Term comment)
{
    if (comment)
        std::fputs(name_of(comment), f);
}

void write_vars_mdl(const std::vector<ParamRow>& rows, int model, const char* mname)
{
    TableFile out(table_path("vars", model, ".mdl"));
    if (!out.open())
        return;
    std::FILE* f = out.get();
    std::fprintf(f, "%s\n Variables \n", mname);
    if (MicroOmega)
        std::fputc(' ', f);
    std::fputs(" Name | Value       |>  Comment                                   <|\n", f);
    for (const ParamRow& r : rows) {
        if (!r.numeric)
            continue;
        if (MicroOmega)
            std::fputc(' ', f);  // the mark column; "*" is taken only by the function table
        put_field(f, name_of(r.name), kPrmNameWidth);
        put_field(f, value_text(r), kPrmValueWidth);
        put_comment(f, r.comment);
        std::fputc('\n', f);
    }
    out.commit();
}

void write_func_mdl(const std::vector<ParamRow>& rows, int model, const char* mname)
{
    TableFile out(table_path("func", model, ".mdl"));
    if (!out.open())
        return;
    std::FILE* f = out.get();
    std::fprintf(f, "%s\n Constraints \n", mname);
    if (MicroOmega)
        std::fputc(' ', f);
    std::fputs(" Name |> Expression", f);
    // "> Expression" takes 12 characters and the closing "<" one more, hence 13. With a P_D_WIDTH
    // of 40 this writes 27 blanks, and the title fills the same 40 columns as the cells below.
    WriteBlank(f, P_D_WIDTH - 13);
    std::fputs("<|> Comment                      <|\n", f);
    for (const ParamRow& r : rows) {
        if (r.numeric)
            continue;
        std::string e = expression_text(r.value);
        // Records the longest expression seen, even one wider than its column. It is a running
        // maximum that is not reset here.
        if (static_cast<int>(e.size()) > longest_pdline)
            longest_pdline = static_cast<int>(e.size());
        if (MicroOmega)
            std::fputc(r.mark, f);
        put_field(f, name_of(r.name), kPrmNameWidth);
        put_field(f, e, P_D_WIDTH);
        put_comment(f, r.comment);
        std::fputc('\n', f);
    }
    out.commit();
}

void write_vars_tex(const std::vector<ParamRow>& rows, int model)
{
    TableFile out(table_path("vars", model, ".tex"));
    if (!out.open())
        return;
    std::FILE* f = out.get();
    std::fputs("\\begin{tabular}{|l|l|l|} \\hline\n", f);
    std::fputs("Parameter & Value & Comment \\\\ \\hline\n", f);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Names, values and comments are text to LaTeX: "d_quark" is d\_quark.
        const ParamRow& r = rows[k];
        put_padded(f, tex_text_escape(name_of(r.name)), kPrmNameWidth);
        std::fputc('&', f);
        put_padded(f, tex_text_escape(WriteTermText(r.value)), kTexPrmValueWidth);
        std::fputc('&', f);
        if (r.comment)
            std::fputs(tex_text_escape(name_of(r.comment)).c_str(), f);
        // The last row is closed by the table's own end.
        std::fputs(k + 1 < rows.size() ? " \\\\\n" : " ", f);
    }
    std::fputs("\\\\ \\hline\n\\end{tabular}\n", f);
    out.commit();
}

// ---- particles ----------------------------------------------------------------------

bool is_record(Term rec)
{
    // The shape is checked because the record accessors take arguments 1 to 8 without testing.
    // Entries of the particle list that fail are left out of the tables.
    return is_compound(rec) && CompoundName(rec) == OPR_PARTICLE && CompoundArity(rec) == 8;
}

long rec_spin(Term rec) { return IntegerValue(CompoundArgN(rec, kRecSpin)); }

// 8 for a self-conjugate colour representation, 3 for a triplet, 1 without
// colour; only the first colour representation counts.
int color_dim(Term rec)
{
    if (NoColors && !FAOutput)
        return 1;
    for (Term l = CompoundArgN(rec, kRecReprs); l; l = ListTail(l)) {
        Term r = ListFirst(l);
        // A colour entry has two arguments: equal ones mean a self-conjugate representation and
        // give 8, different ones give 3. The search stops at the first such entry.
        if (is_compound(r) && CompoundName(r) == A_COLOR && CompoundArity(r) == 2)
            return EqualTerms(CompoundArg1(r), CompoundArg2(r)) ? 8 : 3;
    }
    return 1;
}

const char* flag_letter(Term flag)
{
    if (flag == A_LEFT)
        return "L";
    if (flag == A_RIGHT)
        return "R";
    if (flag == A_GAUGE)
        return "G";
    if (flag == OPR_MLT)
        return "*";
    return "";
}

// A LaTeX name "~X" is written "(X)"; any other as it is.
std::string tex_form(const char* s)
{
    if (s[0] == '~')
        return std::string("(") + (s + 1) + ")";
    return s;
}

// The texname property, else the name.
const char* tex_or_name(Term p)
{
    Term t = GetAtomProperty(p, A_TEXNAME);
    return is_atom(t) ? name_of(t) : name_of(p);
}

std::string param_or_zero(Term p) { return p ? std::string(name_of(p)) : std::string("0"); }

std::string format_long(const char* fmt, long a, long b = 0)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}


// The em_charge n/d of p; false when it has none.
bool em_charge(Term p, long* n, long* d)
{
    Term q = GetAtomProperty(p, A_EM_CHARGE);
    // Both parts must be integers; a property of any other shape is treated as no charge. The
    // outputs are left unset on false, so callers must test the result before reading them.
    if (!is_compound(q) || CompoundArity(q) != 2 || !is_integer(CompoundArg1(q)) ||
        !is_integer(CompoundArg2(q)))
        return false;
    *n = IntegerValue(CompoundArg1(q));
    *d = IntegerValue(CompoundArg2(q));
    return true;
}

std::string echarge_cell(Term p)
{
    long n, d;
    if (!em_charge(p, &n, &d))
        return "0";
    // The fraction is written as stored, not reduced: 2/6 gives "2/6", and 1/1 gives "1".
    return d == 1 ? format_long("%ld", n) : format_long("%ld/%ld", n, d);
}

// The charge in units of a third. It is reduced first, so that a charge
// written 2/6 is 1/3 and not "a charge not N/3".
std::string echarge3_cell(Term p)
{
    long n, d;
    if (!em_charge(p, &n, &d))
        return "0";
    long g = a2_gcd(n, d);
    n /= g;
    d /= g;
    // Moves the sign to the numerator so that the tests against 1 and 3 below see a positive
    // denominator; 1/-3 becomes -1/3.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // A charge of -1/1 is written -3 and 2/3 is written 2. A charge of 1/2 is not a whole number
    // of thirds, so it is reported and written as 3/2.
    if (d == 1)
        return format_long("%ld", 3 * n);
    if (d == 3)
        return format_long("%ld", n);
    std::printf("Warning: particle '%s' with charge not N/3\n", name_of(p));
    return format_long("%ld/%ld", 3 * n, d);
}

std::string atexname_cell(Term p, Term a)
{
    // The antiparticle's own texname wins, which also keeps a bar off a self-conjugate particle.
    // Otherwise the particle's texname "u" gives "\\bar{u}", and with neither, the plain name is
    // used, "~X" becoming "(X)".
    if (is_atom(GetAtomProperty(a, A_TEXNAME)))
        return tex_form(tex_or_name(a));
    Term t = GetAtomProperty(p, A_TEXNAME);
    if (is_atom(t))
        return std::string("\\bar{") + name_of(t) + "}";
    return tex_form(name_of(a));
}

bool builtin_key(Term key, const char* text) { return std::strcmp(name_of(key), text) == 0; }

// The text of one format cell; user is set for a user property column
// whose value is missing.
std::string format_cell(Term rec, Term column, bool* missing)
{
    Term key = CompoundName(column);
    Term p = CompoundArgN(rec, kRecName), a = CompoundArgN(rec, kRecAnti);
    Term full = CompoundArgN(rec, kRecFull);
    *missing = false;
    if (builtin_key(key, "fullname"))
        return name_of(full ? full : p);
    if (builtin_key(key, "name"))
        return name_of(p);
    if (builtin_key(key, "aname"))
        return name_of(a);
    if (builtin_key(key, "spin2"))
        return format_long("%ld", rec_spin(rec));
    if (builtin_key(key, "mass"))
        return param_or_zero(CompoundArgN(rec, kRecMass));
    if (builtin_key(key, "width"))
        return param_or_zero(CompoundArgN(rec, kRecWidth));
    if (builtin_key(key, "echarge"))
        return echarge_cell(p);
    if (builtin_key(key, "echarge3"))
        return echarge3_cell(p);
    if (builtin_key(key, "color"))
        return format_long("%ld", color_dim(rec));
    if (builtin_key(key, "aux"))
        return flag_letter(CompoundArgN(rec, kRecFlag));
    if (builtin_key(key, "texname"))
        return tex_form(tex_or_name(p));
    if (builtin_key(key, "atexname"))
        return atexname_cell(p, a);
    Term v = GetAtomProperty(p, NewAtom((std::string("_") + name_of(key)).c_str(), 0));
    if (!v)
        v = CompoundArg2(column);
    if (!v) {
        *missing = true;
        return "";
    }
    return WriteTermText(v);
}

void write_format_line(std::FILE* f, Term rec)
{
    Term p = CompoundArgN(rec, kRecName);
    for (Term l = pformat; l; l = ListTail(l)) {
        Term column = ListFirst(l);
        Term key = CompoundName(column);
        bool missing;
        std::string text = format_cell(rec, column, &missing);
        // Particles flagged OPR_MLT may lack a user property without a warning; the cell is left
        // empty in either case.
        if (missing && CompoundArgN(rec, kRecFlag) != OPR_MLT)
            std::printf("Warning: property '%s' is not defined for particle '%s'\n", name_of(key),
                        name_of(p));
        // The title sets the width of its column, so a title padded to 8 characters gives
        // 8-character cells; "aux" has the fixed flag width instead. Text that is too wide is
        // reported but still written in full.
        int w = builtin_key(key, "aux") ? kFlagWidth
                                        : static_cast<int>(std::strlen(name_of(CompoundArg1(column))));
        if (static_cast<int>(text.size()) > w)
            std::printf("Warning: Particle table: Property %s for particle %s is too wide, make the "
                        "title wider.\n",
                        name_of(key), name_of(p));
        put_field(f, text, w);
    }
    std::fputc('\n', f);
}

// The number cell; 0 and a warning, once per particle, for a particle
// without one (not for the auxiliary fields the program makes).
std::string number_cell(Term rec)
{
    Term p = CompoundArgN(rec, kRecName);
    long n = 0;
    if (prtc_pdg(p, &n))
        return format_long("%ld", n);
    if (CompoundArgN(rec, kRecFlag) != OPR_MLT &&
        warned_names.insert(std::string("pdg ") + name_of(p)).second)
        std::printf("Warning: particle '%s' has no pdg property; its PDG number is written as 0.\n",
                    name_of(p));
    return "0";
}

void write_plain_line(std::FILE* f, Term rec)
{
    Term p = CompoundArgN(rec, kRecName), a = CompoundArgN(rec, kRecAnti);
    Term full = CompoundArgN(rec, kRecFull);
    put_field(f, name_of(full ? full : p), kFullNameWidth);
    put_field(f, name_of(p), kNameWidth);
    put_field(f, name_of(a), kNameWidth);
    if (calchep_layout())
        put_field(f, number_cell(rec), kNumberWidth);
    put_field(f, format_long("%ld", rec_spin(rec)), kSpinWidth);
    put_field(f, param_or_zero(CompoundArgN(rec, kRecMass)), kMassWidth);
    put_field(f, param_or_zero(CompoundArgN(rec, kRecWidth)), kMassWidth);
    put_field(f, format_long("%ld", color_dim(rec)), kColorWidth);
    put_field(f, flag_letter(CompoundArgN(rec, kRecFlag)), kFlagWidth);
    put_field(f, tex_form(tex_or_name(p)), kTexWidth);
    put_field(f, tex_form(tex_or_name(a)), kTexWidth);
    std::fputc('\n', f);
}

void write_prtcls_mdl(int model, const char* mname)
{
    TableFile out(table_path("prtcls", model, ".mdl"));
    if (!out.open())
        return;
    std::FILE* f = out.get();
    std::fprintf(f, "%s\n Particles \n", mname);
    if (pformat) {
        for (Term l = pformat; l; l = ListTail(l)) {
            std::fputs(name_of(CompoundArg1(ListFirst(l))), f);
            std::fputc('|', f);
        }
        std::fputc('\n', f);
    } else {
        std::fputs(calchep_layout() ? " Full  name  | P | aP|number |2*spin| mass |width |color|aux|"
                                    : " Full  name  | P | aP|2*spin| mass |width |color|aux|",
                   f);
        std::fputs(">      LaTeX(A)      <|>     LaTeX(A+)      <|\n", f);
    }
    for (Term l = particles; l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        if (!is_record(rec))
            continue;
        if (!calchep_layout()) {
            warn_long_name("particle", CompoundArgN(rec, kRecName), kPrtcNameLimit);
            warn_long_name("particle", CompoundArgN(rec, kRecAnti), kPrtcNameLimit);
        }
        if (pformat)
            write_format_line(f, rec);
        else
            write_plain_line(f, rec);
    }
    out.commit();
}

// Index marks of the particle and antiparticle cells, by spin code.
const char* const kTexMarksP[] = {"", "a", "\\mu ", "a\\mu ", "\\mu\\nu"};
const char* const kTexMarksA[] = {"", "a", "\\mu ", "a\\mu", "\\mu\\nu "};

std::string marks(const char* const* table, long spin)
{
    // The spin code is twice the spin, so 1 gives a spinor index "a" and 2 a vector index "\\mu ".
    // Codes outside 0 to 4 get no mark, which also keeps the lookup inside the table.
    return spin >= 0 && spin <= 4 ? table[spin] : "";
}

// A particle's name in math: the characters LaTeX refuses there escaped;
// a "~" (a space in math) is kept.
std::string math_name(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        char c[2] = {*s, 0};
        out += *s == '~' ? std::string(c) : tex_escape(c);
    }
    return out;
}

void write_tex_line(std::FILE* f, Term rec, bool charges)
{
    Term p = CompoundArgN(rec, kRecName), a = CompoundArgN(rec, kRecAnti);
    Term full = CompoundArgN(rec, kRecFull);
    long s = rec_spin(rec);
    int c = color_dim(rec);

    Term pt = GetAtomProperty(p, A_TEXNAME), at = GetAtomProperty(a, A_TEXNAME);
    // A texname is LaTeX already; a bare name is escaped.
    std::string cell = is_atom(pt) ? std::string("$") + name_of(pt) + "{}_{"
                                   : std::string("$") + math_name(name_of(p)) + "_{";
    cell += marks(kTexMarksP, s) + (c > 1 ? "p" : "") + "}$";
    put_padded(f, cell, kTexCellWidth);
    std::fputc('&', f);

    if (is_atom(at))
        cell = std::string("$") + name_of(at) + "{}_{";
    else if (is_atom(pt))
        cell = a == p ? std::string("$") + name_of(pt) + "{}_{"
                      : std::string("$\\bar{") + name_of(pt) + "}{}_{";
    else
        cell = std::string("$") + math_name(name_of(a)) + "_{";
    cell += marks(kTexMarksA, s) + (c > 1 ? "q" : "") + "}$";
    put_padded(f, cell, kTexCellWidth);
    std::fputc('&', f);

    put_padded(f, full ? tex_text_escape(name_of(full)) : "", kFullNameWidth);
    std::fputs(" &", f);

    put_padded(f, s % 2 ? format_long("$%ld/2$", s) : format_long("%ld", s / 2), kTexSpinWidth);
    std::fputc('&', f);

    if (charges) {
        long n, d;
        if (em_charge(p, &n, &d)) {
            std::fputs(n < 0 ? "$-" : "$\\phantom{-}", f);
            n = n < 0 ? -n : n;
            std::fputs(d == 1 ? format_long("%ld$ &", n).c_str()
                              : format_long("\\frac{%ld}{%ld}$ &", n, d).c_str(),
                       f);
        } else {
            std::fputs(" $\\phantom{-}0$ &", f);
        }
    } else {
        put_padded(f, tex_text_escape(param_or_zero(CompoundArgN(rec, kRecMass))), kMassWidth);
        std::fputc('&', f);
        put_padded(f, tex_text_escape(param_or_zero(CompoundArgN(rec, kRecWidth))), kMassWidth);
        std::fputc('&', f);
    }

    put_padded(f, format_long("%ld", c), kColorWidth);
    std::fputc('&', f);

    Term flag = CompoundArgN(rec, kRecFlag);
    const char* comment = flag == A_LEFT    ? "left"
                          : flag == A_RIGHT ? "right"
                          : flag == A_GAUGE ? "gauge"
                          : flag == OPR_MLT ? "intermed. prt."
                                            : "";
    put_padded(f, comment, kFlagWidth);
}

void write_prtcls_tex(int model)
{
    TableFile out(table_path("prtcls", model, ".tex"));
    if (!out.open())
        return;
    std::FILE* f = out.get();
    // Without a hook, or when it returns 0, mass and width columns are written. Otherwise a single
    // charge column replaces both, so the column specification, the titles and write_tex_line must
    // all follow the same flag.
    bool charges = defined_em_charge_hook && defined_em_charge_hook();
    if (charges) {
        std::fputs("\\begin{tabular}{|cc|l|c|c|c|l|} \\hline\n", f);
        std::fputs("P & aP & Name & Spin  & EM charge & Color & Comment \\\\ \\hline\n", f);
    } else {
        std::fputs("\\begin{tabular}{|cc|l|c|l|l|c|l|} \\hline\n", f);
        std::fputs("P & aP & Name & Spin & Mass & Width & Color &  Comment \\\\ \\hline\n", f);
    }
    std::vector<Term> recs;
    // The valid records are gathered first so that the loop knows which row is the last and gives
    // it the closing rule.
    for (Term l = particles; l; l = ListTail(l))
        if (is_record(ListFirst(l)))
            recs.push_back(ListFirst(l));
    for (std::size_t k = 0; k < recs.size(); ++k) {
        write_tex_line(f, recs[k], charges);
        std::fputs(k + 1 < recs.size() ? "\\\\\n" : "\\\\ \\hline\n", f);
    }
    std::fputs("\\end{tabular}\n", f);
    out.commit();
}

}  // namespace

void WriteParameters(int model, const char* name)
{
    if (FAOutput)
        return;
    // Evaluation reports keep their quotes; the tables have none.
    std::vector<ParamRow> rows = param_rows();
    // Starts after param_rows so that messages printed during evaluation keep their quotes, and
    // lasts until the function returns, covering all table output.
    NoQuotesScope nq;
    if (TexOutput) {
        write_vars_tex(rows, model);
    } else {
        for (const ParamRow& r : rows)
            warn_long_name("parameter", r.name, kPrmNameLimit);
        write_vars_mdl(rows, model, name);
        write_func_mdl(rows, model, name);
    }
    // Must come after the writers, since the rows still point at the second-pass Floats while they
    // are printed.
    free_rows(rows);
}

void WriteParticles(int model, const char* name)
{
    if (FAOutput)
        return;
    NoQuotesScope nq;
    if (TexOutput)
        write_prtcls_tex(model);
    else
        write_prtcls_mdl(model, name);
}

void tables_reset() { warned_names.clear(); }

void tables_bind()
{
    // Replaces whatever the two hooks held before, so callers that go through them reach the
    // writers above.
    WriteParametersHook = WriteParameters;
    WriteParticlesHook = WriteParticles;
}
