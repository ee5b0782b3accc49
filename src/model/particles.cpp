// Particles: the particle statements and records, antiparticle names, the
// derived fields (ghosts, the companion scalar of a massive gauge vector,
// conjugate and two-component spinors, the tensor companion of a vector),
// the particle lists, the table format and user properties, and the
// particle functions mass, width, echarge, ghost, ccghost, up and down.
#include "model/model.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"

// The record of a declared particle is shared: it is the `type` property of
// its name and an element of `particles`, so that a later change of its
// mass shows in the tables.
Term particles = 0;
Term all_particles = 0;
Term pformat = 0;

namespace {

// Where each declared particle name (and antiparticle name) was declared.
std::unordered_map<Term, SourcePlace> prtc_places;
RUN_STATE(prtc_places);

}  // namespace
Term newprops = 0;
RUN_STATE(particles, all_particles, pformat, newprops);

namespace {

// Spin codes, argument 4 of a record.
constexpr int kScalar = 0, kSpinor = 1, kVector = 2, kSpinor3 = 3, kTensor = 4;


// Record arguments.
constexpr int kRecName = 1, kRecAnti = 2, kRecFull = 3, kRecSpin = 4, kRecMass = 5,
              kRecWidth = 6, kRecFlag = 7, kRecReprs = 8;

// Built-in column and property names; mass, width and echarge are the
// three that the particle functions answer.
const char* const kBuiltinProps[] = {"fullname", "name",     "aname", "spin2",
                                     "mass",     "width",    "echarge", "echarge3",
                                     "color",    "aux",      "texname", "atexname"};
// Positions in kBuiltinProps, counted from 0, so inserting or moving a name in that table means
// changing these as well.
constexpr int kPropMass = 4, kPropWidth = 5, kPropEcharge = 6;

// Atoms made at first use: the atom table is rebuilt by InitAtoms.
Term atom(const char* name) { return NewAtom(name, 0); }

bool is_op2(Term t, Term op)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == 2;
}

void print_term_message(const char* before, Term t, const char* after)
{
    std::printf("%s", before);
    WriteTerm(t);
    std::printf("%s", after);
}

// Compares the text, not atoms, so it does not depend on atoms made earlier. The result is -1 both
// for an unknown name and for a term that is no atom.
int builtin_index(Term a)
{
    if (!is_atom(a))
        return -1;
    for (int k = 0; k < static_cast<int>(sizeof kBuiltinProps / sizeof *kBuiltinProps); ++k)
        if (std::strcmp(AtomValue(a), kBuiltinProps[k]) == 0)
            return k;
    return -1;
}

// The underscore keeps a user property apart from the property keys the program itself uses:
// property foo is stored under _foo. The argument must be an atom.
Term user_prop_key(Term p) { return atom((std::string("_") + AtomValue(p)).c_str()); }

// From Z and ".c" it makes Z.c. Callers rely on equal text giving the same atom, since they spell
// a partner's field this way before or after that field is made.
Term suffixed(Term p, const char* suffix) { return atom((std::string(AtomValue(p)) + suffix).c_str()); }

// The record of a declared particle or antiparticle; derived fields and
// the vacuum pseudo-particle have none.
Term prtc_record(Term s)
{
    if (!is_atom(s) || s == A_VEV)
        return 0;
    Term type = GetAtomProperty(s, PROP_TYPE);
    // The arity test matches the 8 slots made in proc_prtcl1, so that the kRec positions are valid
    // on whatever is returned. A field(P, k) type fails here and gives 0.
    if (!is_compound(type) || CompoundName(type) != OPR_PARTICLE || CompoundArity(type) != 8)
        return 0;
    return type;
}

// Needs the spin slot to be filled, which proc_prtcl1 does just before it registers the record.
int rec_spin(Term rec) { return IntegerValue(CompoundArgN(rec, kRecSpin)); }

bool is_query(Term t) { return is_atom(t) && AtomValue(t)[0] == '?'; }

// ---- index lists ----------------------------------------------------------------

Term lorentz_index(int a, int b)
{
    // An index holds its representation as first argument and 0 as second. The pair (1, 0) serves
    // spinors and (2, 2) vectors.
    return MakeCompound2(A_I, MakeCompound2(A_LORENTZ, NewInteger(a), NewInteger(b)), 0);
}

bool is_lorentz_index(Term index)
{
    return is_compound(index) && is_compound(CompoundArg1(index)) &&
           CompoundName(CompoundArg1(index)) == A_LORENTZ;
}

// Lorentz indices by spin, then one per indexed representation.
Term prtc_index_list(Term rec)
{
    // The Lorentz indices come first because copy_list_tail, two_component_list and the conjugate
    // spinor all work on the head of this list. A scalar without indexed representations gives 0,
    // the empty list.
    Term l = 0;
    switch (rec_spin(rec)) {
    case kSpinor: l = MakeList1(lorentz_index(1, 0)); break;
    case kVector: l = MakeList1(lorentz_index(2, 2)); break;
    case kSpinor3: l = MakeList2(lorentz_index(1, 0), lorentz_index(2, 2)); break;
    case kTensor: l = MakeList2(lorentz_index(2, 2), lorentz_index(2, 2)); break;
    default: break;
    }
    // A representation with two arguments gets an index; a U(1) charge such as G(2/3) has one
    // argument and adds none. The representation is copied, since the record keeps its own.
    for (Term r = CompoundArgN(rec, kRecReprs); r; r = ListTail(r))
        if (is_compound(ListFirst(r)) && CompoundArity(ListFirst(r)) == 2)
            l = AppendLast(l, MakeCompound2(A_I, CopyTerm(ListFirst(r)), 0));
    return l;
}

Term conj_index(Term index)
{
    return MakeCompound2(A_I, ConjRepres(CompoundArg1(index)), CopyTerm(CompoundArg2(index)));
}

// Keeps the order, so an index has the same position for the antiparticle as for the particle.
Term conj_index_list(Term l)
{
    Term r = 0;
    for (; l; l = ListTail(l))
        r = AppendLast(r, conj_index(ListFirst(l)));
    return r;
}

// Leaves out the first index. For a gauge vector that is the Lorentz one, so its companion scalar
// and ghosts keep just the indices of the representations. An empty list gives 0.
Term copy_list_tail(Term l) { return l ? CopyTerm(ListTail(l)) : 0; }

