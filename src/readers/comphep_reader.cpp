// Reading a CompHEP model back: parameters from varsN.mdl and funcN.mdl,
// particles from prtclsN.mdl, and every row of lgrngN.mdl translated into
// level-1 monomials and added to the Lagrangian as lterm would.
//
// The tables may come from outside, so they are read in two passes. The
// first reads all four files into memory and checks every field: names,
// numbers, expressions, the particles a row names, the indices its Lorentz
// part uses, its colour content. Only when all of it is sound does the
// second pass declare the parameters and particles and add the vertices;
// any fault before leaves the model as it was.
//
// Every layout this program writes is read: CompHEP's, CalcHEP's and
// micrOMEGAs' (the particle table's columns found by their header names,
// the PDG column "number" read into the pdg property; "*" marks before
// parameter names). An i in a term of the Lorentz part is that term's
// factor i, as in the Standard Model's complex CKM rows
//     B    |c    |W-   |     |EE*Sqrt2/(4*SW)  |Vr23*G(m3)*(1-G5)-i*Vi23*G(m3)*(1-G5)
// A table names no colour group: when its rows need the colour generator
// or structure constant and the model declares none, the standard SU(3)
// objects of the shipped models are declared (group color, c3/c3b, c8,
// lambda, f_SU3). A row of three octets keeps its meaning: factor times
// f_SU3, with no i.
#include "readers/readers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"
#include "writers/writers.h"

int subtr_lagr = 0;
int readchep_applied = 0;
RUN_STATE(subtr_lagr, readchep_applied);

namespace {

// Longest lines read, as CompHEP reads them.
constexpr std::size_t kParamLine = 1249, kParticleLine = 124, kVertexLine = 12499;
// Largest power and number of Lorentz products accepted from a table: a
// damaged table must not make the reader multiply without end.
constexpr int kMaxPower = 100;
// The limit is tested before each multiplication of sums. A two-term sum to the power 16 gives
// 65536 products and passes; the power 17 would give 131072 and is refused, although 17 is well
// under kMaxPower.
constexpr std::size_t kMaxProducts = 100000;
// Largest magnitude of an Integer term.
constexpr long long kIntLimit = 1LL << 30;

// Particle record arguments.
constexpr int kRecName = 1, kRecAnti = 2, kRecFull = 3, kRecSpin = 4, kRecMass = 5, kRecWidth = 6,
              kRecFlag = 7, kRecReprs = 8;

Term atom(const std::string& s) { return NewAtom(s.c_str(), static_cast<int>(s.size())); }

// ---- messages -------------------------------------------------------------------------

// A fault of a table line found by the checks of the first pass.
void bad_line(const std::string& file, int line, const std::string& what)
{
    std::printf("ReadChep: error in file %s, line %d: %s.\n", file.c_str(), line, what.c_str());
}

void term_message(const char* before, Term t, const char* after)
{
    std::printf("%s", before);
    WriteTerm(t);
    std::printf("%s", after);
}

// ---- the files ---------------------------------------------------------------------------

struct Table {
    std::string name;  // as the messages name it: vars1.mdl
    std::vector<std::string> lines;  // after the three header lines
    std::string header;              // the third header line
};

// Reads a whole table. Missing file: the counted open error. A line longer
// than CompHEP reads, a last line without its newline (a file cut short)
// or fewer than the three header lines: a fault of the table.
bool load_table(const std::string& dir, const char* base, int n, std::size_t limit, Table* t)
{
    char file[64];
    std::snprintf(file, sizeof file, "%s%d.mdl", base, n);
    t->name = file;
    std::string path = dir.empty() ? t->name : dir + "/" + t->name;
    // Binary mode leaves a "\r" in the text. It counts towards the line limit here and is removed
    // once the whole file has been read.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        ErrorInfo(1101);
        std::printf("ReadChep: can not open '%s'.\n", path.c_str());
        return false;
    }
    std::string cur;
    bool ok = true;
    int lineno = 0;
    std::vector<std::string> all;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            all.push_back(cur);
            cur.clear();
            continue;
        }
        cur += static_cast<char>(c);
        // The ok test gives one message per file. The loop still runs to the end of the file, but
        // load_table then returns false and fills neither header nor lines.
        if (cur.size() > limit && ok) {
            bad_line(t->name, static_cast<int>(all.size()) + 1,
                     "line longer than " + std::to_string(limit) + " characters");
            ok = false;
        }
    }
    std::fclose(f);
    if (!ok)
        return false;
    lineno = static_cast<int>(all.size());
    // After a final newline cur is empty, so text left in it means that the last line was not
    // ended.
    if (!cur.empty()) {
        bad_line(t->name, lineno + 1, "the line is cut off (no end of line)");
        return false;
    }
    if (all.size() < 3) {
        bad_line(t->name, lineno + 1, "the table ends inside its header");
        return false;
    }
    for (std::string& s : all)
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
    t->header = all[2];
    t->lines.assign(all.begin() + 3, all.end());
    return true;
}

// Line number of the k-th line after the header (0-based).
int line_no(std::size_t k) { return static_cast<int>(k) + 4; }

// Characters that may stand in a field read as an expression.
bool expr_char(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 0x7f.
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.*/+-()^ ,", c) != nullptr;
}

// Plain ASCII from the blank to "~". A tab or a byte above 0x7e fails, so a particle line holding
// one is refused.
bool printable(char c) { return c >= 0x20 && c < 0x7f; }

// An empty string passes, so callers for which emptiness is a fault test it separately.
bool all_of(const std::string& s, bool (*ok)(char))
{
    for (char c : s)
        if (!ok(c))
            return false;
    return true;
}

// A parameter name as the tables write it: letters, digits, "_", not
// beginning with a digit.
bool param_name_ok(const std::string& s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// A particle name: printable, no blank and no "|".
bool particle_name_ok(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!printable(c) || c == ' ' || c == '|')
            return false;
    return true;
}

// Leading blanks are kept on purpose: read_row takes a particle field that begins with a blank as
// an empty column, and read_particles strips them itself.
std::string trim_right(const std::string& s)
{
    std::size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r'))
        --e;
    return s.substr(0, e);
}

// The next field's text from *pos, trailing blanks removed; *pos past the
// "|". *bar is false when the line ended before a "|".
std::string next_field(const std::string& line, std::size_t* pos, bool* bar)
{
    // The clamp keeps substr within the line when a caller asks for another field after the last.
    // In "a |b" the first call gives "a", position 3 and bar true; the second gives "b", position
    // 4 and bar false.
    std::size_t p = std::min(*pos, line.size());
    std::size_t e = line.find('|', p);
    *bar = e != std::string::npos;
    if (!*bar)
        e = line.size();
    *pos = *bar ? e + 1 : e;
    return trim_right(line.substr(p, e - p));
}

// One term from text: the text must hold exactly one term (a "." is
// appended). 0 after a syntax error, which the parser reports.
Term parse_text(const std::string& text)
{
    std::string s = text + ".";
    if (!SetInputFileM(s.c_str()))
        return 0;
    // The parser's value 1 marks a syntax error, so only a larger value is a term. A second read
    // then shows whether anything follows it, as in "1 2".
    Term t = ReadTerm();
    Term more = t > 1 ? ReadAtomic() : 0;
    // The input is closed before any of the results is judged, so each path after a successful
    // SetInputFileM leaves the parser off this string.
    CloseInputFile();
    if (t == 1)
        return 0;
    if (more) {
        FreeAtomic(t);
        return 0;
    }
    return t;
}

// A number, also written with a leading minus.
bool is_number(Term t)
{
    if (is_integer(t) || is_float(t))
        return true;
    // The parser leaves "-3" as a minus term with one argument and not as a negative integer, so
    // that form has to be accepted too.
    return is_compound(t) && CompoundName(t) == OPR_MINUS && CompoundArity(t) == 1 &&
           (is_integer(CompoundArg1(t)) || is_float(CompoundArg1(t)));
}

// Takes over a term that passed is_number and returns a plain number. A compound can then only be
// the unary minus: -(2) becomes the integer -2 and the compound is freed. Without this step "-2"
// from a table would be compared as a compound with the number the model holds.
Term fold_number(Term t)
{
    if (!is_compound(t))
        return t;
    Term x = CompoundArg1(t);
    Term r = is_integer(x) ? NewInteger(-IntegerValue(x)) : NewFloat(-FloatValue(x));
    FreeAtomic(t);
    return r;
}

// ---- what the first pass collects ------------------------------------------------------

struct NewParam {
    Term name;
    Term value;  // owned until declared
};

struct NewParticle {
    Term rec;         // owned until registered
    Term tex = 0;     // LaTeX names, 0 for none
    Term atex = 0;
    long pdg = 0;     // the number column, 0 for none
};

