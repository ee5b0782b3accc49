// Tools that work on a finished model: VarVer (first-order variations, for
// counterterms derived by hand), ChVertex (one parameter renamed inside one
// vertex), mkProc (a shell script that generates, builds and runs a 2 -> 2
// process with FormCalc), and SaveRules, the save mode of the command line.
#include "tools/tools.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"
#include "reduce/reduce.h"
#include "writers/writers.h"

// Becomes 1 once a mkProc call has opened scan.bat and written its header, and later calls then
// append to that script. It is set only after fopen succeeds, so a failed first call leaves the
// next one to create the file.
int inifile = 0;
double THETACUT = 0;
RUN_STATE(inifile, THETACUT);

namespace {

// The arity is part of the test because OPR_MINUS stands both for negation and for subtraction,
// and dif_term has a separate rule for each.
bool is_op(Term t, Term name, int arity)
{
    return is_compound(t) && CompoundName(t) == name && CompoundArity(t) == arity;
}

Term mk2(Term op, Term a, Term b) { return MakeCompound2(op, a, b); }
Term neg(Term a) { return MakeCompound1(OPR_MINUS, a); }
// Compound parts of the input enter a derivative only through this, because ProcVarVer frees the
// derivative and the varied expression separately.
Term copy(Term t) { return CopyTerm(t); }

void cant_vary(Term t)
{
    // dif_term returns 0 right after calling this, so a part that has no rule is reported and then
    // counts as a constant in the sum or product around it.
    std::printf("Can't variate ");
    WriteTerm(t);
    std::printf("\n");
}

// Record fields of a particle.
constexpr int kRecSpin = 4, kRecMass = 5, kRecFlag = 7;

}  // namespace

// ---- variation -----------------------------------------------------------------------------

Term dif_term(Term t)
{
    // The result is a new term, or 0 when nothing varies; t itself stays as it was. A_I and
    // A_SQRT2 are caught here because the atom branch below would take them for parameters or
    // report them.
    if (t == A_SQRT2 || t == A_I || is_float(t) || is_integer(t))
        return 0;
    if (is_atom(t)) {
        // The variation of X is the one-argument compound _(X), whatever value X has. A dependent
        // parameter is not expanded here; its own line in the first table of VarVer shows how it
        // varies.
        if (is_parameter(t))
            return MakeCompound1(OPR_USCORE, t);
        cant_vary(t);
        return 0;
    }
    if (!is_compound(t)) {
        cant_vary(t);
        return 0;
    }
    Term f = CompoundName(t);
    int n = CompoundArity(t);
    Term a = CompoundArg1(t), b = n >= 2 ? CompoundArg2(t) : 0;
    if (f == OPR_PLUS && n == 2) {
        Term da = dif_term(a), db = dif_term(b);
        // With one constant side the variation of the other is returned alone. With two, da and db
        // are both 0 and so is the result.
        if (!da || !db)
            return da ? da : db;
        return mk2(OPR_PLUS, da, db);
    }
    if (f == OPR_MINUS && n == 2) {
        Term da = dif_term(a), db = dif_term(b);
        if (!da && !db)
            return 0;
        if (!da)
            return neg(db);
        if (!db)
            return da;
        return mk2(OPR_MINUS, da, db);
    }
    if (f == OPR_MINUS && n == 1) {
        Term da = dif_term(a);
        return da ? neg(da) : 0;
    }
    if (f == A_SQRT && n == 1) {
        Term da = dif_term(a);
        if (!da)
            return 0;
        // d sqrt(y) is dy/(2*sqrt(y)). If dy already starts with a factor 2, that cancels the 2
        // below the line: for sqrt(X**2), dy is 2*(X*_(X)) and the result is X*_(X)/sqrt(X**2).
        if (is_op(da, OPR_MLT, 2) && is_integer(CompoundArg1(da)) && IntegerValue(CompoundArg1(da)) == 2) {
            Term y = ConsumeCompoundArg(da, 2);
            FreeAtomic(da);
            return mk2(OPR_DIV, y, copy(t));
        }
        return mk2(OPR_DIV, da, mk2(OPR_MLT, NewInteger(2), copy(t)));
    }
    // Only a literal Integer exponent has a rule; a symbolic or floating one falls through to
    // cant_vary at the end.
    if (f == OPR_POW && n == 2 && is_integer(b)) {
        Term da = dif_term(a);
        if (!da)
            return 0;
        int k = IntegerValue(b);
        // The square is written without an exponent 1, so X**2 gives 2*(X*_(X)). Other powers keep
        // the general form: X**3 gives 3*(_(X)*X**2).
        if (k == 2)
            return mk2(OPR_MLT, NewInteger(2), mk2(OPR_MLT, copy(a), da));
        return mk2(OPR_MLT, NewInteger(k), mk2(OPR_MLT, da, mk2(OPR_POW, copy(a), NewInteger(k - 1))));
    }
    if (f == OPR_MLT && n == 2) {
        Term da = dif_term(a), db = dif_term(b);
        if (!da && !db)
            return 0;
        if (!da)
            return mk2(OPR_MLT, copy(a), db);
        if (!db)
            return mk2(OPR_MLT, copy(b), da);
        return mk2(OPR_PLUS, mk2(OPR_MLT, copy(a), db), mk2(OPR_MLT, copy(b), da));
    }
    if (f == OPR_DIV && n == 2) {
        Term da = dif_term(a), db = dif_term(b);
        if (!da && !db)
            return 0;
        // A constant denominator needs no square: X/2 gives _(X)/2. Otherwise the quotient rule
        // divides by b**2, and a constant numerator leaves only the negated term.
        if (!db)
            return mk2(OPR_DIV, da, copy(b));
        Term b2 = mk2(OPR_POW, copy(b), NewInteger(2));
        if (!da)
            return neg(mk2(OPR_DIV, mk2(OPR_MLT, db, copy(a)), b2));
        return mk2(OPR_DIV, mk2(OPR_MINUS, mk2(OPR_MLT, da, copy(b)), mk2(OPR_MLT, db, copy(a))), b2);
    }
    cant_vary(t);
    return 0;
}