// Indexed representations swap their arguments, a U(1) charge G(n/m)
// becomes G(-n/m).
Term conj_repres_term(Term r)
{
    // For G(2/3) the argument is the ratio 2/3, and the result is a new G(-2/3) with the
    // denominator copied. A one-argument term without an integer numerator goes on to ConjRepres.
    if (is_compound(r) && CompoundArity(r) == 1) {
        Term q = CompoundArg1(r);
        if (is_op2(q, OPR_DIV) && is_integer(CompoundArg1(q)))
            return MakeCompound1(CompoundName(r),
                                 MakeCompound2(OPR_DIV, NewInteger(-IntegerValue(CompoundArg1(q))),
                                               CopyTerm(CompoundArg2(q))));
    }
    return ConjRepres(r);
}

// The antiparticle's record: the names stay in place, the representations
// are conjugated.
Term conj_record(Term rec)
{
    // Works on a full copy, because the particle's own record must keep its representations and
    // mass slot separate from this one.
    Term c = CopyTerm(rec);
    Term reprs = 0;
    for (Term l = CompoundArgN(rec, kRecReprs); l; l = ListTail(l))
        reprs = AppendLast(reprs, conj_repres_term(ListFirst(l)));
    // The old list is taken out of the copy before it is freed, so the copy does not still own it
    // when the new list goes in.
    FreeAtomic(ConsumeCompoundArg(c, kRecReprs));
    SetCompoundArg(c, kRecReprs, reprs);
    return c;
}

// ---- colour step and derived fields ------------------------------------------------

// Appends x to all_particles and records where its colour index is, as
// colour-code/position. The running sum turns negative after the first
// colour index, so any index after it breaks the conventions.
void run_trigg_1(Term x, Term l)
{
    all_particles = AppendLast(all_particles, x);
    // The property belongs to this step: a stale one from an earlier
    // declaration of the name must not survive.
    RemoveAtomProperty(x, A_COLOR);
    // With colour codes 0, 3 and 0, the sum is 0 at position 1 and 3 at position 2, which stores
    // 3/2 and sets the sum to -100. The third index leaves it at -100, so the warning is printed;
    // the stored property stays.
    int s = 0, pos = 0;
    for (; l; l = ListTail(l)) {
        ++pos;
        s += color_repres(ListFirst(l));
        if (s < 0) {
            std::printf("Warning: particle %s breaks CompHEP color conventions.\n", AtomValue(x));
            return;
        }
        if (s > 0) {
            SetAtomProperty(x, A_COLOR, MakeCompound2(OPR_DIV, NewInteger(s), NewInteger(pos)));
            s = -100;
        }
    }
}

// Makes P<suffix> with type field(P, kind) and the given index list
// (owned); an empty list is stored only when keep_empty is set.
Term make_field(Term p, const char* suffix, int kind, Term indices, bool keep_empty)
{
    // The type holds the base name P, which is how ProcUpDown gets from a conjugate spinor back to
    // its particle. Partner, Grassmann and ghost properties are left to the caller.
    Term f = suffixed(p, suffix);
    SetAtomProperty(f, PROP_TYPE, MakeCompound2(OPR_FIELD, p, NewInteger(kind)));
    // Without the removal, a name that had indices in an earlier declaration would keep them when
    // its new list is empty.
    if (indices || keep_empty)
        SetAtomProperty(f, PROP_INDEX, indices);
    else
        RemoveAtomProperty(f, PROP_INDEX);
    return f;
}

// Reads the option at each call, so a change takes effect with the next declaration. An option
// that was not set and one set to 0 both mean false.
bool transpose_all()
{
    Term v = GetAtomProperty(OPR_OPTION, atom("ccTranspAll"));
    return v != 0 && v != NewInteger(0);
}

// The two-component spinor's list: the leading Lorentz index becomes
// lorentz(0,0).
Term two_component_list(Term l)
{
    Term r = CopyTerm(l);
    if (!r || !is_lorentz_index(ListFirst(r))) {
        InternalError("Internal error (rprt mkud)\n");
        return r;
    }
    Term first = ListFirst(r);
    FreeAtomic(ConsumeCompoundArg(first, 1));
    SetCompoundArg(first, 1, MakeCompound2(A_LORENTZ, NewInteger(0), NewInteger(0)));
    return r;
}