// The facts of a particle-like atom the vertex translation needs.
struct Shape {
    // False means that the atom names no particle at all; read_row then refuses the row before it
    // looks at the other members.
    bool known = false;
    int fermion = 0;   // +1 spinor, -1 conjugate spinor, 0 none
    bool m = false;    // its first index is a vector: mK in a row
    bool M = false;    // a later index is a vector: MK in a row
    // 0 is no colour, 3 a representation that is its own partner (c8 with c8), 1 and 2 the two
    // directions of the c3 and c3b pair. read_row counts the legs by this code and add_row chooses
    // the colour structure by it.
    int colour = 0;    // colour code 0..3
    Term bad = 0;      // an index representation the tables cannot express
};

// A vector argument of the Lorentz part: an index mK / MK or a momentum pK.
struct VecArg {
    bool momentum = false;
    int leg = 0;
    Term index = 0;  // the index atom
};

// GammaP and GammaM arise only from 1+G5 and 1-G5 while opSetGpm is on. Param first holds any
// other atom, a vector name included; the "^" operator later joins two of them into a Dot.
enum class ObjKind { Gamma5, GammaP, GammaM, Gamma, Dot, Param };

struct Obj {
    ObjKind kind;
    Term a = 0, b = 0;  // Gamma: a the argument; Dot: both; Param: a
};

struct Product {
    long long c;
    std::vector<Obj> f;
    bool i = false;  // a factor i of this term (complex mixing matrices: -i*Vi23*G(m3)*(1-G5))
};

// The coefficient common to the row is num/den times the atoms in nums over those in dens. Each
// product brings its own integer c, which add_row multiplies into num. Only numbers and atoms are
// kept, so a row does not depend on the terms it was parsed from.
struct Row {
    int line;
    std::vector<Term> legs;
    long long num = 0, den = 1;   // with the i taken out: den < 0 means a factor i
    std::vector<Term> nums, dens; // parameter atoms
    std::vector<Product> products;
};

// Colour objects the rows need and the model does not declare: the
// reading declares them as the shipped models do (see declare_colour).
struct ColourPlan {
    bool group = false, repres = false, lambda = false, f = false;
    std::string refused;  // why they can not be declared
};

struct Reading {
    int model = 0;
    std::string dir;
    ColourPlan colour;
    std::vector<NewParam> params;
    std::map<Term, std::size_t> param_at;  // name -> index in params
    bool params_stopped = false;           // rcrprm01: the rest of the parameter files is not read
    std::vector<NewParticle> particles;
    std::map<Term, std::size_t> particle_at;  // name and antiname -> index in particles
    std::vector<Row> rows;
    bool failed = false;

    // Frees what was not handed over. commit sets value and rec to 0 as it gives each away, so a
    // failed reading releases all of its terms here and a successful one releases none twice.
    ~Reading()
    {
        for (NewParam& p : params)
            FreeAtomic(p.value);
        for (NewParticle& p : particles)
            FreeAtomic(p.rec);
    }
};

// Declared in the model, or to be declared by this reading.
bool known_parameter(const Reading& r, Term a)
{
    // Both places are asked because the first pass declares nothing. A mass in the particle table
    // may name a parameter that so far exists only in param_at.
    return is_parameter(a) || r.param_at.count(a) != 0;
}

// Anything the atom is already, other than a parameter: a particle, a
// let-substitution, a special, a group, a statement.
bool declared_otherwise(Term a, int except)
{
    if (is_function(a, nullptr))
        return true;
    // A kind may have no test function, hence the null check. Passing -1 as except skips no kind,
    // so a parameter counts as well; read_params passes CLEAR_PARAMETER because it has dealt with
    // existing parameters before.
    for (int k = 0; k < CLEAR_KINDS; ++k)
        if (k != except && is_declared_as[k] && is_declared_as[k](a))
            return true;
    return false;
}

// ---- parameters -----------------------------------------------------------------------

// Every atom of a dependent parameter's value must be a parameter known
// by now, every function one the evaluator knows.
bool func_value_ok(const Reading& r, Term t, std::string* why)
{
    if (is_integer(t) || is_float(t))
        return true;
    if (is_atom(t)) {
        if (known_parameter(r, t))
            return true;
        *why = std::string("symbol '") + AtomValue(t) + "' is not a parameter";
        return false;
    }
    if (!is_compound(t)) {
        *why = "bad expression";
        return false;
    }
    Term f = CompoundName(t);
    int n = CompoundArity(t);
    // Name and arity are matched together: plus and minus are entered for one and for two
    // arguments, while sqrt with two arguments matches nothing and is refused.
    const struct {
        Term* a;
        int n;
    } builtins[] = {
        {&OPR_PLUS, 2}, {&OPR_PLUS, 1}, {&OPR_MINUS, 2}, {&OPR_MINUS, 1}, {&OPR_DIV, 2},
        {&OPR_MLT, 2},  {&OPR_POW, 2},  {&A_SIN, 1},     {&A_COS, 1},     {&A_ASIN, 1},
        {&A_ACOS, 1},   {&A_TAN, 1},    {&A_ATAN, 1},    {&A_EXP, 1},     {&A_ATAN2, 2},
        {&A_IF, 3},     {&A_LOG, 1},    {&A_SQRT, 1},    {&A_FABS, 1},
    };
    // A function with the A_EXT_FUNC property passes with any number of arguments. The arguments
    // themselves are still checked below.
    bool found = GetAtomProperty(f, A_EXT_FUNC) != 0;
    for (const auto& b : builtins)
        found = found || (*b.a == f && b.n == n);
    if (!found) {
        *why = std::string("function '") + AtomValue(f) + "' is unknown";
        return false;
    }
    for (int k = 1; k <= n; ++k)
        if (!func_value_ok(r, CompoundArgN(t, k), why))
            return false;
    return true;
}

// One parameter table. func: the dependent parameters, any expression.
bool read_params(Reading& r, const Table& t, bool func)
{
    const char* kind = func ? "func" : "vars";
    for (std::size_t k = 0; k < t.lines.size() && !r.params_stopped; ++k) {
        std::string line = t.lines[k];
        if (!line.empty() && line[0] == '=')
            continue;
        if (trim_right(line).empty())
            continue;
        if (func)
            rpl_caret(&line);
        std::size_t p = 0;
        while (p < line.size() && line[p] == ' ')
            ++p;
        // The micrOMEGAs tables mark parameters that do not depend on the
        // process with "*" before the name.
        if (p < line.size() && line[p] == '*')
            ++p;
        std::size_t e = p;
        while (e < line.size() && line[e] != ' ' && line[e] != '|')
            ++e;
        std::string name = line.substr(p, e - p);
        if (!param_name_ok(name)) {
            bad_line(t.name, line_no(k), "'" + (all_of(name, printable) ? name : std::string("?")) +
                                             "' is not a parameter name");
            return false;
        }
        std::size_t pos = e;
        bool bar1 = false, bar2 = false;
        std::string rest = next_field(line, &pos, &bar1);
        std::string text = next_field(line, &pos, &bar2);
        Term value = 0;
        if (bar1 && bar2 && rest.find_first_not_of(' ') == std::string::npos && all_of(text, expr_char) &&
            !trim_right(text).empty())
            value = parse_text(text);
        if (value && !func && !is_number(value)) {
            FreeAtomic(value);
            value = 0;
        }
        if (!value) {
            std::printf("ReadChep: error in file %s%d.mdl, expr for parameter %s\n", kind, r.model, name.c_str());
            return false;
        }
        if (!func)
            value = fold_number(value);
        Term a = atom(name);
        std::string why;
        if (func && !func_value_ok(r, value, &why)) {
            bad_line(t.name, line_no(k), why);
            FreeAtomic(value);
            return false;
        }

        Term old = 0;
        bool have = false;
        if (auto it = r.param_at.find(a); it != r.param_at.end()) {
            old = r.params[it->second].value;
            have = true;
        } else if (is_parameter(a)) {
            for (Term l = all_param_list(); l && !have; l = ListTail(l))
                if (CompoundName(ListFirst(l)) == a) {
                    old = CompoundArg1(ListFirst(l));
                    have = true;
                }
            if (!have) {
                InternalError("Internal error (rcrprm01)\n");
                FreeAtomic(value);
                r.params_stopped = true;
                return true;
            }
        }
        if (have) {
            if (!EqualTermsF(old, value)) {
                std::printf("ReadChep: change of parameter %s: ", name.c_str());
                WriteTerm(old);
                std::printf(" -> ");
                WriteTerm(value);
                std::printf("\n");
            }
            FreeAtomic(value);
            continue;
        }
        if (declared_otherwise(a, CLEAR_PARAMETER)) {
            bad_line(t.name, line_no(k), "'" + name + "' is declared already, not as a parameter");
            FreeAtomic(value);
            return false;
        }
        r.param_at[a] = r.params.size();
        r.params.push_back({a, value});
    }
    std::printf("ReadChep: file %s%d.mdl, %d parameters read.\n", kind, r.model, static_cast<int>(t.lines.size()));
    return true;
}

