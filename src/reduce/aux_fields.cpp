#include "reduce/reduce.h"

#include <cstdio>
#include <string>

#include "alg1/alg1.h"
#include "driver/driver.h"
#include "model/model.h"

Term used_fields = 0;
int intr_param = 0;
RUN_STATE(used_fields, intr_param);

namespace {

// Generated names are "~" and two symbols of this alphabet, the second
// running fastest: ~00, ~01, ..., ~0z, ~10, ... (62 * 62 names).
constexpr char kSymbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kSymbolCount = 62;
constexpr int kNameCount = kSymbolCount * kSymbolCount;
static_assert(sizeof kSymbols == kSymbolCount + 1);

int name_first = 0, name_second = 0;
bool names_exhausted = false;
RUN_STATE(name_first, name_second, names_exhausted);

// Spin codes of the particle record.
constexpr int kSpinScalar = 0, kSpinVector = 2;

Term atom(const char* s) { return NewAtom(s, 0); }

// "~" + the name of a.
Term tilde(Term a) { return atom((std::string("~") + AtomValue(a)).c_str()); }

Term suffixed_t(Term a) { return atom((std::string(AtomValue(a)) + ".t").c_str()); }

// The particle atom of a vertex's particle entry /(P, L), or a bare atom.
Term entry_particle(Term e)
{
    return is_compound(e) ? CompoundArg1(e) : e;
}

// A particle record as the particle statements make it; repr is the colour
// representation term or 0.
Term aux_record(Term name, Term anti, Term full, int spin, Term mass, Term flag, Term repr)
{
    Term rec = MakeCompound(OPR_PARTICLE, 8);
    SetCompoundArg(rec, 1, name);
    SetCompoundArg(rec, 2, anti);
    SetCompoundArg(rec, 3, full);
    SetCompoundArg(rec, 4, NewInteger(spin));
    SetCompoundArg(rec, 5, mass);
    SetCompoundArg(rec, 6, 0);
    SetCompoundArg(rec, 7, flag);
    SetCompoundArg(rec, 8, repr ? MakeList1(repr) : 0);
    return rec;
}

Term colour_repr(bool octet)
{
    return octet ? MakeCompound2(A_COLOR, atom("c8"), atom("c8"))
                 : MakeCompound2(A_COLOR, atom("c3"), atom("c3b"));
}

// Declares Maux = 1 with the given comment, once per run, through the
// parameter statement.
void declare_maux(const char* comment)
{
    if (intr_param)
        return;
    Term stmt = MakeCompound1(
        OPR_PARAMETER,
        MakeCompound2(OPR_EQSIGN, atom("Maux"), MakeCompound2(OPR_COLON, NewInteger(1), atom(comment))));
    ProcessParameter(stmt, 0);
    intr_param = 1;
}

// One symbol further: 9 -> A, Z -> a, z -> 0 with a carry into the first
// symbol; past ~zz the names start again at ~00.
void advance_name()
{
    if (++name_second < kSymbolCount)
        return;
    name_second = 0;
    if (++name_first < kSymbolCount)
        return;
    name_first = 0;
    if (!names_exhausted) {
        InternalError("Internal error: too many im particles, output incorrect...\n");
        names_exhausted = true;
    }
}

// AuxPrt(Spin, Color, Charged) with an optional full-name and TeX-name atom.
bool good_auxprt(Term t)
{
    if (!is_compound(t))
        return false;
    int n = CompoundArity(t);
    if (n < 3 || n > 5)
        return false;
    for (int i = 1; i <= 3; ++i)
        if (!is_integer(CompoundArgN(t, i)))
            return false;
    for (int i = 4; i <= n; ++i)
        if (!is_atom(CompoundArgN(t, i)))
            return false;
    return true;
}

}  // namespace

Term NewName()
{
    // A full round over the alphabet without a free name means every
    // generated name is a particle already: searching on would never end.
    for (int tries = 0; tries < kNameCount; ++tries) {
        char buf[4] = {'~', kSymbols[name_first], kSymbols[name_second], 0};
        advance_name();
        Term a = NewAtom(buf, 3);
        if (!is_particle(a, nullptr))
            return a;
    }
    ErrorInfo(820);
    std::printf("no free name for an im particle: all %d generated names are taken.\n", kNameCount);
    return 0;
}