// ---- VarVer --------------------------------------------------------------------------------

namespace {

// The common parameters of a vertex as one expression: numerator, or
// numerator/denominator. The List stays the caller's.
Term common_term(Term cp)
{
    // Negative powers are gathered in den with their sign removed, so the pairs (A,2) and (B,-1)
    // give A**2/B.
    Term num = 0, den = 0;
    for (Term l = cp; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term name = CompoundArg1(e);
        int p = IntegerValue(CompoundArg2(e));
        Term& side = p < 0 ? den : num;
        int q = p < 0 ? -p : p;
        side = AppendLast(side, q == 1 ? name : mk2(OPR_POW, name, NewInteger(q)));
    }
    Term n = l2mult(num);
    if (!den)
        return n;
    return mk2(OPR_DIV, n, l2mult(den));
}

bool zero_factor(Term v)
{
    // A vertex has vanished if its numeric factor is 0, as an Integer or as a fraction with
    // numerator 0, or if no monomials are left. It is asked after the reductions, as these can
    // cancel everything.
    Term cf = CompoundArgN(v, 2);
    return (is_integer(cf) && IntegerValue(cf) == 0) || (is_compound(cf) && a2_num(cf) == 0) || !a2_monomials(v);
}

}  // namespace

// Prints two tables, both through dif_term: the variation of each parameter's defining expression,
// then that of each vertex's common parameters. The statement's own arguments are not looked at.
Term ProcVarVer(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    std::printf("Parameters\n");
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        Term value = CompoundArg1(rec);
        // A number does not vary; nor does a parameter without a value.
        if (!value || is_float(value) || is_integer(value))
            continue;
        std::printf("%s: ", AtomValue(CompoundName(rec)));
        WriteTerm(value);
        std::printf(" ->  ");
        Term d = dif_term(value);
        WriteTerm(d);
        FreeAtomic(d);
        std::printf("\n");
    }
    std::printf("\nVertices\n");
    Term all = all_vert_list();
    for (Term l = all; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        // Only argument 3, the common parameters, is varied below, so the common factors have to
        // be taken out of the monomials first.
        alg2_symmetrize(v);
        alg2_common_s(v);
        alg2_common_n(v);
        alg2_red_cos(v);
        alg2_red_orth(v);
        if (zero_factor(v))
            continue;
        WriteVertex(a2_particles(v));
        std::printf(" ");
        Term cp = CompoundArgN(v, 3);
        if (cp)
            WriteTerm(cp);
        else
            std::printf("[]");
        std::printf(" ");
        if (!cp) {
            std::printf("0\n");
            continue;
        }
        Term e = common_term(cp);
        Term d = dif_term(e);
        WriteTerm(d);
        std::printf("\n");
        FreeAtomic(d);
        FreeAtomic(e);
    }
    FreeAtomic(all);
    return 0;
}