// ---- particles ------------------------------------------------------------------------------

// The colour representations the tables imply: 0 c3, 1 c3b, 2 c8. Of a
// pair, the atom made first is the triplet, so c3 is made before c3b
// whichever is asked for first (the arguments of a call are made in no
// fixed order).
Term colour_atom(int k)
{
    static const char* const names[] = {"c3", "c3b", "c8"};
    Term a = 0;
    for (int j = 0; j <= k; ++j)
        a = atom(names[j]);
    return a;
}

const char* flag_text(Term flag)
{
    // Gives the letter that the particle table uses for the flag. Any other flag, such as "*", is
    // shown by its own text, and no flag as an empty string.
    if (flag == A_LEFT)
        return "L";
    if (flag == A_RIGHT)
        return "R";
    if (flag == A_GAUGE)
        return "G";
    return flag ? AtomValue(flag) : "";
}

const char* or_zero(Term a) { return a ? AtomValue(a) : "0"; }

// Compares a particle line with the record the name has. Returns false
// when the difference ends the reading.
bool compare_particle(Term old, Term rec, const std::string& spin_field)
{
    const char* n = AtomValue(CompoundArgN(rec, kRecName));
    // The property found under the name may be something other than a full particle record. It is
    // then printed as it stands, because the argument reads below need all eight positions.
    if (!is_compound(old) || CompoundName(old) != OPR_PARTICLE || CompoundArity(old) != 8) {
        std::printf("ReadChep: particle %s is previously ", n);
        WriteTerm(old);
        std::printf(".\n");
        return false;
    }
    // The name may be the second of an existing pair.
    Term pname = CompoundArgN(rec, kRecName);
    Term oname = CompoundArgN(old, kRecName);
    // Gives the partner of the name on the line. With a record for e and E and a line that names
    // E, oname is e and differs from pname, so e itself is the partner the line must give.
    Term oanti = oname == pname ? CompoundArgN(old, kRecAnti) : oname;
    if (oanti != CompoundArgN(rec, kRecAnti)) {
        std::printf("ReadChep: particle %s : antiparticle changed %s->%s\n", n, AtomValue(oanti),
                    AtomValue(CompoundArgN(rec, kRecAnti)));
        return false;
    }
    // A full name left out stands for the first name of the old record, on both sides, so leaving
    // it out in one place is not reported as a change. Of the differences from here on, only the
    // spin ends the reading; the rest are reported and the old record stays in force.
    Term of = CompoundArgN(old, kRecFull), nf = CompoundArgN(rec, kRecFull);
    if ((of ? of : oname) != (nf ? nf : oname))
        std::printf("ReadChep: particle %s : full name changed '%s'->'%s'\n", n, AtomValue(of ? of : oname),
                    AtomValue(nf ? nf : oname));
    if (CompoundArgN(old, kRecSpin) != CompoundArgN(rec, kRecSpin)) {
        std::printf("ReadChep: particle %s : spin changed %ld->%s\n", n,
                    static_cast<long>(IntegerValue(CompoundArgN(old, kRecSpin))), spin_field.c_str());
        return false;
    }
    if (CompoundArgN(old, kRecMass) != CompoundArgN(rec, kRecMass))
        std::printf("ReadChep: particle %s : mass changed %s->%s\n", n, or_zero(CompoundArgN(old, kRecMass)),
                    or_zero(CompoundArgN(rec, kRecMass)));
    if (CompoundArgN(old, kRecWidth) != CompoundArgN(rec, kRecWidth))
        std::printf("ReadChep: particle %s : width changed %s->%s\n", n, or_zero(CompoundArgN(old, kRecWidth)),
                    or_zero(CompoundArgN(rec, kRecWidth)));
    if (CompoundArgN(old, kRecFlag) != CompoundArgN(rec, kRecFlag))
        std::printf("ReadChep: particle %s : aux field changed %s->%s\n", n, flag_text(CompoundArgN(old, kRecFlag)),
                    flag_text(CompoundArgN(rec, kRecFlag)));
    if (!EqualTerms(CompoundArgN(old, kRecReprs), CompoundArgN(rec, kRecReprs))) {
        std::printf("ReadChep: particle %s : color changed ", n);
        // A record without colour holds 0 here, and an empty list is written in its place.
        WriteTerm(CompoundArgN(old, kRecReprs) ? CompoundArgN(old, kRecReprs) : NewList());
        std::printf("->");
        WriteTerm(CompoundArgN(rec, kRecReprs) ? CompoundArgN(rec, kRecReprs) : NewList());
        std::printf("\n");
    }
    return true;
}

// The columns of a particle table, in the order of the CompHEP layout.
enum PrtcColumn { kColFull, kColName, kColAnti, kColSpin, kColMass, kColWidth, kColColour, kColAux, kColTex,
                  kColATex, kColNumber, kPrtcColumns };

// Which field holds each column (-1: none) and how many fields a line
// must have.
struct PrtcLayout {
    int at[kPrtcColumns];
    int fields = 0;
};

// The layout from the header's column names. CalcHEP and micrOMEGAs read a
// particle table by these names, and their tables have the PDG column
// "number" after aP; blanks, case and the marks ">" "<" do not count. A
// header without the columns P, aP and 2*spin is read in the CompHEP
// order of ten fields.
PrtcLayout particle_layout(const std::string& header)
{
    static const struct {
        const char* name;
        PrtcColumn col;
    } names[] = {
        {"fullname", kColFull}, {"p", kColName},       {"ap", kColAnti},     {"2*spin", kColSpin},
        {"mass", kColMass},     {"width", kColWidth},  {"color", kColColour}, {"colour", kColColour},
        {"aux", kColAux},       {"latex(a)", kColTex}, {"latex(a+)", kColATex}, {"number", kColNumber},
    };
    PrtcLayout h;
    std::fill(std::begin(h.at), std::end(h.at), -1);
    std::size_t pos = 0;
    bool bar = true;
    for (int k = 0; bar; ++k) {
        std::string f = next_field(header, &pos, &bar), key;
        if (!bar)
            break;
        for (char c : f)
            if (c != ' ' && c != '>' && c != '<')
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& n : names)
            if (key == n.name && h.at[n.col] < 0) {
                h.at[n.col] = k;
                h.fields = std::max(h.fields, k + 1);
            }
    }
    if (h.at[kColName] >= 0 && h.at[kColAnti] >= 0 && h.at[kColSpin] >= 0)
        return h;
    for (int c = 0; c < kPrtcColumns; ++c)
        h.at[c] = c < kColNumber ? c : -1;
    h.fields = 10;
    return h;
}

// A PDG number: an optional minus and digits, within an Integer.
bool pdg_text(const std::string& s, long* n)
{
    std::size_t d = s[0] == '-' ? 1 : 0;
    if (s.size() <= d || s.size() > d + 9 || s.find_first_not_of("0123456789", d) != std::string::npos)
        return false;
    *n = std::strtol(s.c_str(), nullptr, 10);
    return true;
}

long pdg_or_0(Term p)
{
    long n = 0;
    return prtc_pdg(p, &n) ? n : 0;
}