// The fields derived from name p (index list l) whose partner name is q.
void derive_fields(Term p, Term q, Term rec, Term l)
{
    // The list l is borrowed: derived fields get copies, and register_particle stores l itself
    // afterwards. A pair comes through here twice with the names swapped, so q serves only to
    // spell partner names: for W+/W- the field W+.f names W-.f, whose type is set by the other
    // call.
    run_trigg_1(p, l);
    int spin = rec_spin(rec);
    bool gauge = CompoundArgN(rec, kRecFlag) == A_GAUGE;

    // The mass slot holds an atom or 0, so a massless gauge vector gets ghosts but no .f field.
    // The mass must therefore be in the record before registration.
    if (gauge && spin == kVector && CompoundArgN(rec, kRecMass)) {
        Term f = make_field(p, ".f", kMassiveScalar, copy_list_tail(l), false);
        SetAtomProperty(f, A_ANTI, suffixed(q, ".f"));
        run_trigg_1(f, GetAtomProperty(f, PROP_INDEX));
    }
    if (gauge) {
        Term c = make_field(p, ".c", kGhost, copy_list_tail(l), false);
        // Named before it is made, because the two ghosts refer to each other through A_ANTI2.
        Term cc = suffixed(p, ".C");
        SetAtomProperty(c, A_GRASS, NewInteger(1));
        SetAtomProperty(c, A_GHOST, p);
        SetAtomProperty(c, A_ANTI, suffixed(q, ".c"));
        SetAtomProperty(c, A_ANTI2, cc);
        run_trigg_1(c, GetAtomProperty(c, PROP_INDEX));
        make_field(p, ".C", kAntiGhost, copy_list_tail(l), false);
        SetAtomProperty(cc, A_GRASS, NewInteger(1));
        SetAtomProperty(cc, A_GHOST, p);
        SetAtomProperty(cc, A_ANTI, suffixed(q, ".C"));
        SetAtomProperty(cc, A_ANTI2, c);
        run_trigg_1(cc, GetAtomProperty(cc, PROP_INDEX));
        // On the particle the property is the pair of both ghosts, which ProcGhost takes apart; on
        // a ghost the same key holds the plain particle name.
        SetAtomProperty(p, A_GHOST, MakeCompound2(A_GHOST, c, cc));
    }
    if (spin == kSpinor || spin == kSpinor3) {
        bool all = transpose_all();
        Term cl = 0;
        // Normally just the leading Lorentz index is conjugated and the representations stay those
        // of p. With ccTranspAll set, all indices are conjugated.
        for (Term i = l; i; i = ListTail(i)) {
            Term e = ListFirst(i);
            bool conj = all || (i == l && is_lorentz_index(e));
            cl = AppendLast(cl, conj ? conj_index(e) : CopyTerm(e));
        }
        Term c = make_field(p, ".c", kConjSpinor, cl, true);
        SetAtomProperty(c, A_ANTI, suffixed(q, ".c"));
        SetAtomProperty(c, A_GRASS, NewInteger(1));
        // Leads back from the conjugate spinor to the name it was made from.
        SetAtomProperty(c, A_CHNAME, p);
        // The list already belongs to the property of c and is only read here, so it must not be
        // freed.
        run_trigg_1(c, cl);
    }
    // The tensor companion has one more vector index in front. A colour index at position 2 of the
    // vector is thus at position 3 here, which is why the colour step runs again on the new list.
    if (spin == kVector) {
        Term t = make_field(p, ".t", kTensorPart, AppendFirst(CopyTerm(l), lorentz_index(2, 2)),
                            false);
        SetAtomProperty(t, A_ANTI, suffixed(q, ".t"));
        run_trigg_1(t, GetAtomProperty(t, PROP_INDEX));
    }
    // The partner of an upper component is the lower component of the antiparticle, and the
    // reverse: for e/E the field e.u names E.d. ProcUpDown follows the same crossing.
    if (spin == kSpinor || spin == kSpinor3) {
        Term u = make_field(p, ".u", kUpSpinor, two_component_list(l), false);
        SetAtomProperty(u, A_ANTI, suffixed(q, ".d"));
        SetAtomProperty(u, A_GRASS, NewInteger(1));
        run_trigg_1(u, GetAtomProperty(u, PROP_INDEX));
        Term d = make_field(p, ".d", kDownSpinor, two_component_list(l), false);
        SetAtomProperty(d, A_ANTI, suffixed(q, ".u"));
        SetAtomProperty(d, A_GRASS, NewInteger(1));
        run_trigg_1(d, GetAtomProperty(d, PROP_INDEX));
    }
}

// ---- one declaration ----------------------------------------------------------------

// What a declaration does once all its options are accepted: parameters
// to declare and properties to set. Nothing is done for a dropped one.
struct PendingProp {
    // The atom and the key are borrowed. The value passes to the atom's property when the
    // declaration is accepted and is freed by drop() otherwise.
    Term atom, key, value;  // value owned
};

// Collects the effects of one declaration, so that a bad option late in the list leaves no
// parameter or property behind. There is no destructor: the owner must either commit the parts, as
// proc_prtcl1 does, or call drop(), and not both.
struct Declaration {
    Term rec = 0;
    std::vector<Term> param_stmts;  // parameter(M = (V : comment)), owned
    std::vector<Term> param_names;  // parameters the statements declare
    std::vector<PendingProp> props;

    // For a refused declaration alone. After a commit the record and the values belong to the
    // tables and must not be freed here.
    void drop()
    {
        FreeAtomic(rec);
        for (Term s : param_stmts) FreeAtomic(s);
        for (const PendingProp& p : props) FreeAtomic(p.value);
    }
    Term name() const { return CompoundArgN(rec, kRecName); }
    Term anti() const { return CompoundArgN(rec, kRecAnti); }
    // The full name set by an earlier option, or the name.
    const char* display_name() const
    {
        Term full = CompoundArgN(rec, kRecFull);
        return AtomValue(full ? full : name());
    }
    // Takes over the value. The entries are applied in the order of the options.
    void set(Term a, Term key, Term value) { props.push_back({a, key, value}); }
};

bool bad_option(int code, Term option, const std::string& hint = "")
{
    ErrorInfo(code);
    print_term_message(" bad particle option '", option, ("'." + hint + "\n").c_str());
    return false;
}

// " Did you mean 'mass'?" for an option whose word is near a property
// word (mas(Mh), gaueg); nothing for a group's name.
std::string property_hint(Term o)
{
    Term word = is_atom(o) ? o : is_compound(o) ? CompoundName(o) : 0;
    if (!word || GetAtomProperty(word, OPR_GROUP))
        return "";
    std::vector<std::string> known = {"left",     "right",   "gauge",   "fullname", "atexname",
                                      "echarge",  "texname", "mass",    "width"};
    for (Term l = newprops; l; l = ListTail(l))
        known.push_back(AtomValue(ListFirst(l)));
    return NearestNames(AtomValue(word), known);
}

// mass(M) or width(W): a parameter atom, M = V declaring it, or (mass
// only) 0 for massless. Errors here keep the declaration.
void mass_option(Declaration* d, Term m, int field, const char* word)
{
    if (field == kRecMass)
        m = ProcessAlias(CopyTerm(m));
    else
        m = CopyTerm(m);
    if (field == kRecMass && m == NewInteger(0)) {
        SetCompoundArg(d->rec, field, 0);
        return;
    }
    if (is_atom(m)) {
        bool pending = false;
        for (Term n : d->param_names) pending = pending || n == m;
        if (!is_parameter(m) && !pending) {
            ErrorInfo(field == kRecMass ? 4210 : 4211);
            std::printf(" %s (%s of %s field) was not declared.\n", AtomValue(m), word,
                        d->display_name());
        }
        SetCompoundArg(d->rec, field, m);
        return;
    }
    // The name must be an atom: the record holds a parameter atom or 0.
    if (is_op2(m, OPR_EQSIGN) && is_atom(CompoundArg1(m))) {
        Term name = CompoundArg1(m);
        std::string comment = std::string(word) + " of " + d->display_name();
        Term value = ConsumeCompoundArg(m, 2);
        FreeAtomic(m);
        d->param_stmts.push_back(MakeCompound1(
            OPR_PARAMETER,
            MakeCompound2(OPR_EQSIGN, name,
                          MakeCompound2(OPR_COLON, value, atom(comment.c_str())))));
        d->param_names.push_back(name);
        SetCompoundArg(d->rec, field, name);
        return;
    }
    ErrorInfo(field == kRecMass ? 4212 : 4213);
    std::printf(" bad %s value '\n", word);
    print_term_message("", m, "'.\n");
    FreeAtomic(m);
    SetCompoundArg(d->rec, field, 0);
}