bool check_hint(int color, int lorentz, int charged, Term prtcs, Term* name, Term* anti)
{
    for (Term l = prtcs; l; l = ListTail(l)) {
        Term p = entry_particle(ListFirst(l));
        if (!is_atom(p))
            continue;
        Term rec = GetAtomProperty(p, PROP_TYPE);
        Term col = GetAtomProperty(p, A_COLOR);
        if (!is_compound(rec) || CompoundName(rec) != OPR_PARTICLE || !is_compound(col))
            continue;
        int code = IntegerValue(CompoundArg1(col));
        if ((color == 3) != (code == 3))
            continue;
        Term partner = GetAtomProperty(p, A_ANTI);
        if (charged) {
            if (partner == p)
                continue;
            bool later = false;
            for (Term k = ListTail(l); k && !later; k = ListTail(k))
                later = entry_particle(ListFirst(k)) == partner;
            if (!later)
                continue;
        } else if (partner != p) {
            continue;
        }
        bool used = false;
        for (Term u = used_fields; u && !used; u = ListTail(u)) {
            Term ua = CompoundArg2(CompoundArg2(ListFirst(u)));
            used = ua == p || ua == partner;
        }
        if (used)
            continue;
        Term rn = CompoundArg1(rec), ra = CompoundArg2(rec);
        if (lorentz < 2) {
            if (AtomValue(rn)[0] == '~' || AtomValue(ra)[0] == '~')
                continue;
            Term tn = tilde(rn), ta = tilde(ra);
            if (is_particle(tn, nullptr) || is_particle(ta, nullptr))
                continue;
            *name = tn;
            *anti = ta;
        } else {
            // The tensor is the particle's own .t object, which only vector
            // particles have.
            if (IntegerValue(CompoundArgN(rec, 4)) != kSpinVector)
                continue;
            *name = rn;
            *anti = ra;
        }
        return true;
    }
    return false;
}

Term mk_im_field(int color, int lorentz, int charged, Term prtcs)
{
    Term name = 0, anti = 0;
    bool hint = color != 0 && check_hint(color, lorentz, charged, prtcs, &name, &anti);
    if (!hint) {
        name = NewName();
        if (!name)
            return 0;
        anti = name;
        if (charged && !(anti = NewName()))
            return 0;
    }

    std::string key;
    int k = 0;
    for (Term l = prtcs; l && k < 4; l = ListTail(l), ++k)
        key += AtomValue(entry_particle(ListFirst(l)));
    Term key_atom = atom(key.c_str());
    used_fields = AppendLast(used_fields,
                             MakeCompound2(OPR_MINUS, key_atom, MakeCompound2(OPR_DIV, name, anti)));

    if (verb_imprt) {
        std::printf("Intermediate field %s/%s for vertex ", AtomValue(name), AtomValue(anti));
        WriteVertex(prtcs);
        std::printf(".\n");
    }

    // A borrowed tensor is the hint particle's own .t object.
    if (!hint || lorentz < 2) {
        bool tensor = lorentz == 2;
        Term repr = color == 3 ? colour_repr(true) : color == 1 ? colour_repr(false) : 0;
        AddIMParticle(aux_record(name, anti, key_atom, lorentz == 0 ? kSpinScalar : kSpinVector,
                                 tensor ? 0 : atom("Maux"), tensor ? A_GAUGE : atom("*"), repr));
    }
    if (lorentz < 2) {
        declare_maux("mass of im particles");
        return MakeList2(anti, name);
    }
    return MakeList2(suffixed_t(anti), suffixed_t(name));
}

Term ProcImPrt(Term t, int ind)
{
    (void)ind;
    if (!good_auxprt(t)) {
        ErrorInfo(821);
        std::printf("AuxPrt: bad arguments ");
        WriteTerm(t);
        std::printf("\n");
        FreeAtomic(t);
        return 0;
    }
    int spin = IntegerValue(CompoundArgN(t, 1));
    int color = IntegerValue(CompoundArgN(t, 2));
    int charged = IntegerValue(CompoundArgN(t, 3));
    int n = CompoundArity(t);
    Term full = n >= 4 ? CompoundArgN(t, 4) : atom("im particle");
    Term tex = n >= 5 ? CompoundArgN(t, 5) : 0;
    FreeAtomic(t);

    Term name = NewName();
    if (!name)
        return 0;
    Term anti = name;
    if (charged != 0 && !(anti = NewName()))
        return 0;

    Term repr = color == 8 ? colour_repr(true) : color > 1 ? colour_repr(false) : 0;
    AddIMParticle(aux_record(name, anti, full, spin == 0 ? kSpinScalar : kSpinVector,
                             spin == 2 ? 0 : atom("Maux"), spin < 2 ? atom("*") : A_GAUGE, repr));
    if (tex) {
        SetAtomProperty(name, A_TEXNAME, tex);
        std::string bar = std::string("{\\bar{") + AtomValue(tex) + "}}";
        SetAtomProperty(anti, A_TEXNAME, atom(bar.c_str()));
    }
    // Every record whose mass is Maux gets it declared, also for a spin
    // above 2, which is written as a vector of mass Maux.
    if (spin != 2)
        declare_maux("mass of aux particles");
    if (spin > 1)
        return suffixed_t(name);
    return name;
}

void aux_fields_bind_statements() { SetStatementHandler("AuxPrt", ProcImPrt); }