bool read_particles(Reading& r, const Table& t)
{
    const PrtcLayout layout = particle_layout(t.header);
    for (std::size_t k = 0; k < t.lines.size(); ++k) {
        const std::string& line = t.lines[k];
        if (!line.empty() && line[0] == '=')
            continue;
        if (trim_right(line).empty())
            continue;
        if (!all_of(line, printable)) {
            bad_line(t.name, line_no(k), "unreadable character");
            return false;
        }
        std::size_t pos = 0;
        std::vector<std::string> fields;
        bool bar = true;
        for (int i = 0; i < layout.fields; ++i) {
            std::string f = next_field(line, &pos, &bar);
            if (!bar) {
                bad_line(t.name, line_no(k), "the line has fewer than " + std::to_string(layout.fields) + " fields");
                return false;
            }
            std::size_t lead = f.find_first_not_of(' ');
            fields.push_back(lead == std::string::npos ? "" : f.substr(lead));
        }
        std::string f[kPrtcColumns];
        for (int c = 0; c < kPrtcColumns; ++c)
            if (layout.at[c] >= 0)
                f[c] = fields[layout.at[c]];
        if (layout.at[kColColour] < 0)
            f[kColColour] = "1";
        const std::string &full = f[kColFull], &name = f[kColName], &anti = f[kColAnti], &spin = f[kColSpin],
                          &mass = f[kColMass], &width = f[kColWidth], &colour = f[kColColour], &flag = f[kColAux];
        long pdg = 0;
        if (!f[kColNumber].empty() && !pdg_text(f[kColNumber], &pdg)) {
            bad_line(t.name, line_no(k), "bad number '" + f[kColNumber] + "'");
            return false;
        }
        if (!particle_name_ok(name) || !particle_name_ok(anti)) {
            bad_line(t.name, line_no(k), "bad particle name");
            return false;
        }
        if (spin.size() != 1 || spin[0] < '0' || spin[0] > '4') {
            bad_line(t.name, line_no(k), "bad spin '" + spin + "'");
            return false;
        }
        if (colour != "1" && colour != "3" && colour != "8") {
            bad_line(t.name, line_no(k), "bad colour '" + colour + "'");
            return false;
        }
        if (flag != "" && flag != "L" && flag != "R" && flag != "G" && flag != "*") {
            bad_line(t.name, line_no(k), "bad aux field '" + flag + "'");
            return false;
        }
        Term mp = 0, wp = 0;
        for (auto [text, slot] : {std::pair{&mass, &mp}, std::pair{&width, &wp}}) {
            if (text->empty() || (*text)[0] == '0')
                continue;
            Term a = atom(*text);
            if (!param_name_ok(*text) || !known_parameter(r, a)) {
                bad_line(t.name, line_no(k), "'" + *text + "' is not a parameter");
                return false;
            }
            *slot = a;
        }
        Term fl = flag == "L" ? A_LEFT : flag == "G" ? A_GAUGE : flag == "R" ? A_RIGHT : flag.empty() ? 0 : atom(flag);
        Term reprs = 0;
        if (colour == "3")
            reprs = MakeList1(MakeCompound2(A_COLOR, colour_atom(0), colour_atom(1)));
        else if (colour == "8")
            reprs = MakeList1(MakeCompound2(A_COLOR, colour_atom(2), colour_atom(2)));
        Term rec = MakeCompound(OPR_PARTICLE, 8);
        Term pa = atom(name), aa = atom(anti);
        SetCompoundArg(rec, kRecName, pa);
        SetCompoundArg(rec, kRecAnti, aa);
        SetCompoundArg(rec, kRecFull, full.empty() ? 0 : atom(full));
        SetCompoundArg(rec, kRecSpin, NewInteger(spin[0] - '0'));
        SetCompoundArg(rec, kRecMass, mp);
        SetCompoundArg(rec, kRecWidth, wp);
        SetCompoundArg(rec, kRecFlag, fl);
        SetCompoundArg(rec, kRecReprs, reprs);

        Term old = 0;
        if (auto it = r.particle_at.find(pa); it != r.particle_at.end())
            old = r.particles[it->second].rec;
        else if (is_particle(pa, nullptr))
            old = GetAtomProperty(pa, PROP_TYPE);
        else if (GetAtomProperty(pa, PROP_TYPE))
            old = GetAtomProperty(pa, PROP_TYPE);
        if (old) {
            bool go_on = compare_particle(old, rec, spin);
            FreeAtomic(rec);
            if (!go_on)
                return false;
            long had = r.particle_at.count(pa) ? r.particles[r.particle_at[pa]].pdg : pdg_or_0(pa);
            if (layout.at[kColNumber] >= 0 && had != pdg && is_compound(old) && CompoundArgN(old, kRecName) == pa)
                std::printf("ReadChep: particle %s : number changed %ld->%ld\n", name.c_str(), had, pdg);
            continue;
        }
        if (declared_otherwise(pa, -1) || (aa != pa && (declared_otherwise(aa, -1) || r.particle_at.count(aa)))) {
            bad_line(t.name, line_no(k), "'" + (declared_otherwise(pa, -1) ? name : anti) + "' is declared already");
            FreeAtomic(rec);
            return false;
        }
        NewParticle np;
        np.rec = rec;
        np.tex = f[kColTex].empty() ? 0 : atom(f[kColTex]);
        np.atex = f[kColATex].empty() ? 0 : atom(f[kColATex]);
        np.pdg = pdg;
        r.particle_at[pa] = r.particles.size();
        r.particle_at[aa] = r.particles.size();
        r.particles.push_back(np);
    }
    return true;
}

// ---- shapes of the particles a row names -----------------------------------------------------

Shape shape_of_existing(Term p)
{
    Shape s;
    Term indices = 0;
    // A_VEV is turned away even if is_particle accepts it, so a row that names it is refused as
    // having no such particle.
    if (!is_particle(p, &indices) || p == A_VEV)
        return s;
    s.known = true;
    bool first = true;
    for (Term l = indices; l; l = ListTail(l), first = false) {
        Term rep = CompoundArg1(ListFirst(l));
        if (is_compound(rep) && CompoundName(rep) == A_LORENTZ && CompoundArity(rep) == 2 &&
            is_integer(CompoundArg1(rep))) {
            int a = IntegerValue(CompoundArg1(rep)), b = IntegerValue(CompoundArg2(rep));
            // The pair (2,2) is a vector index, (1,0) a spinor and (0,1) a conjugate spinor. A
            // spinor index counts only in the first place; a vector sets m there and M in a later
            // place, which matches the names mK and MK of the table.
            if (a == 2)
                (first ? s.m : s.M) = true;
            else if (first && (a == 1 || b == 1))
                s.fermion = a == 1 ? 1 : -1;
            else if (!s.bad)  // a two-component spinor, or a spinor index after the first
                s.bad = rep;
        } else if (!(is_compound(rep) && CompoundName(rep) == A_COLOR)) {
            // Colour indices pass through without a note, as the colour code is read separately
            // below. Only the first index that does not fit is kept, for the message.
            if (!s.bad)
                s.bad = rep;
        }
    }
    Term c = GetAtomProperty(p, A_COLOR);
    if (is_compound(c) && CompoundName(c) == OPR_DIV)
        s.colour = IntegerValue(CompoundArg1(c));
    return s;
}

int triplet_code(bool anti)
{
    Term i = MakeCompound2(A_I, anti ? MakeCompound2(A_COLOR, colour_atom(1), colour_atom(0))
                                     : MakeCompound2(A_COLOR, colour_atom(0), colour_atom(1)), 0);
    int c = color_repres(i);
    FreeAtomic(i);
    return c;
}

// What registering a staged record will make of the atom p: the particle,
// its antiparticle, or one of their derived fields.
Shape shape_of_staged(const Reading& r, Term p)
{
    Shape s;
    std::string text = AtomValue(p);
    Term base = p;
    std::string suffix;
    // A name that is staged in full is never split, since a particle name may itself hold a ".".
    // Otherwise "W+.t" is cut into the base "W+" and the suffix ".t"; the length test keeps the
    // base from being empty.
    if (!r.particle_at.count(p) && text.size() > 2 && text[text.size() - 2] == '.') {
        base = atom(text.substr(0, text.size() - 2));
        suffix = text.substr(text.size() - 2);
    }
    auto it = r.particle_at.find(base);
    if (it == r.particle_at.end())
        return s;
    Term rec = r.particles[it->second].rec;
    // A self-conjugate particle has its only name in first place and so never counts as an
    // antiparticle.
    bool anti = base != CompoundArgN(rec, kRecName);
    int spin = IntegerValue(CompoundArgN(rec, kRecSpin));
    bool gauge = CompoundArgN(rec, kRecFlag) == A_GAUGE;
    Term reprs = CompoundArgN(rec, kRecReprs);
    int colour = 0;
    if (reprs) {
        Term c = ListFirst(reprs);
        colour = CompoundArg1(c) == CompoundArg2(c) ? 3 : triplet_code(anti);
    }
    s.colour = colour;
    int fermion = spin == 1 || spin == 3 ? (anti ? -1 : 1) : 0;
    // A vector has one index, mK. Spin three-halves has its spinor index first, so its vector
    // index comes later and is MK. Spin 2 has both.
    bool m = spin == 2 || spin == 4, M = spin == 3 || spin == 4;
    if (suffix.empty()) {
        s.known = true;
        s.fermion = fermion;
        s.m = m;
        s.M = M;
    } else if (suffix == ".c" && fermion) {
        // The conjugate-spinor field of a fermion turns its spinor direction round and keeps a
        // later vector index.
        s.known = true;
        s.fermion = -fermion;
        s.M = M;
    } else if ((suffix == ".c" || suffix == ".C") && gauge && spin == 2) {
        // The ".c" and ".C" fields of a gauge vector exist without a vector index: m and M stay
        // false, so the Lorentz part may not use mK for such a leg.
        s.known = true;
    } else if (suffix == ".t" && spin == 2) {
        s.known = true;
        // This field carries two vector indices, so a row that names it must contract both mK and
        // MK.
        s.m = s.M = true;
    } else if (suffix == ".f" && gauge && spin == 2 && CompoundArgN(rec, kRecMass)) {
        // The ".f" field needs a gauge vector with a mass parameter and has no vector index.
        // Without the mass it is unknown and the row is refused.
        s.known = true;
    }
    return s;
}

Shape shape_of(const Reading& r, Term p)
{
    // A registered particle is described by the model. The staged records are asked only when the
    // model does not know the atom.
    Shape s = shape_of_existing(p);
    return s.known ? s : shape_of_staged(r, p);
}