// One option of N : OPTIONS; false drops the declaration.
bool prtc_option(Declaration* d, Term o, bool first)
{
    Term name = d->name(), anti = d->anti();
    if (o == A_LEFT || o == A_RIGHT || o == A_GAUGE || o == OPR_MLT) {
        SetCompoundArg(d->rec, kRecFlag, o);
        return true;
    }
    if (is_atom(o) && first) {
        SetCompoundArg(d->rec, kRecFull, o);
        return true;
    }
    Term f = is_compound(o) ? CompoundName(o) : 0;
    Term x = is_compound(o) && CompoundArity(o) == 1 ? CompoundArg1(o) : 0;
    if (f && f == atom("fullname")) {
        if (!is_atom(x))
            return bad_option(4220, o);
        SetCompoundArg(d->rec, kRecFull, x);
        return true;
    }
    if (f && f == atom("atexname")) {
        if (!is_atom(x))
            return bad_option(4221, o);
        d->set(anti, A_TEXNAME, x);
        return true;
    }
    if (f && f == atom("echarge")) {
        int n = 0, m = 1;
        if (is_integer(x)) {
            n = IntegerValue(x);
        } else if (is_op2(x, OPR_DIV) && is_integer(CompoundArg1(x)) &&
                   is_integer(CompoundArg2(x)) && IntegerValue(CompoundArg2(x)) != 0) {
            // A zero denominator is no charge at all.
            n = IntegerValue(CompoundArg1(x));
            m = IntegerValue(CompoundArg2(x));
        } else {
            return bad_option(4222, o);
        }
        d->set(name, A_EM_CHARGE, MakeCompound2(OPR_DIV, NewInteger(n), NewInteger(m)));
        if (anti != name) {
            d->set(anti, A_EM_CHARGE, MakeCompound2(OPR_DIV, NewInteger(-n), NewInteger(m)));
        } else if (n != 0) {
            WarningInfo(4223);
            std::printf("particle %s identical to antiparticle with nonzero charge\n",
                        AtomValue(name));
        }
        return true;
    }
    if (f && f == A_TEXNAME) {
        if (is_atom(x)) {
            d->set(name, A_TEXNAME, x);
            return true;
        }
        if (is_op2(x, OPR_DIV) && is_atom(CompoundArg1(x)) && is_atom(CompoundArg2(x))) {
            d->set(name, A_TEXNAME, CompoundArg1(x));
            if (anti != name)
                d->set(anti, A_TEXNAME, CompoundArg2(x));
            return true;
        }
        return bad_option(4224, o);
    }
    if (f == OPR_MASS && x) {
        mass_option(d, x, kRecMass, "mass");
        return true;
    }
    if (f == OPR_WIDTH && x) {
        mass_option(d, x, kRecWidth, "width");
        return true;
    }
    if (x && ListMember(newprops, f)) {
        d->set(name, user_prop_key(f), CopyTerm(x));
        return true;
    }
    Term r = SpecToRepr(o);
    if (!r)
        return bad_option(4225, o, property_hint(o));
    SetCompoundArg(d->rec, kRecReprs, AppendLast(CompoundArgN(d->rec, kRecReprs), r));
    return true;
}

// A name that already means a statement, or the vacuum pseudo-particle,
// would be destroyed by a particle record.
bool reserved_name(Term a) { return a == A_VEV || is_function(a, nullptr); }

// Splits the name part of a declaration; false after reporting it.
bool prtc_names(Term t, Term* name, Term* anti)
{
    // A lone name always gets a generated partner, so a particle that is its own antiparticle has
    // to be written as N/N.
    if (is_atom(t)) {
        *name = t;
        *anti = gen_anti_name(t);
    } else if (is_op2(t, OPR_DIV)) {
        if (!is_atom(CompoundArg1(t))) {
            ErrorInfo(4230);
            print_term_message(" unexpected '", CompoundArg1(t), "' illegal as particle name.\n");
            return false;
        }
        if (!is_atom(CompoundArg2(t))) {
            ErrorInfo(4231);
            print_term_message(" '", CompoundArg2(t), "' illegal as particle name.\n");
            return false;
        }
        *name = CompoundArg1(t);
        *anti = CompoundArg2(t);
    } else if (is_compound(t)) {
        ErrorInfo(4232);
        // With two or more arguments the second one is shown, otherwise the whole term.
        print_term_message(" '", CompoundArity(t) >= 2 ? CompoundArg2(t) : t,
                           "' illegal as particle name.\n");
        return false;
    } else {
        ErrorInfo(4233);
        print_term_message(":  '", t, "' illegal as particle name.\n");
        return false;
    }
    // Also covers a generated antiparticle name, which the user never wrote but which would be
    // overwritten just the same.
    for (Term a : {*name, *anti})
        if (reserved_name(a)) {
            ErrorInfo(4234);
            print_term_message(" '", a, "' illegal as particle name.\n");
            return false;
        }
    return true;
}

// A new name that is an earlier particle's antiparticle name would clear
// that particle too (S/S after s/S leaves s undeclared, and every use of
// s an error). Unless the declaration names that particle again, it is
// refused with both places; false after the report.
bool no_clash(Term name, Term anti)
{
    for (Term l = particles; l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        Term rn = CompoundArgN(rec, kRecName), ra = CompoundArgN(rec, kRecAnti);
        if (ra == rn || rn == name || rn == anti)
            continue;
        Term clash = ra == name ? name : ra == anti ? anti : 0;
        if (!clash)
            continue;
        auto it = prtc_places.find(rn);
        std::string where = it != prtc_places.end() ? PlaceText(it->second) : "";
        if (!where.empty())
            where = " (" + where.substr(0, where.size() - 2) + ")";
        ErrorInfo(4237);
        std::printf(" particle name '%s' is the antiparticle of '%s'%s; "
                    "give the new particle another name.\n",
                    AtomValue(clash), AtomValue(rn), where.c_str());
        return false;
    }
    return true;
}