// ---- ChVertex ------------------------------------------------------------------------------

Term ProcChVertex(Term t, int ind)
{
    (void)ind;
    if (!lagr_hash) {
        ErrorInfo(1201);
        std::printf("ChVertex: no vertices\n");
        FreeAtomic(t);
        return 0;
    }
    // The expected form is ChVertex([P1,P2,...], A=B). The operator between A and B is not
    // checked, only that it joins two parameters.
    bool two = is_compound(t) && CompoundArity(t) == 2;
    Term prt = two ? CompoundArg1(t) : 0;
    Term change = two ? CompoundArg2(t) : 0;
    if (!prt || !is_list(prt) || !is_compound(change) || CompoundArity(change) != 2 ||
        !is_parameter(CompoundArg1(change)) || !is_parameter(CompoundArg2(change))) {
        ErrorInfo(1202);
        std::printf("wrong call to ChVertex\n");
        FreeAtomic(t);
        return 0;
    }
    Term a = CompoundArg1(change), b = CompoundArg2(change);
    int n = ListLength(prt);
    Term found = 0;
    for (int k = 0; k < lagr_hash_size && !found; ++k)
        for (Term l = lagr_hash[k]; l && !found; l = ListTail(l)) {
            Term v = ListFirst(l);
            // Equal lengths let the loop below step y along with x without testing y for its end.
            // Names must agree position by position, so the same particles in another order do not
            // match.
            if (ListLength(a2_particles(v)) != n)
                continue;
            bool same = true;
            for (Term x = a2_particles(v), y = prt; x && same; x = ListTail(x), y = ListTail(y))
                same = CompoundArg1(ListFirst(x)) == ListFirst(y);
            // The search ends at the first match. found points into lagr_hash itself, so the edits
            // below change the table directly.
            if (same)
                found = v;
        }
    if (!found) {
        WarningInfo(1203);
        std::printf("ChVertex: vertex not found\n");
        FreeAtomic(t);
        return 0;
    }
    bool changed = false;
    for (Term m = a2_monomials(found); m; m = ListTail(m)) {
        Term mt = ListFirst(m);
        // The list is rebuilt through add_param because a rename in place could leave B in it
        // twice. With A**1 and B**2 and the change A=B, the result is B**3.
        Term params = ConsumeCompoundArg(mt, 2);
        Term renamed = 0;
        for (Term p = params; p; p = ListTail(p)) {
            Term e = ListFirst(p);
            int power = IntegerValue(CompoundArg2(e));
            Term name = CompoundArg1(e);
            if (name == a) {
                name = b;
                changed = true;
            }
            // A B already there takes the powers together.
            renamed = add_param(renamed, name, power);
        }
        FreeAtomic(params);
        SetCompoundArg(mt, 2, SortedList(renamed, prmcmp));
    }
    if (!changed) {
        WarningInfo(1204);
        std::printf("ChVertex: vertex has no '%s' within\n", AtomValue(a));
    } else {
        // Monomials that became equal merge, as in the table's own merge.
        Term ml = ConsumeCompoundArg(found, 5);
        alg2_add_ml(found, ml);
        // The renamed monomials have not been through the reductions, so the table no longer
        // counts as reduced.
        lagr_reduced = 0;
    }
    FreeAtomic(t);
    return 0;
}