// ---- the factor ------------------------------------------------------------------------------

struct Coef {
    long long n = 1, d = 1;
    std::vector<Term> nums, dens;
};

// a * b for factors below the Integer limit; false when the product is not.
bool mult_checked(long long a, long long b, long long* r)
{
    // The ranges are tested before multiplying, so that the product itself can not overflow. a and
    // b are copies, which lets coef_mult give one of its factors as the target.
    if (a >= kIntLimit || a <= -kIntLimit || b >= kIntLimit || b <= -kIntLimit)
        return false;
    *r = a * b;
    return *r < kIntLimit && *r > -kIntLimit;
}

bool coef_mult(Coef* x, const Coef& y)
{
    if (!mult_checked(x->n, y.n, &x->n) || !mult_checked(x->d, y.d, &x->d))
        return false;
    // Reducing after each step keeps long factors under the limit: 2/3 times 3/4 gives 6/12 and is
    // stored as 1/2. The atoms are only joined to the lists, so one that stands both above and
    // below is not cancelled.
    long long g = gcf(static_cast<int>(x->n), static_cast<int>(x->d));
    x->n /= g;
    x->d /= g;
    x->nums.insert(x->nums.end(), y.nums.begin(), y.nums.end());
    x->dens.insert(x->dens.end(), y.dens.begin(), y.dens.end());
    return true;
}

// The factor column as one monomial; false after its message.
bool c_2_l1(Term t, Coef* c)
{
    if (is_integer(t)) {
        // The value is set and not multiplied in, so the callers must pass a fresh Coef. That is
        // why the right operand and the base of a power get one of their own.
        c->n = IntegerValue(t);
        return true;
    }
    if (is_atom(t)) {
        // Any atom is accepted here, A_I included. read_row takes out the i's afterwards and then
        // checks that the others are parameters.
        c->nums.push_back(t);
        return true;
    }
    if (!is_compound(t)) {
        term_message("ReadChep: c2l: bad expression '", t, "'.\n");
        return false;
    }
    Term f = CompoundName(t);
    int n = CompoundArity(t);
    if (f == OPR_PLUS && n == 1)
        return c_2_l1(CompoundArg1(t), c);
    if (f == OPR_MINUS && n == 1) {
        if (!c_2_l1(CompoundArg1(t), c))
            return false;
        c->n = -c->n;
        return true;
    }
    if ((f == OPR_MLT || f == OPR_DIV) && n == 2) {
        // The left operand goes straight into c and the right one into b. For a division b is
        // turned over: in x/(2*y) it changes from 2 with y above to 1/2 with y below. A zero
        // divisor has to be refused first, as it would become a denominator.
        Coef b;
        if (!c_2_l1(CompoundArg1(t), c) || !c_2_l1(CompoundArg2(t), &b))
            return false;
        if (f == OPR_DIV) {
            if (b.n == 0) {
                term_message("ReadChep: c2l: bad expression '", t, "'.\n");
                return false;
            }
            std::swap(b.n, b.d);
            std::swap(b.nums, b.dens);
        }
        if (!coef_mult(c, b)) {
            term_message("ReadChep: c2l: bad expression '", t, "'.\n");
            return false;
        }
        return true;
    }
    if (f == OPR_POW && n == 2) {
        // Only whole powers from 1 to kMaxPower pass, and the base is multiplied in that many
        // times: EE**3 puts EE into nums three times.
        Term e = CompoundArg2(t);
        if (!is_integer(e) || IntegerValue(e) < 1 || IntegerValue(e) > kMaxPower) {
            term_message("ReadChep: c2l: illegal power '", e, "'.\n");
            return false;
        }
        Coef x;
        if (!c_2_l1(CompoundArg1(t), &x))
            return false;
        for (int k = 0; k < IntegerValue(e); ++k)
            if (!coef_mult(c, x)) {
                term_message("ReadChep: c2l: bad expression '", t, "'.\n");
                return false;
            }
        return true;
    }
    // A sum of two parts ends here, because the factor column must be a single monomial.
    term_message("ReadChep: e2l: can not parse expr '", t, "'.\n");
    return false;
}

// ---- the Lorentz part ------------------------------------------------------------------------

using Products = std::vector<Product>;

bool mult_products(const Products& x, const Products& y, Products* out)
{
    // out is cleared before x and y are read, so it must be neither of them. The power loop in
    // e_2_l therefore multiplies into a separate list.
    out->clear();
    if (x.size() * y.size() > kMaxProducts)
        return false;
    for (const Product& a : x)
        for (const Product& b : y) {
            Product p;
            if (!mult_checked(a.c, b.c, &p.c))
                return false;
            // The objects of the left factor come first, which keeps the order of the Dirac
            // matrices as written.
            p.f = a.f;
            p.f.insert(p.f.end(), b.f.begin(), b.f.end());
            out->push_back(p);
        }
    return true;
}