// One declaration N, N/A, N : OPTIONS or N/A : OPTIONS of the given spin.
void proc_prtcl1(Term decl, int spin)
{
    Term names = decl, options = 0;
    if (is_op2(decl, OPR_COLON)) {
        names = CompoundArg1(decl);
        options = CompoundArg2(decl);
    } else if (is_compound(decl) && !is_op2(decl, OPR_DIV)) {
        ErrorInfo(4235);
        std::printf(" unexpected operator  '%s' in '", AtomValue(CompoundName(decl)));
        print_term_message("", decl, "' in particle declaration statement.\n");
        return;
    } else if (!is_compound(decl) && !is_atom(decl)) {
        ErrorInfo(4236);
        print_term_message(" unexpected '", decl, "' in particle declaration statement.\n");
        return;
    }
    Term name = 0, anti = 0;
    if (!prtc_names(names, &name, &anti) || !no_clash(name, anti))
        return;

    Declaration d;
    d.rec = MakeCompound(OPR_PARTICLE, 8);
    SetCompoundArg(d.rec, kRecName, name);
    SetCompoundArg(d.rec, kRecAnti, anti);
    if (options) {
        Term list = CommaToList(CopyTerm(options));
        bool ok = true;
        for (Term l = list; l && ok; l = ListTail(l))
            ok = prtc_option(&d, ListFirst(l), l == list);
        FreeAtomic(list);
        if (!ok) {
            d.drop();
            return;
        }
    }
    SetCompoundArg(d.rec, kRecSpin, NewInteger(spin));

    for (Term s : d.param_stmts) ProcessParameter(s, 0);
    if (Term m = CompoundArgN(d.rec, kRecMass))
        SetAtomProperty(m, OPR_MASS, name);
    register_particle(d.rec);
    for (const PendingProp& p : d.props) SetAtomProperty(p.atom, p.key, p.value);
    particles = AppendLast(particles, d.rec);
    prtc_places[name] = prtc_places[anti] = StatementPlace();
}

// The declarations of one spin statement, comma-separated.
void spin_declarations(Term x, int spin)
{
    Term list = CommaToList(CopyTerm(x));
    // Only the first element is looked at: a question mark there prints the particles of this
    // spin, and the rest of the list is ignored.
    if (is_query(ListFirst(list))) {
        ParticleList(spin);
    } else {
        for (Term l = list; l; l = ListTail(l))
            proc_prtcl1(ListFirst(l), spin);
    }
    FreeAtomic(list);
}

// The table holds the addresses of the atom variables and is filled at each call, so it uses their
// current values. Another name gives -1, which ProcessParticle reports.
int spin_of_statement(Term name)
{
    const struct {
        Term* atom;
        int spin;
    } spins[] = {{&OPR_SCALAR, kScalar}, {&OPR_SPINOR, kSpinor}, {&OPR_VECTOR, kVector},
                 {&OPR_SPINOR3, kSpinor3}, {&OPR_TENSOR, kTensor}};
    for (const auto& s : spins)
        if (*s.atom == name)
            return s.spin;
    return -1;
}

// For a term that is no compound, the term itself is printed as the statement's name, so it has to
// be an atom.
bool statement_syntax(Term t, int code)
{
    if (is_compound(t) && CompoundArity(t) == 1)
        return true;
    ErrorInfo(code);
    std::printf("wrong syntax in '%s' statement.\n",
                AtomValue(is_compound(t) ? CompoundName(t) : t));
    return false;
}

// ---- user properties ------------------------------------------------------------

// A user property is a particle function answered like mass, and a prefix
// operator. A name that already means something else (a statement, a
// particle, a parameter) would lose that meaning, so it is refused; the
// built-in names are particle functions already.
bool user_prop_allowed(Term p, const char* statement, int code)
{
    // A name passes when it is registered already, has no type, is built in, or has the type of
    // mass. Nothing is changed here, which lets ProcPrtcFormat test all columns before it
    // registers one.
    Term type = GetAtomProperty(p, PROP_TYPE);
    if (ListMember(newprops, p) || !type || builtin_index(p) >= 0 ||
        EqualTerms(type, GetAtomProperty(OPR_MASS, PROP_TYPE)))
        return true;
    ErrorInfo(code);
    std::printf("%s: '%s' is declared otherwise, use different name.\n", statement, AtomValue(p));
    return false;
}

bool register_user_prop(Term p, const char* statement)
{
    if (!user_prop_allowed(p, statement, 4240))
        return false;
    if (ListMember(newprops, p))
        return true;
    // The list, the type and the operator belong together: the list lets declarations set the
    // property, the type makes K(P) a particle function, and the operator lets it be written as K
    // P. The type is copied, so that each name owns its own.
    newprops = AppendLast(newprops, p);
    SetAtomProperty(p, PROP_TYPE, CopyTerm(GetAtomProperty(OPR_MASS, PROP_TYPE)));
    SetOperator(p, OP_FX, 800);
    return true;
}

// One column: K, K = D, K : T or K : T = D; 0 for a malformed one.
Term format_column(Term c)
{
    // Peels off the default first, then the title, and builds key(title, default). A plain K gives
    // K(K, 0), where 0 stands for no default; K : T = D gives K(T, D).
    Term key = c, title = 0, def = 0;
    if (is_op2(c, OPR_EQSIGN)) {
        key = CompoundArg1(c);
        def = CompoundArg2(c);
        if (!is_atomic(def) || def == 0)
            return 0;
    }
    if (is_op2(key, OPR_COLON)) {
        title = CompoundArg2(key);
        key = CompoundArg1(key);
        if (!is_atom(title))
            return 0;
    }
    if (!is_atom(key))
        return 0;
    // c belongs to the caller: a float default is copied, not shared.
    return MakeCompound2(key, title ? title : key, CopyTerm(def));
}

// mass or width of x (a particle or antiparticle) becomes v in both
// records of the pair.
void set_record_field(Term x, int field, Term v)
{
    // The caller must have checked that x has a record. x may be either name of the pair, since
    // both carry A_ANTI.
    Term rec = prtc_record(x);
    SetCompoundArg(rec, field, v);
    // The antiparticle has its own copy from conj_record, so one write would leave the pair with
    // different values. When the particle is its own partner there is a single record and the
    // second write is skipped.
    Term partner = GetAtomProperty(x, A_ANTI);
    Term other = partner != x ? prtc_record(partner) : 0;
    if (other && other != rec)
        SetCompoundArg(other, field, v);
}