// ---- mkProc ------------------------------------------------------------------------------------

namespace {

struct Slot {
    // mass, colour and flag are 0 where the particle has none, and flag is filled only for the two
    // incoming particles. The terms belong to the model and are not freed here.
    Term p = 0;
    long spin = 0;
    Term mass = 0, colour = 0, flag = 0;
};

std::string process_name(const Slot* s)
{
    // The name goes into directory names and shell text, so ~, + and - are replaced: W+ and W-
    // become Wp and Wm. The four names are joined without a separator.
    std::string n;
    for (int k = 0; k < 4; ++k)
        for (const char* c = AtomValue(s[k].p); *c; ++c)
            n += *c == '~' ? '_' : *c == '+' ? 'p' : *c == '-' ? 'm' : *c;
    return n;
}

}  // namespace

Term ProcMkProc(Term t, int ind)
{
    (void)ind;
    int n = is_compound(t) ? CompoundArity(t) : 0;
    if (n < 4) {
        ErrorInfo(1210);
        std::printf("mkProc: wrong argument number.\n");
        FreeAtomic(t);
        return 0;
    }
    // Cleared for each call, so a cut does not carry over to the next process. A wrong option
    // below is reported but does not stop the statement.
    THETACUT = 0;
    for (int k = 5; k <= n; ++k) {
        Term o = CompoundArgN(t, k);
        if (is_compound(o) && CompoundArity(o) >= 2 && is_atom(CompoundArg1(o)) &&
            std::strcmp(AtomValue(CompoundArg1(o)), "THETACUT") == 0) {
            Term v = CompoundArg2(o);
            if (is_integer(v))
                THETACUT = IntegerValue(v);
            else if (is_float(v))
                THETACUT = FloatValue(v);
            else {
                ErrorInfo(1211);
                std::printf("wrong THETACUT value.\n");
            }
        } else {
            ErrorInfo(1212);
            std::printf("wrong argument in mkProc.\n");
        }
    }
    Slot s[4];
    int colour_factor = 1;
    for (int k = 0; k < 4; ++k) {
        Term p = CompoundArgN(t, k + 1);
        Term rec = is_particle(p, nullptr);
        // All four particles are checked before scan.bat is opened, so a wrong name leaves the
        // script as it was.
        if (!rec || CompoundName(rec) != OPR_PARTICLE || CompoundArity(rec) != 8) {
            ErrorInfo(1213);
            WriteTerm(p);
            std::printf(": is not a particle.\n");
            FreeAtomic(t);
            return 0;
        }
        s[k].p = p;
        s[k].spin = IntegerValue(CompoundArgN(rec, kRecSpin));
        s[k].mass = CompoundArgN(rec, kRecMass);
        s[k].colour = GetAtomProperty(p, A_COLOR);
        if (k < 2) {
            s[k].flag = CompoundArgN(rec, kRecFlag);
            // Each incoming particle flagged left or right doubles the factor, which therefore
            // ends as 1, 2 or 4.
            if (s[k].flag == A_LEFT || s[k].flag == A_RIGHT)
                colour_factor *= 2;
        }
    }
    std::string name = process_name(s);
    std::FILE* f = std::fopen("scan.bat", inifile ? "a" : "w");
    if (!f) {
        ErrorInfo(1214);
        std::printf("mkProc: can not open scan.bat\n");
        FreeAtomic(t);
        return 0;
    }
    if (!inifile) {
        std::fprintf(f, "#!/bin/sh\n\n");
        inifile = 1;
    }
    const char* N = name.c_str();
    int M = ModelNumber;
    std::fprintf(f, "echo Generating process %s   `date`\n\n", N);
    std::fprintf(f, "echo Process %s:  >> scan.log\n", N);
    // The lines up to END form a shell here-document: proc.m is written when the script runs, not
    // by this call.
    std::fprintf(f, "cat > proc.m <<END\n");
    std::fprintf(f, "process = {prt[\"%s\"],prt[\"%s\"]} ->", AtomValue(s[0].p), AtomValue(s[1].p));
    std::fprintf(f, " {prt[\"%s\"],prt[\"%s\"]}\n", AtomValue(s[2].p), AtomValue(s[3].p));
    std::fprintf(f, "dir = SetupCodeDir[\"scan_%s\"]\n", N);
    std::fprintf(f, "SetOptions[InsertFields,Model->model%d, GenericModel->model%d,\n", M, M);
    std::fprintf(f, "       ExcludeParticles->{ ");
    if (s[0].colour && s[1].colour && s[2].colour && s[3].colour) {
        bool spin = s[0].spin || s[1].spin || s[2].spin || s[3].spin;
        // The comma is printed only when the ~g or ~G entry follows, so the list stays well formed
        // with either entry alone or with both.
        if (GetAtomProperty(s[0].p, A_ANTI) == s[1].p)
            std::fprintf(f, "prt[\"G\"]%c ", spin ? ',' : ' ');
        if (spin)
            std::fprintf(f, "prt[\"~%c\"] ", M <= 30 ? 'g' : 'G');
    }
    std::fprintf(f, "} ]\n");
    std::fprintf(f, "END\n\n");
    // Generation is skipped if squaredme exists, so a second run of the script reuses the code.
    // The next test ends the whole script if there is still no directory, before later steps write
    // into it.
    std::fprintf(f, "if test ! -d scan_%s/squaredme ;\n", N);
    std::fprintf(f, "then  math < scan.m;\n");
    std::fprintf(f, "fi\n\n");
    std::fprintf(f, "if test ! -d scan_%s/squaredme ;\n", N);
    std::fprintf(f, "then echo Output directory is not created | tee -a scan.log && exit;\n");
    std::fprintf(f, "fi\n\n");
    std::fprintf(f, "cat > scan_%s/process.h <<END\n", N);
    for (int k = 0; k < 4; ++k) {
        // The record holds spin as an integer: 0 is a scalar, 1 a fermion, and other values a
        // vector, which is called PHOTON when it has no mass.
        const char* type = s[k].spin == 0 ? "SCALAR" : s[k].spin == 1 ? "FERMION" : s[k].mass ? "VECTOR" : "PHOTON";
        std::fprintf(f, "#define TYPE%d %s\n", k + 1, type);
        std::fprintf(f, "#define MASS%d %s\n", k + 1, s[k].mass ? AtomValue(s[k].mass) : "0");
        std::fprintf(f, "#define CHARGE%d 0\n\n", k + 1);
    }
    std::fprintf(f, "#define IDENTICALFACTOR %s\n", s[2].p == s[3].p ? "0.5" : "1");
    // The number followed by D0 is a Fortran double constant. One flagged particle with both
    // incoming particles coloured gives 2D0/9D0.
    std::fprintf(f, "#define COLOURFACTOR %dD0", colour_factor);
    if (s[0].colour && s[1].colour)
        std::fprintf(f, "/9D0");
    else if (s[0].colour || s[1].colour)
        std::fprintf(f, "/3D0");
    std::fprintf(f, "\n");
    std::fprintf(f, "#define NCOMP 2\n#include \"2to2.F\"\nEND\n\n");
    std::fprintf(f, "cp model%d.h scan_%s/model.h\n", M, N);
    std::fprintf(f, "cp mdl_ini%d.F scan_%s/mdl_ini.F\n\n", M, N);
    std::fprintf(f, "cp main.F scan_%s/\n\n", N);
    // The cut starts a new run.F, and the driver is appended without its own THETACUT lines, so
    // the macro is defined once. A cut of 10 is written as (10.000000*degree).
    if (THETACUT != 0) {
        std::fprintf(f, "echo \"#define THETACUT (%f*degree)\" > scan_%s/run.F\n", THETACUT, N);
        std::fprintf(f, "grep -v THETACUT drivers/run.F >> scan_%s/run.F\n", N);
    }
    std::fprintf(f, "cd scan_%s\n", N);
    std::fprintf(f, "if test ! -f run ;\n");
    std::fprintf(f, "then ./configure && cp ../makefile . ;\n");
    std::fprintf(f, "fi\n\n");
    // The old program is removed before gmake, so the test after it shows whether this build made
    // a new one.
    std::fprintf(f, "rm run ru*.01000*/*\n");
    std::fprintf(f, "gmake\n");
    std::fprintf(f, "if test ! -f run  ;\n");
    std::fprintf(f, "then echo Run file is not created | tee -a ../scan.log && exit;\n");
    std::fprintf(f, "fi\n");
    std::fprintf(f, "./run uuuu 1000,1000\ncd ..\n");
    std::fprintf(f, "grep \"|    1000.000\" scan_%s/ru*.01000*/* >> scan.log\n\n\n", N);
    std::fclose(f);
    FreeAtomic(t);
    return 0;
}