// The Lorentz part as a list of products c * F; empty after its message
// (a sum's part that cannot be read empties it all).
Products e_2_l(Term t, bool* ok)
{
    Products r;
    if (!*ok)
        return r;
    auto fail = [&](const char* before, Term x) {
        term_message(before, x, "'.\n");
        *ok = false;
        return Products{};
    };
    if (is_integer(t))
        return {Product{IntegerValue(t), {}}};
    if (is_atom(t)) {
        if (std::strcmp(AtomValue(t), "G5") == 0)
            return {Product{1, {Obj{ObjKind::Gamma5}}}};
        return {Product{1, {Obj{ObjKind::Param, t}}}};
    }
    if (!is_compound(t))
        return fail("ReadChep: e2l: bad expression '", t);
    Term f = CompoundName(t);
    int n = CompoundArity(t);
    if (opSetGpm && n == 2 && (f == OPR_PLUS || f == OPR_MINUS) && is_integer(CompoundArg1(t)) &&
        IntegerValue(CompoundArg1(t)) == 1 && is_atom(CompoundArg2(t)) &&
        std::strcmp(AtomValue(CompoundArg2(t)), "G5") == 0)
        return {Product{2, {Obj{f == OPR_PLUS ? ObjKind::GammaP : ObjKind::GammaM}}}};
    if (std::strcmp(AtomValue(f), "G") == 0 && n == 1) {
        if (!is_atom(CompoundArg1(t)))
            return fail("ReadChep: e2l: can not parse expr '", t);
        return {Product{1, {Obj{ObjKind::Gamma, CompoundArg1(t)}}}};
    }
    if (f == OPR_PLUS && n == 1)
        return e_2_l(CompoundArg1(t), ok);
    if ((f == OPR_PLUS || f == OPR_MINUS) && n <= 2) {
        Products a = e_2_l(CompoundArg1(t), ok);
        Products b = n == 2 ? e_2_l(CompoundArg2(t), ok) : Products{};
        if (!*ok)
            return {};
        if (f == OPR_MINUS) {
            Products& neg = n == 2 ? b : a;
            for (Product& p : neg)
                p.c = -p.c;
        }
        if (a.size() + b.size() > kMaxProducts)
            return fail("ReadChep: e2l: can not parse expr '", t);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    if (f == OPR_MLT && n == 2) {
        Products a = e_2_l(CompoundArg1(t), ok), b = e_2_l(CompoundArg2(t), ok);
        if (!*ok)
            return {};
        if (!mult_products(a, b, &r))
            return fail("ReadChep: e2l: can not parse expr '", t);
        return r;
    }
    if (f == OPR_POW && n == 2) {
        Term e = CompoundArg2(t);
        if (!is_integer(e) || IntegerValue(e) < 1 || IntegerValue(e) > kMaxPower)
            return fail("ReadChep: e2l: illegal power '", e);
        Products x = e_2_l(CompoundArg1(t), ok);
        if (!*ok)
            return {};
        r = x;
        for (int k = 1; k < IntegerValue(e); ++k) {
            Products next;
            if (!mult_products(r, x, &next))
                return fail("ReadChep: e2l: can not parse expr '", t);
            r = next;
        }
        return r;
    }
    if (f == OPR_CARET && n == 2) {
        Products a = e_2_l(CompoundArg1(t), ok), b = e_2_l(CompoundArg2(t), ok);
        if (!*ok)
            return {};
        auto one_atom = [](const Product& p) { return p.f.size() == 1 && p.f[0].kind == ObjKind::Param; };
        for (const Product& x : a)
            if (!one_atom(x)) {
                InternalError("Internal error (rche2l2)\n");
                *ok = false;
                return {};
            }
        for (const Product& y : b)
            if (!one_atom(y)) {
                InternalError("Internal error (rche2l2a)\n");
                *ok = false;
                return {};
            }
        if (a.size() * b.size() > kMaxProducts)
            return fail("ReadChep: e2l: can not parse expr '", t);
        for (const Product& x : a)
            for (const Product& y : b) {
                Product p;
                if (!mult_checked(x.c, y.c, &p.c))
                    return fail("ReadChep: e2l: can not parse expr '", t);
                p.f.push_back(Obj{ObjKind::Dot, x.f[0].a, y.f[0].a});
                r.push_back(p);
            }
        return r;
    }
    return fail("ReadChep: e2l: can not parse expr '", t);
}

// mK, MK or pK with K a leg of the row.
bool vec_arg(Term a, int legs, VecArg* v)
{
    const char* s = AtomValue(a);
    if ((s[0] != 'm' && s[0] != 'M' && s[0] != 'p') || !std::isdigit(static_cast<unsigned char>(s[1])))
        return false;
    char* end = nullptr;
    long k = std::strtol(s + 1, &end, 10);
    // *end must be the end of the text, so "m1x" is refused, and K must be a leg of this row: p3
    // is no vector of a vertex with two particles. *v is filled only when the name fits.
    if (*end || k < 1 || k > legs)
        return false;
    v->momentum = s[0] == 'p';
    v->leg = static_cast<int>(k);
    v->index = a;
    return true;
}

// ---- the vertex table ------------------------------------------------------------------------

// Particle columns of the table, from its header "P1   |P2   |...".
int particle_columns(const std::string& header)
{
    int n = 0;
    std::size_t pos = 0;
    for (;;) {
        bool bar = false;
        // Counts while the fields read P1, P2 and so on in order and are closed by a bar. A header
        // "P1|P2|P3|P4|Factor|" gives 4, since the fifth field does not match "P5".
        std::string f = next_field(header, &pos, &bar);
        if (!bar || f != "P" + std::to_string(n + 1))
            return n;
        ++n;
    }
}

// The standard colour objects, as the shipped models declare them. A
// table names no colour group, so a model read back into a file that
// declares none gets these, declared only when a row needs the generator
// or the structure constant and only those the model lacks.
const char* const kColourDecls =
    "group color:SU(3), repres color:(c3/c3b, c8) and special lambda:(color c3, color c3b, color c8), "
    "f_SU3:(color c8, color c8, color c8)";

// The group color's representation pair a/b is declared.
bool has_repres(Term group_rec, const char* a, const char* b)
{
    for (Term l = CompoundArgN(group_rec, 5); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (is_compound(e) && CompoundArity(e) == 2 && CompoundArg1(e) == atom(a) && CompoundArg2(e) == atom(b))
            return true;
    }
    return false;
}

// A name the reading may declare: nothing yet, in the model or among what
// this reading declares.
bool free_name(const Reading& r, const char* name)
{
    Term a = atom(name);
    return !declared_otherwise(a, -1) && !is_parameter(a) && !r.param_at.count(a) && !r.particle_at.count(a);
}

// Adds to the plan the standard colour objects a row needs; false, with
// the reason in refused, when the model's own declarations stand in the
// way.
bool plan_colour(Reading& r, bool need_f, bool need_lambda)
{
    ColourPlan& c = r.colour;
    Term rec = GetAtomProperty(A_COLOR, OPR_GROUP);
    bool have3 = rec && has_repres(rec, "c3", "c3b"), have8 = rec && has_repres(rec, "c8", "c8");
    std::string why;
    if (have3 != have8)
        why = "the group color lacks a representation c3/c3b or c8";
    for (const char* n : {"c3", "c3b", "c8"})
        if (!have3 && !have8 && !free_name(r, n))
            why = std::string("the name '") + n + "' is taken";
    if (need_lambda && !free_name(r, "lambda"))
        why = "the name 'lambda' is taken";
    if (need_f && !free_name(r, "f_SU3"))
        why = "the name 'f_SU3' is taken";
    if (!why.empty()) {
        c.refused = why + "; declare " + kColourDecls + " before ReadChep";
        return false;
    }
    c.group = !rec;
    c.repres = !have3;
    c.f = c.f || need_f;
    c.lambda = c.lambda || need_lambda;
    return true;
}

long long factorial(int n) { return n <= 1 ? 1 : n * factorial(n - 1); }

bool read_row(Reading& r, const Table& t, std::size_t k, int columns)
{
    std::string line = t.lines[k];
    int no = line_no(k);
    rpl_caret(&line);
    std::size_t pos = 0;
    Row row;
    row.line = no;
    bool bar = false, blank = false;
    for (int i = 0; i < columns; ++i) {
        std::string f = next_field(line, &pos, &bar);
        if (!bar) {
            bad_line(t.name, no, "the line ends before its factor");
            return false;
        }
        if (f.empty() || f[0] == ' ') {
            blank = true;
            continue;
        }
        if (blank || !particle_name_ok(f)) {
            bad_line(t.name, no, "bad particle field '" + (all_of(f, printable) ? f : std::string("?")) + "'");
            return false;
        }
        row.legs.push_back(atom(f));
    }
    if (row.legs.size() < 2) {
        bad_line(t.name, no, "fewer than two particles");
        return false;
    }
    std::vector<Shape> shapes;
    for (Term p : row.legs) {
        Shape s = shape_of(r, p);
        if (!s.known) {
            bad_line(t.name, no, std::string("'") + AtomValue(p) + "' is not a particle");
            return false;
        }
        if (s.bad) {
            ++fault_cnt;
            term_message("internal error (rdvrt01) ", s.bad, "\n");
            return false;
        }
        shapes.push_back(s);
    }

    std::string ftext = next_field(line, &pos, &bar);
    std::string ltext = bar ? trim_right(line.substr(pos)) : "";
    if (!bar || ftext.empty() || ltext.empty()) {
        bad_line(t.name, no, "the line has no factor or no Lorentz part");
        return false;
    }
    if (!all_of(ftext, expr_char) || !all_of(ltext, expr_char)) {
        bad_line(t.name, no, "unreadable character");
        return false;
    }
    for (char& c : ltext)
        if (c == '.')
            c = '^';
    Term factor = parse_text(ftext);
    Term lorentz = factor ? parse_text(ltext) : 0;
    if (!factor || !lorentz) {
        FreeAtomic(factor);
        bad_line(t.name, no, "the factor or the Lorentz part can not be read");
        return false;
    }

    Coef c;
    bool ok = c_2_l1(factor, &c);
    bool lok = ok;
    Products products = ok ? e_2_l(lorentz, &lok) : Products{};
    FreeAtomic(factor);
    FreeAtomic(lorentz);
    if (!ok || !lok)
        return false;
    if (c.d < 0) {
        c.n = -c.n;
        c.d = -c.d;
    }
    // An i in a term of the Lorentz part is that term's factor i (i*i = -1).
    for (Product& p : products) {
        int n = 0;
        for (std::size_t j = 0; j < p.f.size();)
            if (p.f[j].kind == ObjKind::Param && p.f[j].a == A_I) {
                ++n;
                p.f.erase(p.f.begin() + static_cast<long>(j));
            } else {
                ++j;
            }
        if (n % 4 >= 2)
            p.c = -p.c;
        p.i = n % 2 != 0;
    }

    // i's among the factors: i*i = -1, 1/i = -i; a negative Den stands
    // for the remaining i.
    int is = 0;
    for (auto* l : {&c.nums, &c.dens})
        for (std::size_t j = 0; j < l->size();)
            if ((*l)[j] == A_I) {
                is += l == &c.nums ? 1 : 3;
                l->erase(l->begin() + static_cast<long>(j));
            } else {
                ++j;
            }
    is %= 4;
    if (is >= 2)
        c.n = -c.n;
    for (auto* l : {&c.nums, &c.dens})
        for (Term a : *l)
            if (!known_parameter(r, a)) {
                bad_line(t.name, no, std::string("'") + AtomValue(a) + "' is not a parameter");
                return false;
            }

    long long s = 1;
    std::map<Term, int> same;
    for (Term p : row.legs)
        ++same[p];
    for (auto [p, n] : same)
        s *= factorial(n);
    long long d = 0;
    if (!mult_checked(c.d, s, &d) || c.n >= kIntLimit || c.n <= -kIntLimit) {
        bad_line(t.name, no, "number out of range");
        return false;
    }
    long long g = gcf(static_cast<int>(c.n), static_cast<int>(d));
    row.num = c.n / g;
    row.den = d / g;
    if (is % 2)
        row.den = -row.den;
    if (subtr_lagr)
        row.num = -row.num;
    row.nums = c.nums;
    row.dens = c.dens;

    // Every symbol of the Lorentz part must be in its place, and every
    // vector index of the fields contracted once in each term.
    int legs = static_cast<int>(row.legs.size());
    std::map<Term, int> required;
    for (int k = 0; k < legs; ++k) {
        if (shapes[k].m)
            required[atom("m" + std::to_string(k + 1))] = 0;
        if (shapes[k].M)
            required[atom("M" + std::to_string(k + 1))] = 0;
    }
    for (Product& p : products) {
        for (auto& [idx, uses] : required)
            uses = 0;
        if (p.c >= kIntLimit || p.c <= -kIntLimit || row.num * p.c >= kIntLimit || row.num * p.c <= -kIntLimit) {
            bad_line(t.name, no, "number out of range");
            return false;
        }
        for (Obj& o : p.f) {
            if (o.kind == ObjKind::Param && !known_parameter(r, o.a)) {
                bad_line(t.name, no, std::string("'") + AtomValue(o.a) + "' is not a parameter");
                return false;
            }
            for (Term a : {o.kind == ObjKind::Gamma || o.kind == ObjKind::Dot ? o.a : 0,
                           o.kind == ObjKind::Dot ? o.b : 0}) {
                VecArg v;
                if (!a)
                    continue;
                const char* name = AtomValue(a);
                bool good = vec_arg(a, legs, &v) && (v.momentum || required.count(a));
                if (!good) {
                    bad_line(t.name, no, std::string("'") + name + "' is no vector of this vertex");
                    return false;
                }
                if (!v.momentum)
                    ++required[a];
            }
        }
        for (auto& [idx, uses] : required)
            if (uses != 1) {
                bad_line(t.name, no, std::string("'") + AtomValue(idx) + "' is not contracted exactly once");
                return false;
            }
    }

    int fermions = 0, codes[4] = {0, 0, 0, 0};
    for (const Shape& sh : shapes) {
        fermions += sh.fermion != 0;
        ++codes[sh.colour];
    }
    if (fermions != 0 && fermions != 2) {
        bad_line(t.name, no, "a vertex of " + std::to_string(fermions) + " fermions");
        return false;
    }
    bool spinor_objects = false;
    for (const Product& p : products)
        for (const Obj& o : p.f)
            spinor_objects = spinor_objects || (o.kind != ObjKind::Dot && o.kind != ObjKind::Param);
    if (!fermions && spinor_objects) {
        bad_line(t.name, no, "Dirac matrices without fermions");
        return false;
    }
    int tr = codes[1], at = codes[2], oc = codes[3];
    bool legal = (tr == 0 && at == 0 && (oc == 0 || oc == 2 || oc == 3)) || (tr == 1 && at == 1 && oc <= 1);
    if (!legal) {
        InternalError("internal error (rdvrt02)\n");
        Term fields = 0;
        for (Term p : row.legs)
            fields = AppendLast(fields, p);
        WriteTerm(fields);
        RemoveList(fields);
        std::printf("\n");
        for (int i = 0; i < 4; ++i)
            std::printf("%d ", i < legs ? shapes[i].colour : 0);
        std::printf("\n");
        return false;
    }
    bool need_f = oc == 3 && !ColorF, need_lambda = tr == 1 && oc == 1 && !ColorLambda;
    if (need_f || need_lambda) {
        if (!plan_colour(r, need_f, need_lambda)) {
            bad_line(t.name, no,
                     std::string(need_f ? "no colour structure constant is declared"
                                        : "no colour generator is declared") +
                         "; " + r.colour.refused);
            return false;
        }
    }
    row.products = std::move(products);
    r.rows.push_back(std::move(row));
    return true;
}

bool read_vertices(Reading& r, const Table& t)
{
    int columns = particle_columns(t.header);
    if (columns < 2) {
        bad_line(t.name, 3, "no particle columns in the header");
        return false;
    }
    for (std::size_t k = 0; k < t.lines.size(); ++k) {
        const std::string& line = t.lines[k];
        if ((!line.empty() && line[0] == '=') || trim_right(line).empty())
            continue;
        if (!read_row(r, t, k, columns))
            return false;
    }
    return true;
}

// ---- the second pass: translation of a checked row ----------------------------------------

Term lorentz_rep(int a, int b)
{
    return MakeCompound2(A_LORENTZ, NewInteger(a), NewInteger(b));
}

Term index_el(Term rep, Term label) { return MakeCompound2(A_I, rep, label); }

Term special(Term indices, Term name) { return MakeCompound2(OPR_SPECIAL, indices, name); }

// crep points into indices and is copied for each use in the colour factor, so indices must live
// until that factor has been built.
struct Leg {
    Term particle;
    Term indices = 0;  // labelled copy
    int colour = 0;
    Term crep = 0, clabel = 0;  // the colour index's representation and label
};

Term param_factor(Term a) { return MakeCompound2(OPR_PARAMETER, 0, a); }

// One checked row into the Lagrangian table.
void add_row(const Row& row)
{
    int n = static_cast<int>(row.legs.size());
    std::vector<Leg> legs(n);
    // The vector index names mK, MK of the table stand for one Label each.
    std::map<Term, Term> index_label;
    auto label_of = [&index_label](Term a) {
        auto it = index_label.find(a);
        return it != index_label.end() ? it->second : index_label[a] = NewLabel();
    };
    Term start = 0, end = 0;
    int fermion_legs = 0;
    for (int k = 0; k < n; ++k) {
        Leg& leg = legs[k];
        Term p = row.legs[k];
        leg.particle = p;
        Term c = GetAtomProperty(p, A_COLOR);
        leg.colour = is_compound(c) ? IntegerValue(CompoundArg1(c)) : 0;
        Term indices = 0;
        is_particle(p, &indices);
        // A chain starting on a spinor (ending on a conjugate spinor) reads
        // its field as the conjugate-spinor field P.c.
        if (indices) {
            Term r1 = CompoundArg1(ListFirst(indices));
            if (CompoundName(r1) == A_LORENTZ && IntegerValue(CompoundArg1(r1)) != 2) {
                int a = IntegerValue(CompoundArg1(r1));
                ++fermion_legs;
                if ((fermion_legs == 1 && a == 1) || (fermion_legs == 2 && a == 0)) {
                    Term pc = atom(std::string(AtomValue(p)) + ".c");
                    Term ci = 0;
                    if (is_particle(pc, &ci)) {
                        leg.particle = pc;
                        indices = ci;
                    }
                }
            }
        }
        leg.indices = CopyTerm(indices);
        bool first = true;
        for (Term l = leg.indices; l; l = ListTail(l), first = false) {
            Term e = ListFirst(l);
            Term rep = CompoundArg1(e);
            Term label;
            if (CompoundName(rep) == A_LORENTZ && IntegerValue(CompoundArg1(rep)) == 2) {
                label = label_of(atom((first ? "m" : "M") + std::to_string(k + 1)));
            } else if (CompoundName(rep) == A_LORENTZ) {
                label = NewLabel();
                (start ? end : start) = label;
            } else {
                label = NewLabel();
                leg.crep = rep;
                leg.clabel = label;
            }
            SetCompoundArg(e, 2, label);
        }
    }

    // The colour factor contracts each leg with its partner.
    std::vector<int> oct, tri, ant;
    for (int k = 0; k < n; ++k) {
        if (legs[k].colour == 3)
            oct.push_back(k);
        else if (legs[k].colour == 1)
            tri.push_back(k);
        else if (legs[k].colour == 2)
            ant.push_back(k);
    }
    Term colour = 0;
    auto el = [&](int rep_of, int label_of) {
        return index_el(CopyTerm(legs[rep_of].crep), legs[label_of].clabel);
    };
    if (oct.size() == 2 && tri.empty() && ant.empty())
        colour = special(MakeList2(el(oct[0], oct[1]), el(oct[1], oct[0])), A_DELTA);
    else if (oct.size() == 3 && tri.empty() && ant.empty())
        colour = special(MakeList3(el(oct[0], oct[0]), el(oct[1], oct[1]), el(oct[2], oct[2])), ColorF);
    else if (tri.size() == 1 && ant.size() == 1 && oct.empty())
        colour = special(MakeList2(el(tri[0], ant[0]), el(ant[0], tri[0])), A_DELTA);
    else if (tri.size() == 1 && ant.size() == 1 && oct.size() == 1)
        colour = special(MakeList3(el(tri[0], ant[0]), el(ant[0], tri[0]), el(oct[0], oct[0])), ColorLambda);

    Alg1List monomials;
    for (const Product& p : row.products) {
        Alg1List factors;
        for (Term a : row.nums)
            factors.add(param_factor(a));
        std::vector<std::vector<Term>> moments(n);
        auto vector_label = [&](Term a) -> Term {
            VecArg v;
            vec_arg(a, n, &v);
            if (!v.momentum)
                return label_of(a);
            Term l = NewLabel();
            moments[v.leg - 1].push_back(l);
            return l;
        };
        int spinor_objects = 0;
        for (const Obj& o : p.f)
            spinor_objects += o.kind != ObjKind::Dot && o.kind != ObjKind::Param;
        Term lin = start;
        int seen = 0;
        for (const Obj& o : p.f) {
            if (o.kind == ObjKind::Param) {
                factors.add(param_factor(o.a));
                continue;
            }
            if (o.kind == ObjKind::Dot) {
                factors.add(special(MakeList2(index_el(lorentz_rep(2, 2), vector_label(o.a)),
                                              index_el(lorentz_rep(2, 2), vector_label(o.b))),
                                    A_DELTA));
                continue;
            }
            Term lout = ++seen == spinor_objects ? end : NewLabel();
            Term il = MakeList2(index_el(lorentz_rep(1, 0), lin), index_el(lorentz_rep(0, 1), lout));
            Term name = o.kind == ObjKind::Gamma5 ? A_GAMMA5 : o.kind == ObjKind::GammaP ? A_GAMMAP
                        : o.kind == ObjKind::GammaM ? A_GAMMAM : A_GAMMA;
            if (o.kind == ObjKind::Gamma)
                il = AppendLast(il, index_el(lorentz_rep(2, 2), vector_label(o.a)));
            factors.add(special(il, name));
            lin = lout;
        }
        if (start && !spinor_objects)
            factors.add(special(MakeList2(index_el(lorentz_rep(1, 0), start), index_el(lorentz_rep(0, 1), end)),
                                A_DELTA));
        if (colour)
            factors.add(CopyTerm(colour));
        for (int k = 0; k < n; ++k) {
            for (Term l : moments[k])
                factors.add(special(MakeList1(index_el(lorentz_rep(2, 2), l)), A_MOMENT));
            factors.add(MakeCompound2(OPR_FIELD, CopyTerm(legs[k].indices), legs[k].particle));
        }
        Alg1List dens;
        for (Term a : row.dens)
            dens.add(param_factor(a));
        long long num = row.num * p.c, den = row.den;
        if (p.i) {
            // A negative Den is the row's own i: i*i = -1.
            if (den < 0)
                num = -num;
            den = -den;
        }
        monomials.add(alg1_mterm(num, den, factors.head, dens.head));
    }
    FreeAtomic(colour);
    for (Leg& leg : legs)
        FreeAtomic(leg.indices);

    // The conversion gives its vertices in reverse order; reversed here,
    // they reach the table in the order of the row, as the row's own
    // monomials once did.
    Term reversed = 0;
    for (Term l = monomials.head; l; l = ListTail(l))
        reversed = AppendFirst(reversed, ListFirst(l));
    RemoveList(monomials.head);
    // The deltas go as in an expansion, whose error exit ends here: the
    // row is then dropped (the checks of the first pass leave no such
    // case that they know of).
    Term a1 = MakeCompound2(A_ALG1, reversed, 0);
    ++alg1_recurse_level;
    try {
        a1 = alg1_fix_delta(a1);
    } catch (const Alg1Exit&) {
        a1 = 0;
    }
    --alg1_recurse_level;
    if (!a1)
        return;
    Term vertices = Alg1to2(a1);
    lagr_hash_create();
    alg2_hash_add(lagr_hash, lagr_hash_size, vertices);
}

// Runs one statement written as text, as a model file would.
void run_statement(const std::string& text)
{
    Term t = ReadTermM(text.c_str());
    if (t != 0 && t != 1)
        ProcessTerm(t);
}

// The colour objects the plan asks for, quietly: the tables they let be
// read are the message.
void declare_colour(const ColourPlan& c)
{
    if (!c.f && !c.lambda)
        return;
    if (c.group)
        run_statement("group color:SU(3).");
    if (c.repres)
        run_statement("repres color:(c3/c3b, c8).");
    if (c.lambda && !ColorLambda)
        run_statement("special lambda:(color c3, color c3b, color c8).");
    if (c.f && !ColorF)
        run_statement("special f_SU3:(color c8, color c8, color c8).");
}

// Declares, registers and adds what the first pass collected.
void commit(Reading& r)
{
    declare_colour(r.colour);
    for (NewParam& p : r.params) {
        Term stmt = MakeCompound1(OPR_PARAMETER, MakeCompound2(OPR_EQSIGN, p.name, p.value));
        p.value = 0;
        ProcessParameter(stmt, 0);
    }
    for (NewParticle& p : r.particles) {
        Term name = CompoundArgN(p.rec, kRecName), anti = CompoundArgN(p.rec, kRecAnti);
        AddIMParticle(p.rec);
        p.rec = 0;
        if (p.tex)
            SetAtomProperty(name, A_TEXNAME, p.tex);
        if (p.atex && anti != name)
            SetAtomProperty(anti, A_TEXNAME, p.atex);
        // The number becomes the pdg property, as prtcproperty pdg:(P=N) sets it.
        if (p.pdg)
            ProcPrtcProperty(MakeCompound1(atom("prtcproperty"),
                                           MakeCompound2(OPR_COLON, atom("pdg"),
                                                         MakeCompound2(OPR_EQSIGN, name, NewInteger(p.pdg)))),
                             0);
    }
    if (r.rows.empty())
        return;
    lagr_reduced = 0;
    for (const Row& row : r.rows)
        add_row(row);
}

}  // namespace