// The X = V elements of P : (X1 = V1, ...).
void property_values(Term p, Term values)
{
    // The value 0 marks a user property. That kind is stored on the atom under its prefixed key,
    // while mass and width go into the records.
    int field = p == OPR_MASS ? kRecMass : p == OPR_WIDTH ? kRecWidth : 0;
    Term list = CommaToList(CopyTerm(values));
    for (Term l = list; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_op2(e, OPR_EQSIGN) || !is_atom(CompoundArg1(e))) {
            ErrorInfo(4241);
            print_term_message("prtcproperty: wrong entry ", e, ".\n");
            // A wrong entry is skipped after its report, and the remaining ones are still applied.
            continue;
        }
        Term x = CompoundArg1(e), v = CompoundArg2(e);
        if (!field) {
            SetAtomProperty(x, user_prop_key(p), CopyTerm(v));
        } else if (!prtc_record(x)) {
            ErrorInfo(4242);
            print_term_message("", x, " is not a particle.\n");
        } else if (!is_atom(v) || !is_parameter(v)) {
            ErrorInfo(4243);
            print_term_message("", v, " is not a parameter.\n");
        } else {
            // v is an atom at this point, so both records can hold it without a copy.
            set_record_field(x, field, v);
        }
    }
    FreeAtomic(list);
}

void property_item(Term item)
{
    // A bare name registers the property without giving it to a particle.
    if (is_atom(item)) {
        register_user_prop(item, "prtcproperty");
        return;
    }
    if (!is_compound(item) || CompoundArity(item) != 2 || !is_atom(CompoundArg1(item))) {
        ErrorInfo(4244);
        print_term_message("prtcproperty: wrong entry ", item, ".\n");
        return;
    }
    Term p = CompoundArg1(item);
    int k = builtin_index(p);
    // Mass and width are the built-in properties that can be changed after the declaration. They
    // skip the registration below, as they are not user properties.
    if (k >= 0 && k != kPropMass && k != kPropWidth) {
        ErrorInfo(4245);
        std::printf("prtcproperty: %s can not be set in this way, use different name.\n",
                    AtomValue(p));
        return;
    }
    if (k < 0 && !register_user_prop(p, "prtcproperty"))
        return;
    property_values(p, CompoundArg2(item));
}

}  // namespace

// ---- antiparticle names, registration ----------------------------------------------

// A leading "~" (micrOMEGAs' mark of an odd particle) stays, and the rest
// of the name is swapped as a name of its own: ~x gives ~X, ~W+ gives ~w-.
// Adding 32 to "~" would make a byte no table reader takes.
Term gen_anti_name(Term name)
{
    std::string s = AtomValue(name);
    std::size_t first = s.size() > 1 && s[0] == '~' ? 1 : 0;
    for (std::size_t i = first; i < s.size(); ++i) {
        char& c = s[i];
        if (c == '+')
            c = '-';
        else if (c == '-')
            c = '+';
        else if (i == first)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c + 32);
        else if (c == 'p')
            c = 'm';
        else if (c == 'm')
            c = 'p';
    }
    return NewAtom(s.c_str(), static_cast<int>(s.size()));
}

// Enters both members of a pair from one finished record: names, spin, mass, flag and
// representations must be set. It takes over rec as the type of the name but does not append it to
// `particles`, which is left to the caller.
void register_particle(Term rec)
{
    Term name = CompoundArgN(rec, kRecName), anti = CompoundArgN(rec, kRecAnti);
    int spin = rec_spin(rec);
    Term l = prtc_index_list(rec);
    ReportRedefined(name, "particle");
    ReportRedefined(anti, "particle");
    // The antiparticle gets its own conjugated record and index list, and it and its derived
    // fields come before the particle's in all_particles. A particle that is its own antiparticle
    // skips this, or its fields would be made twice.
    if (anti != name) {
        Term crec = conj_record(rec);
        Term cl = conj_index_list(l);
        derive_fields(anti, name, crec, cl);
        SetAtomProperty(anti, PROP_TYPE, crec);
        SetAtomProperty(anti, A_ANTI, name);
        if (spin == kSpinor)
            SetAtomProperty(anti, A_GRASS, NewInteger(1));
        if (cl)
            SetAtomProperty(anti, PROP_INDEX, cl);
    }
    derive_fields(name, anti, rec, l);
    SetAtomProperty(name, PROP_TYPE, rec);
    if (spin == kSpinor)
        SetAtomProperty(name, A_GRASS, NewInteger(1));
    // The list itself is handed over here. This has to follow derive_fields, which only read it
    // and made copies.
    if (l)
        SetAtomProperty(name, PROP_INDEX, l);
    // Also set when both names are the same. ProcUpDown and set_record_field recognise a
    // self-conjugate particle by a partner equal to itself.
    SetAtomProperty(name, A_ANTI, anti);
}

// Enters a record built by the program rather than by a statement. The record must be complete, as
// no options are read and no parameters are declared; it is then shared by the name and the list
// as for a declared particle.
void AddIMParticle(Term rec)
{
    register_particle(rec);
    particles = AppendLast(particles, rec);
}

// Accepts declared particles and derived fields alike, in contrast to prtc_record, and returns the
// type. The index list given back is the stored property itself and not a copy, so the caller must
// not free it.
Term is_particle(Term s, Term* indices)
{
    if (!is_atom(s))
        return 0;
    Term type = GetAtomProperty(s, PROP_TYPE);
    // Handled before the type test, since the vacuum pseudo-particle is accepted whatever form its
    // type has. It has no indices.
    if (s == A_VEV) {
        if (indices)
            *indices = 0;
        return type;
    }
    if (!is_compound(type) || (CompoundName(type) != OPR_PARTICLE && CompoundName(type) != OPR_FIELD))
        return 0;
    if (indices)
        *indices = GetAtomProperty(s, PROP_INDEX);
    return type;
}