// ---- SaveRules -------------------------------------------------------------------------------

void SaveRules(const char* path)
{
    if (!itrSetOut(path)) {
        std::printf("Can not open file '%s' for writing to save Feynman rules\n", path);
        return;
    }
    // The stream is told apart by order alone: the word parameters, the parameter records, A_END,
    // a head and a property list for each particle, then the vertices. A reader has to follow the
    // same order.
    itrOut(NewAtom("parameters", 0));
    for (Term l = all_param_list(); l; l = ListTail(l))
        itrOut(ListFirst(l));
    itrOut(A_END);
    for (Term l = all_particles; l; l = ListTail(l)) {
        Term p = ListFirst(l);
        Term head = MakeCompound1(OPR_PARTICLE, p);
        itrOut(head);
        FreeAtomic(head);
        Term props = CopyTerm(AtomPropertiesList(p));
        itrOut(props);
        FreeAtomic(props);
    }
    Term all = all_vert_list();
    for (Term l = all; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        if (!a2_monomials(v))
            continue;
        Term pieces;
        if (need_col_rdc(v)) {
            // v is handed on to alg2_denorm, so its cell in all is cleared first; otherwise the
            // final FreeAtomic(all) would free it again. The cells of ones and the branch without
            // colour reduction follow the same rule.
            ChangeList(l, 0);
            Term ones = alg2_denorm(v);
            pieces = 0;
            for (Term o = ones; o; o = ListTail(o)) {
                Term r = color_reduce(ListFirst(o));
                ChangeList(o, 0);
                for (Term x = r; x; x = ListTail(x))
                    alg2_norm(ListFirst(x));
                pieces = ConcatList(pieces, r);
            }
            RemoveList(ones);
        } else {
            pieces = MakeList1(v);
            ChangeList(l, 0);
        }
        for (Term p = pieces; p; p = ListTail(p)) {
            Term w = ListFirst(p);
            if (is_atom(a2_particles(w)))
                continue;
            // The reductions can change coefficients, so common factors are taken out again by the
            // recommon calls, and the zero test has to come last.
            alg2_symmetrize(w);
            alg2_common_s(w);
            alg2_common_n(w);
            alg2_red_cos(w);
            alg2_red_orth(w);
            if (wrt_trig_reduce_hook && a2_monomials(w))
                wrt_trig_reduce_hook(w);
            alg2_red_1pm5(w);
            alg2_recommon_n(w);
            alg2_recommon_s(w);
            if (!zero_factor(w))
                itrOut(w);
        }
        FreeAtomic(pieces);
    }
    FreeAtomic(all);
    itrCloseOut();
}

void save_mode(const char* path)
{
    SaveRules(path);
    if (!itrSetIn("q.sav"))
        return;
    // The stream gives 0 at its end (and after a reported fault).
    for (Term t; (t = itrIn()) != 0;) {
        WriteTerm(t);
        std::printf("\n");
        FreeAtomic(t);
    }
    itrCloseIn();
}

void tools_bind_statements()
{
    // A handler bound here owns the statement term it receives: it frees t on every way out and
    // returns 0.
    SetStatementHandler("VarVer", ProcVarVer);
    SetStatementHandler("ChVertex", ProcChVertex);
    SetStatementHandler("mkProc", ProcMkProc);
    SaveModeHook = save_mode;
}