// ---- small helpers ---------------------------------------------------------------------------

Term read_atom(const std::string& line, std::size_t* pos)
{
    bool bar = false;
    std::string f = next_field(line, pos, &bar);
    // A blank field gives 0. Leading blanks before a name stay in the atom, because next_field
    // trims on the right only.
    return f.empty() ? 0 : atom(f);
}

// "x^2" becomes "x**2". The text may grow past the line limit of the table, which was applied to
// the line as it stood in the file.
void rpl_caret(std::string* line)
{
    std::string out;
    out.reserve(line->size());
    for (char c : *line) {
        if (c == '^')
            out += "**";
        else
            out += c;
    }
    *line = out;
}

int EqualTermsF(Term a, Term b)
{
    // Two floats are compared by value. An integer against a float, such as 1 and 1.0, is left to
    // EqualTerms, as are expressions.
    if (is_float(a) && is_float(b))
        return FloatValue(a) == FloatValue(b);
    return EqualTerms(a, b);
}

Term ProcReadChep(Term t, int ind)
{
    (void)ind;
    readchep_applied = 0;
    Term name = is_compound(t) ? CompoundName(t) : t;
    // Both statements lead here, and the name alone decides whether the rows are added or
    // subtracted. It is read before t is freed.
    bool minus = is_atom(name) && std::strcmp(AtomValue(name), "ReadChepM") == 0;
    if (!is_compound(t) || CompoundArity(t) > 2) {
        ErrorInfo(1102);
        std::printf("ReadChep: need model number.\n");
        FreeAtomic(t);
        return 0;
    }
    if (!is_integer(CompoundArg1(t))) {
        ErrorInfo(1103);
        std::printf("ReadChep: incorrect model number.\n");
        FreeAtomic(t);
        return 0;
    }
    if (CompoundArity(t) == 2 && !is_atom(CompoundArg2(t))) {
        ErrorInfo(1104);
        std::printf("ReadChep: incorrect directory name.\n");
        FreeAtomic(t);
        return 0;
    }
    Reading r;
    // Model number and directory are copied into r before the statement is freed; each error exit
    // above frees it as well.
    r.model = IntegerValue(CompoundArg1(t));
    r.dir = CompoundArity(t) == 2 ? AtomValue(CompoundArg2(t)) : "";
    FreeAtomic(t);
    subtr_lagr = minus ? 1 : 0;
    // "+x" may begin a factor of a table; it stays an operator for the run.
    SetOperator(OPR_PLUS, OP_FX, 499);

    RegisterLine("ReadChep: reading the tables.");
    Table vars, func, prtcls, lgrng;
    // The "&&" chain ends the reading at the first faulty table, so a later checker can rely on
    // the staged results of the earlier ones being complete.
    bool ok = load_table(r.dir, "vars", r.model, kParamLine, &vars) && read_params(r, vars, false);
    // After the internal error in the vars table ok is still true. Only the func table is passed
    // over then, and the particles and vertices are read with the parameters at hand.
    if (ok && !r.params_stopped)
        ok = load_table(r.dir, "func", r.model, kParamLine, &func) && read_params(r, func, true);
    ok = ok && load_table(r.dir, "prtcls", r.model, kParticleLine, &prtcls) && read_particles(r, prtcls);
    ok = ok && load_table(r.dir, "lgrng", r.model, kVertexLine, &lgrng) && read_vertices(r, lgrng);
    UnregisterLine();
    if (!ok) {
        std::printf("ReadChep: model %d not read; nothing changed.\n", r.model);
        // Reset on this exit and on the successful one, so that a ReadChepM does not leave the
        // subtracting mode on.
        subtr_lagr = 0;
        return 0;
    }
    RegisterLine("ReadChep: adding the model.");
    commit(r);
    readchep_applied = 1;
    UnregisterLine();
    subtr_lagr = 0;
    return 0;
}

void readers_bind_statements()
{
    // One handler serves both names; ProcReadChep compares with "ReadChepM" to tell them apart, so
    // a change of that name has to be made in both places.
    SetStatementHandler("ReadChep", ProcReadChep);
    SetStatementHandler("ReadChepM", ProcReadChep);
}