int ClearParticle(Term s)
{
    for (Term l = particles; l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        Term name = CompoundArgN(rec, kRecName), anti = CompoundArgN(rec, kRecAnti);
        if (name != s && anti != s)
            continue;
        // The record is also the name's type, which frees it.
        ChangeList(l, 0);
        particles = CutFromList(particles, l);
        for (Term a : {name, anti}) {
            RemoveAtomProperty(a, PROP_TYPE);
            RemoveAtomProperty(a, PROP_INDEX);
            RemoveAtomProperty(a, A_GRASS);
        }
        if (anti != name)
            RemoveAtomProperty(anti, A_ANTI);
        return 1;
    }
    ErrorInfo(4250);
    InternalError("internal error (cplu)\n");
    return 0;
}

// Returns the list itself, not a copy, so callers may read it but must not free it.
Term all_prtc_list() { return all_particles; }


// One line per record: the kind (all spins only), names, full name, mass,
// width, flag and the representations one after another.
void ParticleList(int spin)
{
    // An empty mass or width slot is the term 0, which is no printable integer, so the digit is
    // written directly.
    auto term_or_zero = [](Term t) {
        if (t)
            WriteTerm(t);
        else
            std::printf("0");
    };
    for (Term l = particles; l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        if (!is_compound(rec) || CompoundName(rec) != OPR_PARTICLE || CompoundArity(rec) != 8)
            continue;
        int s = rec_spin(rec);
        // A negative spin means all kinds, as used for the question mark in a particle statement.
        if (spin >= 0 && s != spin)
            continue;
        if (spin < 0)
            std::printf("%s\t", s == kScalar ? "scalar" : s == kSpinor ? "spinor" : s == kVector ? "vector" : "");
        std::printf("%s/%s\t", AtomValue(CompoundArgN(rec, kRecName)),
                    AtomValue(CompoundArgN(rec, kRecAnti)));
        if (Term full = CompoundArgN(rec, kRecFull))
            std::printf("'%s'   ", AtomValue(full));
        std::printf("mass ");
        term_or_zero(CompoundArgN(rec, kRecMass));
        std::printf("     width ");
        term_or_zero(CompoundArgN(rec, kRecWidth));
        std::printf("   ");
        if (Term flag = CompoundArgN(rec, kRecFlag))
            std::printf("  %s  ", AtomValue(flag));
        for (Term r = CompoundArgN(rec, kRecReprs); r; r = ListTail(r))
            WriteTerm(ListFirst(r));
        std::printf("\n");
    }
}

// ---- statements ----------------------------------------------------------------

Term ProcessParticle(Term t, int ind)
{
    (void)ind;
    if (!statement_syntax(t, 4201)) {
        FreeAtomic(t);
        return 0;
    }
    if (is_query(CompoundArg1(t))) {
        ParticleList(-1);
        FreeAtomic(t);
        return 0;
    }
    // The argument is taken out first, because the parts are still needed after the statement is
    // freed. Parts are separated by the OPR_SECO operator and each names its own spin.
    Term parts = OperToList(ConsumeCompoundArg(t, 1), OPR_SECO);
    FreeAtomic(t);
    for (Term l = parts; l; l = ListTail(l)) {
        Term part = ListFirst(l);
        int spin = is_compound(part) && CompoundArity(part) == 1 ? spin_of_statement(CompoundName(part)) : -1;
        if (spin < 0) {
            ErrorInfo(4202);
            print_term_message(" expected 'scalar', 'spinor', 'vector', got  '", part, "'.\n");
            // One wrong part does not stop the statement: the parts after it are still declared.
            continue;
        }
        spin_declarations(CompoundArg1(part), spin);
    }
    FreeAtomic(parts);
    return 0;
}

Term ProcessSpinStmt(Term t, int ind)
{
    (void)ind;
    // The handler must be bound just to names known to spin_of_statement, as the result is used
    // here without a test for -1.
    if (statement_syntax(t, 4203))
        spin_declarations(CompoundArg1(t), spin_of_statement(CompoundName(t)));
    FreeAtomic(t);
    return 0;
}

Term ProcPrtcFormat(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(4260);
        std::printf("wrong syntax in 'PrtcFormat' statement\n");
        FreeAtomic(t);
        return 0;
    }
    // All columns are checked first: a rejected statement keeps the
    // format there was.
    Term cols = CommaToList(CopyTerm(CompoundArg1(t)));
    Term format = 0;
    bool ok = true;
    // Goes on after a wrong column so that all errors of the statement are reported at once.
    for (Term l = cols; l; l = ListTail(l)) {
        Term c = format_column(ListFirst(l));
        if (!c) {
            ErrorInfo(4261);
            print_term_message("prtcformat: wrong entry ", ListFirst(l), ".\n");
            ok = false;
            continue;
        }
        format = AppendLast(format, c);
        // Only asks whether the name may be used. Registering it here would leave new properties
        // behind if a later column is refused.
        if (builtin_index(CompoundName(c)) < 0 &&
            !user_prop_allowed(CompoundName(c), "prtcformat", 4264))
            ok = false;
    }
    FreeAtomic(cols);
    FreeAtomic(t);
    if (!ok) {
        FreeAtomic(format);
        return 0;
    }
    if (pformat) {
        WarningInfo(4262);
        std::printf("Particle table format is redefined\n");
        FreeAtomic(pformat);
    }
    pformat = format;
    // Reached only when all columns passed, so the result of the registration is not needed. A key
    // used in two columns is registered once.
    for (Term l = pformat; l; l = ListTail(l)) {
        Term key = CompoundName(ListFirst(l));
        if (builtin_index(key) < 0)
            register_user_prop(key, "prtcformat");
    }
    return 0;
}

Term ProcPrtcProperty(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(4263);
        std::printf("wrong syntax in 'prtcproperty' statement.\n");
        FreeAtomic(t);
        return 0;
    }
    // Items take effect one by one, unlike the columns of a table format: an error in one leaves
    // the others in force.
    Term items = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    for (Term l = items; l; l = ListTail(l))
        property_item(ListFirst(l));
    FreeAtomic(items);
    return 0;
}

// Answers the built-in functions and also user properties, whose names share the type of mass. The
// call term is freed here, so a result taken from a property has to be a copy.
Term ProcPrtcFunc(Term t, int ind)
{
    (void)ind;
    Term f = is_compound(t) ? CompoundName(t) : t;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(4270);
        std::printf("wrong input in '%s' call.\n", AtomValue(f));
        FreeAtomic(t);
        return 0;
    }
    Term p = CompoundArg1(t);
    Term type = is_particle(p, nullptr);
    if (!type) {
        ErrorInfo(4271);
        WriteTerm(p);
        print_term_message("is not a particle in ", t, ".\n");
    }
    Term rec = p == A_VEV ? type : prtc_record(p);
    int k = builtin_index(f);
    Term r = 0;
    if (k == kPropMass || k == kPropWidth) {
        if (rec) {
            r = CompoundArgN(rec, k == kPropMass ? kRecMass : kRecWidth);
            // The empty slot becomes a real integer 0, because a returned 0 means that there is no
            // result.
            r = r ? r : NewInteger(0);
        }
    } else if (k == kPropEcharge) {
        if (is_compound(type))
            r = CopyTerm(GetAtomProperty(CompoundArg1(type), A_EM_CHARGE));
    } else {
        // A user property is looked up under its prefixed key, so foo(P) reads _foo of P. Without
        // a value the call is reported and gives 0.
        r = k < 0 && is_atom(p) ? CopyTerm(GetAtomProperty(p, user_prop_key(f))) : 0;
        if (!r) {
            ErrorInfo(4272);
            print_term_message("", t, " is not defined\n");
        }
    }
    FreeAtomic(t);
    return r;
}

Term ProcGhost(Term t, int ind)
{
    (void)ind;
    Term r = 0;
    if (!is_compound(t) || CompoundArity(t) != 1 || !is_atom(CompoundArg1(t))) {
        ErrorInfo(4280);
        std::printf("wrong input in ghost (ccghost) call\n");
    } else {
        Term p = CompoundArg1(t);
        Term g = GetAtomProperty(p, A_GHOST);
        // Only the particle carries the pair. A ghost field has the plain particle name under the
        // same key and is therefore reported, as is a particle without ghosts.
        if (is_op2(g, A_GHOST)) {
            // The first element is the .c field and the second the .C field, in the order in which
            // derive_fields stored them.
            r = CompoundName(t) == A_GHOST ? CompoundArg1(g) : CompoundArg2(g);
        } else {
            ErrorInfo(4281);
            std::printf("can not find ghost for '%s'\n", AtomValue(p));
        }
    }
    FreeAtomic(t);
    return r;
}

Term ProcUpDown(Term t, int ind)
{
    (void)ind;
    Term name = is_compound(t) ? CompoundName(t) : t;
    bool up = is_atom(name) && std::strcmp(AtomValue(name), "up") == 0;
    // Taking the argument out makes it survive the freeing of the call. A wrong form leaves p at
    // 0, which ends in the report below.
    Term p = is_compound(t) && CompoundArity(t) == 1 ? ConsumeCompoundArg(t, 1) : 0;
    FreeAtomic(t);
    // An argument that is itself a function call is evaluated first, so that the tests below see
    // its result.
    if (is_compound(p) && is_function(p, nullptr))
        p = CallFunction(p, 0);

    Term r = 0;
    Term q = p;
    bool conj = false;
    Term type = is_atom(p) ? GetAtomProperty(p, PROP_TYPE) : 0;
    // A conjugate spinor P.c has no components under its own name. It is replaced by its base P,
    // and the flag remembers to take the component from the partner.
    if (is_op2(type, OPR_FIELD) && CompoundArg2(type) == NewInteger(kConjSpinor)) {
        q = CompoundArg1(type);
        conj = true;
    }
    Term rec = prtc_record(q);
    if (rec && rec_spin(rec) == kSpinor) {
        const char* suffix = up ? ".u" : ".d";
        Term base = q;
        if (conj) {
            // For e/E, up of e.c gives E.u. For a particle N that is its own partner there is no
            // second name, so the other component is taken and up of N.c gives N.d.
            Term partner = GetAtomProperty(q, A_ANTI);
            if (partner == q)
                suffix = up ? ".d" : ".u";
            else
                base = partner;
        }
        Term f = suffixed(base, suffix);
        // The atom can always be spelled, so this tests that the component field was really made
        // by a declaration.
        if (is_particle(f, nullptr))
            r = f;
    }
    if (!r) {
        ErrorInfo(up ? 4290 : 4291);
        std::printf(up ? "wrong input in 'up' call.\n" : "wrong input in 'down' call.\n");
    }
    // The result is a separate atom and not a part of p, so p can be freed before returning.
    FreeAtomic(p);
    return r;
}

namespace {

// Turns the type term into a plain yes or no. Derived fields count as declared as well.
int particle_declared(Term s) { return is_particle(s, nullptr) != 0; }

// clear: only a particle-like name is this kind's; the others go on to
// the next kind without a report.
int clear_particle(Term s)
{
    if (!particle_declared(s))
        return 0;
    ClearParticle(s);
    return 1;
}

}  // namespace

bool prtc_pdg(Term p, long* n)
{
    for (const char* key : {"_pdg", "_PDG", "_pdgcode", "_PDGcode"}) {
        Term v = GetAtomProperty(p, NewAtom(key, 0));
        if (is_integer(v)) {
            *n = IntegerValue(v);
            return true;
        }
        if (is_compound(v) && CompoundName(v) == OPR_MINUS && CompoundArity(v) == 1 &&
            is_integer(CompoundArg1(v))) {
            *n = -IntegerValue(CompoundArg1(v));
            return true;
        }
    }
    return false;
}

// Ties the statement names to the handlers above. User properties need no entry here, as they take
// the type of mass when they are registered.
void particles_bind_statements()
{
    SetStatementHandler("particle", ProcessParticle);
    SetStatementHandler("field", ProcessParticle);
    for (const char* s : {"scalar", "spinor", "vector", "spinor3", "tensor"})
        SetStatementHandler(s, ProcessSpinStmt);
    SetStatementHandler("prtcformat", ProcPrtcFormat);
    SetStatementHandler("prtcproperty", ProcPrtcProperty);
    for (const char* s : {"mass", "width", "echarge"})
        SetStatementHandler(s, ProcPrtcFunc);
    SetStatementHandler("ghost", ProcGhost);
    // ghost and ccghost share one handler, which tells them apart by the name of the call, as up
    // and down do with theirs.
    SetStatementHandler("ccghost", ProcGhost);
    SetStatementHandler("up", ProcUpDown);
    SetStatementHandler("down", ProcUpDown);
    clear_handlers[CLEAR_PARTICLE] = clear_particle;
    is_declared_as[CLEAR_PARTICLE] = particle_declared;
}
