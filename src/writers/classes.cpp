// Particle classes: particles that differ only in their generation written
// as one particle with a generation index. The class statement, the class
// tables, the merging of the members' vertices into class vertices whose
// couplings carry generated coupling matrices MTR001, MTR002, ..., and the
// pieces of the FeynArts and Fortran files that describe classes and
// matrices.
#include "writers/writers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

// Collapses vertices of like particles into one vertex per class, moving the differences between
// generations into numeric arrays. Declaring a class stamps its members with a class number and a
// generation; alg2_setcls later uses those stamps to gather matching vertices, replace members by
// class names and turn the gathered couplings into matrices. The matrices collect in mtr_known,
// which the Fortran writers print as declarations and assignments. cls_wrt_nms adds the class mass
// arrays to the same list, so it has to run before the Fortran writers if these arrays are to
// appear there. classes_bind_statements resets the shared tables for a new run.
int cls_no = 1;
// Indexed by class number; numbering starts at 1, so slot 0 stays empty and 0 can mean "no class"
// in return values.
Term cls_names[128];
// Copies of the declared member lists. A member's position in its list, counted from 1, is its
// generation.
Term cls_membs[128];
// Set once cls_prt_info has handed out a class; class_one clears the marks for the whole table.
int cls_ini[128];
// List of terms name = entries, where an entry is tuple : monomials and elements without an entry
// are zero. The dimensions are not in the list but in the OPR_CLASS property of the name.
Term mtr_known = 0;
int mtr_no = 0;
// Relation between elements with swapped generations while mk_mtr runs: 0 plain copy, 1 complex
// conjugate, 2 opposite sign. setcls_1 sets it before each mk_mtr call and puts it back to 0 at
// the end.
int spec_symm = 0;
RUN_STATE(cls_no, cls_names, cls_membs, cls_ini, mtr_known, mtr_no, spec_symm);

namespace {

constexpr int kClassSlots = 128;
constexpr int kClassLimit = 127;  // the number that may not be given any more
constexpr int kMaxClassVertex = 8;

// Argument positions in the eight-argument particle record; class records built in class_one use
// the same layout.
constexpr int kRecName = 1, kRecAnti = 2, kRecFull = 3, kRecSpin = 4, kRecMass = 5;

bool is_rec(Term r) { return is_compound(r) && CompoundName(r) == OPR_PARTICLE && CompoundArity(r) == 8; }

// field(P, kind) record of a derived field; kind < 0 accepts any kind.
bool is_field_rec(Term r, int kind)
{
    return is_compound(r) && CompoundName(r) == OPR_FIELD && CompoundArity(r) == 2 &&
           is_integer(CompoundArg2(r)) && (kind < 0 || IntegerValue(CompoundArg2(r)) == kind);
}

// A missing or non-integer argument reads as 0, so a record without a spin counts as spin 0.
int int_arg(Term c, int n)
{
    Term a = CompoundArgN(c, n);
    return is_integer(a) ? IntegerValue(a) : 0;
}

// Class number of a member (and its generation), or 0.
int member_class(Term p, int* gen)
{
    Term c = is_atom(p) ? GetAtomProperty(p, OPR_CLASS) : 0;
    // OPR_CLASS is a two-argument compound on a member, a plain integer on a class name and a list
    // of dimensions on a matrix name. The shape test keeps the three apart, so a particle already
    // replaced by its class is not taken for a member again.
    if (!is_compound(c) || CompoundName(c) != OPR_CLASS || CompoundArity(c) != 2)
        return 0;
    int n = int_arg(c, 1);
    if (n <= 0 || n >= cls_no)
        return 0;
    if (gen)
        *gen = int_arg(c, 2);
    return n;
}

// The record a member stands for: its own, or for a Goldstone object P.f
// the record of P (*parent = P). 0 for other derived fields.
Term member_record(Term p, Term* parent)
{
    Term t = GetAtomProperty(p, PROP_TYPE);
    *parent = p;
    if (is_rec(t))
        return t;
    if (is_field_rec(t, 1)) {
        *parent = CompoundArg1(t);
        Term r = GetAtomProperty(*parent, PROP_TYPE);
        return is_rec(r) ? r : 0;
    }
    return 0;
}

bool is_goldstone(Term p) { return is_field_rec(GetAtomProperty(p, PROP_TYPE), 1); }

// The conjugate of a member: through its anti2 partner where it has one
// (ghosts), else its anti.
Term cls_conj(Term p)
{
    Term a2 = GetAtomProperty(p, A_ANTI2);
    if (is_atom(a2)) {
        Term a = GetAtomProperty(a2, A_ANTI);
        if (is_atom(a))
            return a;
    }
    return GetAtomProperty(p, A_ANTI);
}

Term class_record(int c) { return GetAtomProperty(cls_names[c], PROP_TYPE); }

std::vector<Term> list_vector(Term l)
{
    // The vector holds the list's own terms, not copies; they remain owned by the list and must
    // not be freed through the vector.
    std::vector<Term> v;
    for (; l; l = ListTail(l))
        v.push_back(ListFirst(l));
    return v;
}

// ---- the class statement --------------------------------------------------------------

void class_error(int code) { ErrorInfo(code); }

void member_msg(const char* before, Term p, const char* after)
{
    std::printf("%s", before);
    // NoQuotes is global to the term printer, so it is put back to the caller's value rather than
    // to 0.
    int saved = NoQuotes;
    NoQuotes = 1;
    WriteTerm(p);
    NoQuotes = saved;
    std::printf("%s", after);
}

void class_one(Term item);

// N with its first character's case swapped: the antiparticle class.
Term swapped_name(Term n)
{
    // For example "Lep" becomes "lep" and "qua" becomes "Qua"; the other letters keep their case,
    // so applying it twice gives the first name back.
    std::string s = AtomValue(n);
    unsigned char c = static_cast<unsigned char>(s[0]);
    s[0] = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
    return NewAtom(s.c_str(), 0);
}

// One N = [P1, ..., Pn]; consumes item.
void class_one(Term item)
{
    // A new declaration makes the whole table reportable again, so cls_prt_info starts afresh for
    // the classes declared before this one too.
    for (int& f : cls_ini)
        f = 0;
    Term name = 0, members = 0;
    if (is_compound(item) && CompoundName(item) == OPR_EQSIGN && CompoundArity(item) == 2) {
        name = CompoundArg1(item);
        members = CompoundArg2(item);
    }
    if (!is_atom(name) || !is_list(members)) {
        class_error(325);
        std::printf("bad argument in class statement\n");
        FreeAtomic(item);
        return;
    }
    const char* ns = AtomValue(name);
    if (GetAtomProperty(name, PROP_TYPE)) {
        class_error(325);
        std::printf("class: name %s is already in use.\n", ns);
        FreeAtomic(item);
        return;
    }
    // Only the first three characters are tested: "Lep" and "Lep2" pass, "Le" and "L1p" are
    // refused.
    if (std::strlen(ns) < 3 || !std::isalpha(static_cast<unsigned char>(ns[0])) ||
        !std::isalpha(static_cast<unsigned char>(ns[1])) || !std::isalpha(static_cast<unsigned char>(ns[2]))) {
        class_error(325);
        std::printf("class: name '%s': must be 3 letters.\n", ns);
        FreeAtomic(item);
        return;
    }

    // m borrows its terms from item, and recs and parents hold terms that belong to atom
    // properties. Freeing item is therefore the whole cleanup on the refusal paths below.
    std::vector<Term> m = list_vector(members);
    std::vector<Term> recs(m.size()), parents(m.size());
    int kind0 = 0;
    for (std::size_t k = 0; k < m.size(); ++k) {
        Term p = m[k];
        Term ind = 0;
        if (!is_atom(p) || !is_particle(p, &ind)) {
            class_error(325);
            member_msg("class: '", p, "' is not a particle.\n");
            FreeAtomic(item);
            return;
        }
        // The class takes its index list from the first member, so the others must have the same
        // one.
        if (!EqualTerms(GetAtomProperty(p, PROP_INDEX), GetAtomProperty(m[0], PROP_INDEX))) {
            class_error(325);
            std::printf("class %s: ", ns);
            std::printf("'%s' and '%s' have different indices.\n", AtomValue(m[0]), AtomValue(p));
            FreeAtomic(item);
            return;
        }
        // A member written twice would hold two generations at once.
        if (GetAtomProperty(p, OPR_CLASS) || std::find(m.begin(), m.begin() + k, p) != m.begin() + k) {
            class_error(325);
            std::printf("class %s: ", ns);
            std::printf("'%s' is already a member of another class.\n", AtomValue(p));
            FreeAtomic(item);
            return;
        }
        recs[k] = member_record(p, &parents[k]);
        if (!recs[k]) {
            class_error(325);
            member_msg("class: '", p, "' can not be class member.\n");
            FreeAtomic(item);
            return;
        }
        Term r = recs[k];
        // 1 is self-conjugate, 2 the particle of a pair, 3 its antiparticle. A Goldstone object is
        // judged by its parent, since parents[k] is what gets compared with the record's name.
        // Members must agree because one class record has to describe them together, and kind 2
        // later triggers the declaration of the antiparticle class.
        int kind = CompoundArgN(r, kRecName) == CompoundArgN(r, kRecAnti) ? 1
                   : parents[k] == CompoundArgN(r, kRecName)             ? 2
                                                                         : 3;
        if (k == 0)
            kind0 = kind;
        else if (kind != kind0) {
            class_error(325);
            std::printf("class: '%s': can not mix charged and neutral particles.\n", ns);
            FreeAtomic(item);
            return;
        }
    }

    // The partner class is checked before anything is set, so that a
    // refused class leaves its members free.
    int n = static_cast<int>(m.size());
    // A partner is a declared class whose first member is the conjugate of this class's first
    // member. Beyond that the lists must match position by position, because generation k of one
    // class has to be the conjugate of generation k of the other.
    Term a = cls_conj(m[0]);
    int partner = 0;
    for (int c = 1; c < cls_no; ++c) {
        if (!cls_membs[c] || ListFirst(cls_membs[c]) != a)
            continue;
        std::vector<Term> pm = list_vector(cls_membs[c]);
        if (static_cast<int>(pm.size()) != n) {
            class_error(144);
            std::printf("classes %s/%s: different lengths.\n", AtomValue(cls_names[c]), ns);
            FreeAtomic(item);
            return;
        }
        for (int k = 0; k < n; ++k)
            if (cls_conj(m[k]) != pm[k]) {
                class_error(900);
                std::printf("classes %s/%s: '%s'/'%s' are not conjugated.\n", AtomValue(cls_names[c]), ns,
                            AtomValue(m[k]), AtomValue(pm[k]));
                FreeAtomic(item);
                return;
            }
        partner = c;
        break;
    }
    // Numbers 1 to 126 can be given out; asking for one more ends the program before a table is
    // written.
    if (cls_no >= kClassLimit) {
        InternalError("Internal error - too many classes\n");
        std::fflush(stdout);
        std::exit(1);
    }
    int c = cls_no;

    Term ind = CopyTerm(GetAtomProperty(m[0], PROP_INDEX));
    // The class name gets the members' indices plus one more that ranges over the n generations.
    // It goes last, which is also where setcls_1 puts the generation slot when it renumbers a
    // vertex.
    ind = AppendLast(ind, MakeCompound2(A_I, MakeCompound2(OPR_WILD, NewInteger(n), NewInteger(n)), 0));
    SetAtomProperty(name, PROP_INDEX, ind);
    SetAtomProperty(name, OPR_CLASS, NewInteger(c));

    int spin0 = 0, massive = 0, massless = 0;
    for (int k = 0; k < n; ++k) {
        // A Goldstone object counts as spin 0; the record reached through it is its parent's and
        // holds the parent's spin.
        int spin = is_goldstone(m[k]) ? 0 : int_arg(recs[k], kRecSpin);
        if (CompoundArgN(recs[k], kRecMass))
            ++massive;
        else
            ++massless;
        if (k == 0)
            spin0 = spin;
        else if (spin != spin0) {
            // A spin mismatch is reported without ending the declaration; the class record is
            // built with the first member's spin.
            class_error(144);
            std::printf("class %s: different spin particles.\n", ns);
        }
        // This stamp is what ties a particle to its class from here on. It is set after the
        // refusals above, and those test it to keep a particle out of a second class.
        SetAtomProperty(m[k], OPR_CLASS, MakeCompound2(OPR_CLASS, NewInteger(c), NewInteger(k + 1)));
    }
    if (massive && massless) {
        WarningInfo(0);
        std::printf("class %s: mixing massive and massless particles.\n", ns);
    }

    if (partner) {
        // The partner's record was built with its own name as antiparticle. It is corrected in
        // place and then copied, so both classes carry the same name/anti pair, spin and mass
        // name, and a class can tell that it is the antiparticle by comparing its name with the
        // record's first argument.
        Term prec = class_record(partner);
        SetCompoundArg(prec, kRecAnti, name);
        SetAtomProperty(name, PROP_TYPE, CopyTerm(prec));
    } else {
        // Name and antiparticle start out equal, which describes a self-conjugate class; if a
        // partner class is declared later, it overwrites the second of the two.
        Term rec = MakeCompound(OPR_PARTICLE, 8);
        SetCompoundArg(rec, kRecName, name);
        SetCompoundArg(rec, kRecAnti, name);
        SetCompoundArg(rec, kRecFull, NewAtom(sWriteTermString(members).c_str(), 0));
        SetCompoundArg(rec, kRecSpin, NewInteger(spin0));
        // One massive member is enough to give the class a mass. Class Lep then gets the mass name
        // LepMass, an array whose elements cls_wrt_nms fills in; with no massive member the
        // argument stays 0.
        if (massive)
            SetCompoundArg(rec, kRecMass, NewAtom((std::string(ns) + "Mass").c_str(), 0));
        SetAtomProperty(name, PROP_TYPE, rec);
    }
    if (Term col = GetAtomProperty(m[0], A_COLOR))
        SetAtomProperty(name, A_COLOR, CopyTerm(col));

    cls_names[c] = name;
    cls_membs[c] = CopyTerm(members);
    // The class must be counted before the recursive call below, because the partner search runs
    // over numbers smaller than cls_no.
    ++cls_no;

    // The antiparticle class, unless it was declared first and is the
    // partner already.
    if (kind0 == 2 && !partner) {
        // Built in member order, so that a generation has the same number in both classes.
        Term anti = 0;
        for (Term p : m)
            anti = AppendLast(anti, GetAtomProperty(p, A_ANTI));
        FreeAtomic(item);
        class_one(MakeCompound2(OPR_EQSIGN, swapped_name(name), anti));
        return;
    }
    FreeAtomic(item);
}

}  // namespace

Term ProcClass(Term t, int ind)
{
    (void)ind;
    Term arg = is_compound(t) && CompoundArity(t) == 1 ? ConsumeCompoundArg(t, 1) : 0;
    FreeAtomic(t);
    if (!arg) {
        class_error(325);
        std::printf("bad argument in class statement\n");
        return 0;
    }
    Term items = CommaToList(arg);
    for (Term l = items; l; l = ListTail(l)) {
        Term it = ListFirst(l);
        // class_one consumes the item, so the cell is emptied first and RemoveList afterwards has
        // only cells to release. A refused item does not keep the following ones from being
        // declared.
        ChangeList(l, 0);
        class_one(it);
    }
    RemoveList(items);
    return 0;
}

// ---- members and class names --------------------------------------------------------

Term prt2cls(Term* p)
{
    // On success the caller's particle is replaced by the class name, which is also returned; for
    // a particle outside any class the result is 0 and *p is left alone.
    int c = member_class(*p, nullptr);
    if (!c)
        return 0;
    *p = cls_names[c];
    return *p;
}

Term cls_class_of(Term p)
{
    if (cls_no <= 1)
        return 0;  // no class declared: every particle order compares names only
    int c = member_class(p, nullptr);
    return c ? cls_names[c] : 0;
}

int cls_prt_info(Term* record, Term* p)
{
    // Lets a caller that walks the particles one by one handle a class once. The first member met
    // returns the class size and replaces *record and *p by those of the class; later members
    // return 0 with *record cleared. A particle without a class also returns 0, but its *record is
    // untouched, and that is how the two cases differ.
    int c = member_class(*p, nullptr);
    if (!c)
        return 0;
    if (cls_ini[c]) {
        *record = 0;
        return 0;
    }
    cls_ini[c] = 1;
    *record = class_record(c);
    *p = cls_names[c];
    return ListLength(cls_membs[c]);
}

// ---- the FeynArts model file ---------------------------------------------------------

void cls_wrt_ind(FILE* f)
{
    for (int c = 1; c < cls_no; ++c) {
        Term rec = class_record(c);
        // The antiparticle class has its partner's name in its record and is skipped, so a pair
        // gets a single index range.
        if (is_rec(rec) && CompoundArgN(rec, kRecName) == cls_names[c])
            std::fprintf(f, "IndexRange[ Index[%s] ] = Range[%ld]\n", AtomValue(cls_names[c]),
                         static_cast<long>(ListLength(cls_membs[c])));
    }
}

void cls_wrt_nms(FILE* f, Term colored_masses)
{
    static const char* const forms[] = {"S[%d, {%d}]\n", "F[%d, {%d}]\n", "V[%d, {%d}]\n"};
    for (int c = 1; c < cls_no; ++c) {
        // The property is a pair of field kind and number, the kind selecting one of the forms
        // above. A negative number marks the antiparticle: for the pair 1, -3 the first member is
        // written as -F[3, {1}], the second as -F[3, {2}].
        Term num = GetAtomProperty(cls_names[c], A_FANUM);
        if (!is_list(num) || ListLength(num) != 2)
            continue;
        int kind = IntegerValue(ListFirst(num)), no = IntegerValue(ListFirst(ListTail(num)));
        if (kind < 0 || kind > 2)
            continue;
        int k = 0;
        for (Term l = cls_membs[c]; l; l = ListTail(l)) {
            std::fprintf(f, "prt[\"%s\"] = %s", AtomValue(ListFirst(l)), no < 0 ? "-" : "");
            std::fprintf(f, forms[kind], no < 0 ? -no : no, ++k);
        }
    }
    std::fprintf(f, "\n");

    std::vector<Term> colored = list_vector(colored_masses);
    for (int c = 1; c < cls_no; ++c) {
        Term rec = class_record(c);
        if (!is_rec(rec) || !CompoundArgN(rec, kRecMass))
            continue;
        Term n1 = CompoundArgN(rec, kRecName), n2 = CompoundArgN(rec, kRecAnti);
        // The two classes of a pair share one mass array; leaving out the antiparticle class keeps
        // it from being written and recorded twice.
        if (cls_names[c] == n2 && n2 != n1)
            continue;
        Term mname = CompoundArgN(rec, kRecMass);
        Term entries = 0;
        int k = 0;
        for (Term l = cls_membs[c]; l; l = ListTail(l)) {
            Term parent;
            // For a Goldstone object this is the parent's record, so the parent's mass is written.
            Term mr = member_record(ListFirst(l), &parent);
            Term mass = mr ? CompoundArgN(mr, kRecMass) : 0;
            ++k;
            std::fprintf(f, "%s[%d] = %s;\n", AtomValue(mname), k, mass ? AtomValue(mass) : "0");
            // A massless member's element stays at the zero the Fortran
            // initialization gives every element first.
            if (mass)
                entries = AppendLast(
                    entries,
                    MakeCompound2(OPR_COLON, MakeList1(NewInteger(k)),
                                  MakeList1(a2_mterm(NewInteger(1), MakeList1(MakeCompound2(OPR_POW, mass, NewInteger(1))), 0))));
        }
        // With a dimension and a list of entries the mass array looks like a one-dimensional
        // coupling matrix, and the Fortran writers need no separate code for it. For three members
        // of which the first is massless, the dimension is 3 and the entries are those of elements
        // 2 and 3.
        SetAtomProperty(mname, OPR_CLASS, MakeList1(NewInteger(k)));
        mtr_known = AppendLast(mtr_known, MakeCompound2(OPR_EQSIGN, mname, entries));
        // Masses that belong to a class get a pattern that passes the generation on. They are
        // taken out of the vector here, so the loop after this one sees just the names no class
        // has claimed.
        for (auto it = colored.begin(); it != colored.end();) {
            if (*it == mname) {
                std::fprintf(f, "%s[gen_, _] := %s[gen];\n", AtomValue(mname), AtomValue(mname));
                it = colored.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Term m : colored)
        std::fprintf(f, "%s[_] = %s\n", AtomValue(m), AtomValue(m));
    std::fprintf(f, "\n");
}

// ---- the class step -------------------------------------------------------------------

namespace {

// One generation tuple of a group and the monomials that have it.
struct SEntry {
    std::vector<int> tuple;
    Term monos = 0;  // List of mterm(factor, params, 0)
};

// Monomials with one structure list.
struct SGroup {
    Term structs = 0;
    std::vector<SEntry> entries;
};

bool is_pow(Term t) { return is_compound(t) && CompoundName(t) == OPR_POW && CompoundArity(t) == 2; }

bool is_infinitesimal(Term name) { return is_atom(name) && GetAtomProperty(name, A_INFINITESIMAL); }

// The generations of the members among a vertex's particles, in order.
std::vector<int> generation_tuple(Term particles)
{
    // Particles outside a class add nothing, so the tuple can be shorter than the vertex: members
    // of generations 1 and 2 together with a classless vector give {1, 2}. setcls_1 collects sizes
    // and classes in the same order, so one position means the same particle in all three.
    std::vector<int> t;
    for (Term l = particles; l; l = ListTail(l)) {
        int g = 0;
        if (member_class(CompoundArg1(ListFirst(l)), &g))
            t.push_back(g);
    }
    return t;
}

// Moves the monomials of v into the groups: common factor and parameters
// back in first, structures sorted, the first infinitesimal power moved to
// the front of the structures so that no matrix absorbs it.
void group_vertex(Term v, std::vector<SGroup>& groups)
{
    // Common factor and parameters belong to a single vertex and would be lost on merging, so they
    // are multiplied back into its monomials before these leave it.
    alg2_decommon_n(v);
    alg2_decommon_s(v);
    std::vector<int> tuple = generation_tuple(a2_particles(v));
    // Taking the monomials out leaves the vertex empty, and setcls_1 passes over empty vertices. A
    // vertex merged into an earlier one is thus not processed a second time.
    Term monos = ConsumeCompoundArg(v, 5);
    for (Term l = monos; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        // Sorting gives the same product of structures the same list whatever order its factors
        // came in; the group search below compares lists term by term.
        Term sl = SortedList(ConsumeCompoundArg(m, 3), sp_cmp);
        Term pl = ConsumeCompoundArg(m, 2);
        for (Term p = pl; p; p = ListTail(p))
            if (is_infinitesimal(CompoundArg1(ListFirst(p)))) {
                Term e = CopyTerm(ListFirst(p));
                pl = CutFromList(pl, p);
                sl = AppendFirst(sl, e);
                break;
            }
        SetCompoundArg(m, 2, pl);
        // Different structures need different matrices, so the structure list is the key of a
        // group. A new group takes over sl, an existing one has its own copy and sl is freed.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const SGroup& x) { return EqualTerms(x.structs, sl); });
        if (g == groups.end()) {
            groups.push_back(SGroup{});
            g = groups.end() - 1;
            g->structs = sl;
        } else {
            FreeAtomic(sl);
        }
        // Monomials with the same structures and the same generations are terms of one matrix
        // element and are written later as a sum.
        auto e = std::find_if(g->entries.begin(), g->entries.end(), [&](const SEntry& x) { return x.tuple == tuple; });
        if (e == g->entries.end()) {
            g->entries.push_back(SEntry{});
            e = g->entries.end() - 1;
            e->tuple = tuple;
        }
        e->monos = AppendLast(e->monos, m);
    }
    RemoveList(monos);
}

Term tuple_term(const std::vector<int>& t)
{
    Term l = 0;
    for (int x : t)
        l = AppendLast(l, NewInteger(x));
    return l;
}

// Name of a reference to the entry with tuple t; the hermitian form has a
// second parenthesis that closes the dconjg( written in front of it.
Term reference_atom(const std::vector<int>& t, int symm)
{
    // Generations 1 and 2 give "(1,2)", or "(1,2))" in the hermitian case. The matrix name is
    // missing because it is not known yet; cls_write_matr puts it in front and recognizes the atom
    // by its opening parenthesis.
    std::string s = "(";
    for (std::size_t k = 0; k < t.size(); ++k)
        s += (k ? "," : "") + std::to_string(t[k]);
    s += symm == 1 ? "))" : ")";
    return NewAtom(s.c_str(), 0);
}

void negate_factors(Term monos)
{
    for (Term l = monos; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        // A factor is an integer or a fraction; of a fraction just the numerator changes sign, in
        // place.
        Term f = a2m_factor(m);
        if (is_integer(f))
            SetCompoundArg(m, 1, NewInteger(-IntegerValue(f)));
        else
            SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
    }
}

bool tuple_less(const SEntry& a, const SEntry& b) { return a.tuple < b.tuple; }

void sort_entries(std::vector<SEntry>& e)
{
    // After sorting, equal tuples are neighbours, so one pass finds two entries that claim the
    // same element.
    std::stable_sort(e.begin(), e.end(), tuple_less);
    for (std::size_t k = 1; k < e.size(); ++k)
        if (e[k].tuple == e[k - 1].tuple)
            InternalError("internal error: mtrcmp(cls)\n");
}

// The matrix of one group's entries (consumed); *cf and *cp receive the
// factor and parameters common to all its elements.
Term mk_mtr(std::vector<SEntry>& entries, const std::vector<int>& sizes, const std::vector<Term>& classes,
            Term* cf, Term* cp)
{
    // The order matters twice: the unit test below expects generation k + 1 at position k, and
    // equal matrices must give equal entry lists to be found again in mtr_known.
    sort_entries(entries);

    // Common factor and parameters of all elements together, through a
    // scratch vertex that holds the monomials without owning them.
    Term all = 0;
    for (SEntry& e : entries)
        for (Term l = e.monos; l; l = ListTail(l))
            all = AppendLast(all, ListFirst(l));
    Term scratch = MakeCompound(A_ALG2, 5);
    SetCompoundArg(scratch, 5, all);
    alg2_common_n(scratch);
    alg2_common_s(scratch);
    *cf = ConsumeCompoundArg(scratch, 2);
    *cp = ConsumeCompoundArg(scratch, 3);
    // The monomials still belong to the entries. The list is therefore taken out of the scratch
    // vertex before that is freed, and its cells alone are released.
    RemoveList(ConsumeCompoundArg(scratch, 5));
    FreeAtomic(scratch);

    // A unit matrix between two classes of one size is IndexDelta.
    if (sizes.size() == 2 && sizes[0] == sizes[1] && static_cast<int>(entries.size()) == sizes[0]) {
        // The test runs after the common part has been taken out. A coupling g on (1,1), (2,2) and
        // (3,3) and nowhere else leaves g in *cp and a bare 1 in each entry, which passes; a
        // coupling that differs between generations leaves something behind and becomes a numbered
        // matrix.
        bool unit = true;
        for (std::size_t k = 0; k < entries.size() && unit; ++k) {
            const SEntry& e = entries[k];
            int want = static_cast<int>(k) + 1;
            unit = e.tuple.size() == 2 && e.tuple[0] == want && e.tuple[1] == want && ListLength(e.monos) == 1;
            if (unit) {
                Term m = ListFirst(e.monos);
                Term f = a2m_factor(m);
                unit = is_integer(f) && IntegerValue(f) == 1 && a2m_params(m) == 0;
            }
        }
        if (unit) {
            for (SEntry& e : entries)
                FreeAtomic(e.monos);
            entries.clear();
            return A_DELTA;
        }
    }

    // Generations of one class repeated in the vertex: elements in
    // ascending order, the others referring to them.
    for (std::size_t k = 0; k < classes.size();) {
        // Finds a run k..l of neighbouring particles of one class; the elements of such a run are
        // related by exchanging generations.
        std::size_t l = k;
        while (l + 1 < classes.size() && classes[l + 1] == classes[k])
            ++l;
        if (l > k) {
            for (SEntry& e : entries) {
                // The sign has to be changed before the sort, which forgets the old order. A
                // coupling c found at (2,1) is stored as -c at (1,2), and the reference then
                // written for (2,1) negates it back to c.
                if (spec_symm == 2 && e.tuple[k + 1] < e.tuple[k])
                    negate_factors(e.monos);
                std::sort(e.tuple.begin() + static_cast<long>(k), e.tuple.begin() + static_cast<long>(l) + 1);
            }
            // The loop appends references to the same vector, so the count is fixed first to keep
            // it from running over its own additions. The tuples are copied for a related reason:
            // push_back may move the entries.
            std::size_t present = entries.size();
            for (std::size_t j = 0; j < present; ++j) {
                std::vector<int> perm = entries[j].tuple;
                std::vector<int> own = perm;
                std::sort(perm.begin() + static_cast<long>(k), perm.begin() + static_cast<long>(l) + 1);
                // The walk starts from the ascending arrangement and visits each distinct one
                // once. From (1,1,2) it makes references at (1,2,1) and (2,1,1); an element such
                // as (2,2) gets none.
                do {
                    if (perm == own)
                        continue;
                    SEntry r;
                    r.tuple = perm;
                    // A reference is a monomial with factor 1 and the atom as its parameter. The
                    // place of the structure list holds the value of spec_symm instead, for
                    // cls_write_matr to read.
                    Term mono = a2_mterm(NewInteger(1),
                                         MakeList1(MakeCompound2(OPR_POW, reference_atom(own, spec_symm), NewInteger(1))),
                                         spec_symm ? NewInteger(spec_symm) : 0);
                    r.monos = MakeList1(mono);
                    entries.push_back(r);
                } while (std::next_permutation(perm.begin() + static_cast<long>(k),
                                               perm.begin() + static_cast<long>(l) + 1));
            }
            // An ascending tuple comes before its other arrangements in this order, so the Fortran
            // code assigns an element before a reference reads it. The sort also reports an
            // element that was filled from two sides.
            sort_entries(entries);
        }
        k = l + 1;
    }

    Term et = 0;
    for (SEntry& e : entries)
        et = AppendLast(et, MakeCompound2(OPR_COLON, tuple_term(e.tuple), e.monos));
    entries.clear();
    Term dims = 0;
    for (int s : sizes)
        dims = AppendLast(dims, NewInteger(s));

    for (Term l = mtr_known; l; l = ListTail(l)) {
        Term known = ListFirst(l);
        Term mt = CompoundArg1(known);
        // An identical matrix is reused under its existing name. The dimensions must be compared
        // too: entries list just the elements that are present, so a 3 by 3 and a 3 by 4 matrix
        // can have the same list.
        if (EqualTerms(CompoundArg2(known), et) && EqualTerms(GetAtomProperty(mt, OPR_CLASS), dims)) {
            FreeAtomic(et);
            FreeAtomic(dims);
            return mt;
        }
    }
    char name[32];
    std::snprintf(name, sizeof name, "MTR%03d", ++mtr_no);
    Term mt = NewAtom(name, 0);
    SetAtomProperty(mt, OPR_CLASS, dims);
    mtr_known = AppendLast(mtr_known, MakeCompound2(OPR_EQSIGN, mt, et));
    return mt;
}

// Class names of a particle list, members replaced.
std::vector<Term> class_names(Term particles)
{
    std::vector<Term> out;
    for (Term l = particles; l; l = ListTail(l)) {
        Term p = CompoundArg1(ListFirst(l));
        Term c = cls_class_of(p);
        out.push_back(c ? c : p);
    }
    return out;
}

Term kind_of(Term entry)
{
    Term k = CompoundArg2(entry);
    return is_compound(k) ? CompoundName(k) : 0;
}

// v + the number of slots s_j (j from 0) with s_j - j <= v.
int shifted(int v, const std::vector<int>& slots)
{
    // s_j - j is the old number of the first index that comes after slot j. With slots {2, 4}, old
    // indices 1, 2, 3 become 1, 3, 5: index 2 has one slot before it and index 3 has two.
    int m = 0;
    for (std::size_t j = 0; j < slots.size(); ++j)
        if (slots[j] - static_cast<int>(j) <= v)
            ++m;
    return v + m;
}

void shift_indices(Term structs, const std::vector<int>& slots)
{
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        // Powers kept among the structures have no index list and are passed over. In a moment the
        // first argument is a particle number, which does not change; the index numbers are in the
        // second.
        if (!is_compound(s) || CompoundArity(s) != 2 ||
            (CompoundName(s) != OPR_SPECIAL && CompoundName(s) != A_MOMENT))
            continue;
        for (Term i = CompoundArg2(s); i; i = ListTail(i))
            if (is_integer(ListFirst(i)))
                ChangeList(i, NewInteger(shifted(IntegerValue(ListFirst(i)), slots)));
    }
}

// Turns v into a class vertex by collecting the monomials of v and of the later vertices in rest
// that have the same classes in the same order. Those later vertices stay in the list without
// monomials. As alg2_setcls walks from front to back, the first vertex of a kind gathers the
// others.
void setcls_1(Term v, Term rest)
{
    Term prt = a2_particles(v);
    int np = ListLength(prt);
    // Skips vertices that an earlier one has already absorbed, and those with fewer than two or
    // more than eight particles, which keep their member names.
    if (!a2_monomials(v) || np < 2 || np > kMaxClassVertex)
        return;
    std::vector<int> sizes;
    std::vector<Term> classes;
    for (Term l = prt; l; l = ListTail(l)) {
        int c = member_class(CompoundArg1(ListFirst(l)), nullptr);
        if (c) {
            sizes.push_back(ListLength(cls_membs[c]));
            classes.push_back(cls_names[c]);
        }
    }
    if (sizes.empty())
        return;
    // Taken before the particles of v are renamed; the later vertices still hold members, and
    // class_names maps both sides to the same names.
    std::vector<Term> names = class_names(prt);

    std::vector<SGroup> groups;
    group_vertex(v, groups);
    for (Term w = rest; w; w = ListTail(w)) {
        Term wv = ListFirst(w);
        if (!a2_monomials(wv) || ListLength(a2_particles(wv)) != np || class_names(a2_particles(wv)) != names)
            continue;
        group_vertex(wv, groups);
    }

    // Class particles with one index more: their generation slot.
    std::vector<int> slots;
    // Indices are numbered through the whole vertex, so a generation slot after one particle
    // pushes up the numbers of the particles behind it. The structures still use the old numbers
    // until shift_indices runs below.
    int counter = 0;
    for (Term l = prt; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term p = CompoundArg1(e);
        Term k = CompoundArg2(e);
        Term nl = 0;
        for (Term i = is_compound(k) ? CompoundArg1(k) : 0; i; i = ListTail(i))
            nl = AppendLast(nl, NewInteger(++counter));
        Term c = cls_class_of(p);
        if (c) {
            nl = AppendLast(nl, NewInteger(++counter));
            slots.push_back(counter);
            SetCompoundArg(e, 1, c);
        }
        if (is_compound(k)) {
            FreeAtomic(ConsumeCompoundArg(k, 1));
            SetCompoundArg(k, 1, nl);
        } else {
            FreeAtomic(nl);
        }
    }
    for (SGroup& g : groups)
        shift_indices(g.structs, slots);

    std::vector<Term> kinds;
    for (Term l = prt; l; l = ListTail(l))
        kinds.push_back(kind_of(ListFirst(l)));
    // Read after the renaming, so equality means the same class even if the two members were of
    // different generations.
    Term p1 = CompoundArg1(ListFirst(prt)), p2 = CompoundArg1(ListFirst(ListTail(prt)));
    bool ffv = np == 3 && kinds[0] == OPR_SPINOR && kinds[1] == OPR_SPINOR && kinds[2] == OPR_VECTOR && p1 == p2;
    bool ssv = np == 3 && kinds[0] == OPR_SCALAR && kinds[1] == OPR_SCALAR && kinds[2] == OPR_VECTOR && p1 == p2;

    Term slot_list = 0;
    for (int s : slots)
        slot_list = AppendLast(slot_list, NewInteger(s));

    Alg1List out;
    for (SGroup& g : groups) {
        spec_symm = ffv ? 1 : 0;
        if (ssv) {
            // The exchange sign applies when, apart from a leading power, the sole structure is
            // the moment of one of the two scalars. A moment of the third particle leaves
            // spec_symm at 0, and any other structure is reported.
            Term sl = g.structs;
            if (sl && is_pow(ListFirst(sl)))
                sl = ListTail(sl);
            Term s = sl ? ListFirst(sl) : 0;
            if (sl && !ListTail(sl) && is_compound(s) && CompoundName(s) == A_MOMENT) {
                int n = IntegerValue(CompoundArg1(s));
                if (n == 1 || n == 2)
                    spec_symm = 2;
            } else {
                InternalError("Internal error (symmtr01)\n");
            }
        }
        Term cf = 0, cp = 0;
        // Consumes the entries. The common part comes back in cf and cp and goes in front of the
        // matrix as ordinary factor and parameters.
        Term mt = mk_mtr(g.entries, sizes, classes, &cf, &cp);
        Term sl = g.structs;
        g.structs = 0;
        // The infinitesimal (and an i) held apart go back to the front of
        // the parameters.
        while (sl && is_pow(ListFirst(sl))) {
            Term e = ListFirst(sl);
            ChangeList(sl, 0);
            sl = CutFromList(sl, sl);
            cp = AppendFirst(cp, e);
        }
        // The matrix joins the structures as a parameter with indices, and the slot list says
        // which generation indices of the vertex it is contracted with, in the order of its own
        // dimensions.
        sl = AppendLast(sl, MakeCompound2(OPR_PARAMETER, mt, CopyTerm(slot_list)));
        out.add(a2_mterm(cf ? cf : a2_frac(1, 1), cp, sl));
    }
    spec_symm = 0;
    FreeAtomic(slot_list);
    SetCompoundArg(v, 5, out.head);
    // group_vertex multiplied the common part into the monomials, so it is factored out again now
    // that the class vertex is complete.
    alg2_common_n(v);
    alg2_common_s(v);
}

}  // namespace

Term alg2_setcls(Term vertices)
{
    if (cls_no <= 1)
        return vertices;
    // Replaces derived fields of kind 4 by the particle they come from, so that their class can be
    // recognized. This is done for the whole list first, since setcls_1 compares a vertex with the
    // ones after it.
    for (Term l = vertices; l; l = ListTail(l))
        for (Term p = a2_particles(ListFirst(l)); p; p = ListTail(p)) {
            Term e = ListFirst(p);
            Term t = GetAtomProperty(CompoundArg1(e), PROP_TYPE);
            if (is_field_rec(t, 4))
                SetCompoundArg(e, 1, CompoundArg1(t));
        }
    for (Term l = vertices; l; l = ListTail(l))
        setcls_1(ListFirst(l), ListTail(l));
    for (int c = 1; c < cls_no; ++c) {
        Term rec = class_record(c);
        if (!is_rec(rec))
            continue;
        if (int_arg(rec, kRecSpin) == 1)
            SetAtomProperty(cls_names[c], A_GRASS, NewInteger(1));
        Term n1 = CompoundArgN(rec, kRecName), n2 = CompoundArgN(rec, kRecAnti);
        // class_one keeps the pairing in the class record alone; here it also becomes the A_ANTI
        // property of the class names.
        if (n1 != n2) {
            SetAtomProperty(n1, A_ANTI, n2);
            SetAtomProperty(n2, A_ANTI, n1);
        } else {
            SetAtomProperty(cls_names[c], A_ANTI, cls_names[c]);
        }
    }
    return vertices;
}

// ---- coupling matrices in the Fortran files --------------------------------------------

namespace {

bool has_i(Term entries)
{
    // One element with an i in its parameters makes the whole matrix complex, because a Fortran
    // array has a single type.
    for (Term l = entries; l; l = ListTail(l))
        for (Term m = CompoundArg2(ListFirst(l)); m; m = ListTail(m))
            for (Term p = a2m_params(ListFirst(m)); p; p = ListTail(p))
                if (CompoundArg1(ListFirst(p)) == A_I)
                    return true;
    return false;
}

bool is_reference(Term a) { return is_atom(a) && AtomValue(a)[0] == '('; }

std::vector<int> dims_of(Term m)
{
    std::vector<int> d;
    for (Term l = GetAtomProperty(m, OPR_CLASS); l; l = ListTail(l))
        d.push_back(IntegerValue(ListFirst(l)));
    return d;
}

}  // namespace

Term cls_real_matr()
{
    // The result is a new list of matrix names; class mass arrays in mtr_known are judged by the
    // same test as the numbered matrices.
    Term out = 0;
    for (Term l = mtr_known; l; l = ListTail(l))
        if (!has_i(CompoundArg2(ListFirst(l))))
            out = AppendLast(out, CompoundArg1(ListFirst(l)));
    return out;
}

void cls_write_decl(FILE* f)
{
    if (!mtr_known)
        return;
    std::vector<std::string> real, cplx, dims, all;
    for (Term l = mtr_known; l; l = ListTail(l)) {
        Term m = CompoundArg1(ListFirst(l));
        std::string n = AtomValue(m);
        (has_i(CompoundArg2(ListFirst(l))) ? cplx : real).push_back(n);
        all.push_back(n);
        std::vector<int> d = dims_of(m);
        for (std::size_t k = 0; k < d.size(); ++k)
            n += (k ? "," : "(") + std::to_string(d[k]);
        dims.push_back(n + ")");
    }
    if (!real.empty())
        fa_name_list(f, "      double precision ", real, 60, nullptr);
    std::fputs("\n", f);
    if (!cplx.empty())
        fa_name_list(f, "      double complex ", cplx, 60, nullptr);
    std::fputs("\n\n      dimension\n", f);
    fa_name_list(f, "     & ", dims, 55, "     & ");
    std::fputs("\n\n      common /mdl_mtrces/\n", f);
    fa_name_list(f, "     & ", all, 55, "     & ");
    std::fputs("\n\n", f);
    std::printf("Matrices: %d real %d complex\n", static_cast<int>(real.size()), static_cast<int>(cplx.size()));
}

void cls_write_matr(FILE* f)
{
    int saved_nq = NoQuotes;
    NoQuotes = 1;
    std::vector<Term> ms;
    for (Term l = mtr_known; l; l = ListTail(l))
        ms.push_back(ListFirst(l));

    // Every element starts at zero; matrices of equal dimensions share loops.
    for (std::size_t a = 0; a < ms.size(); ++a) {
        Term m = CompoundArg1(ms[a]);
        // The A_I property on a matrix name serves as a mark that its zero assignment has been
        // written inside the loops of an earlier matrix.
        if (GetAtomProperty(m, A_I))
            continue;
        std::vector<int> d = dims_of(m);
        for (std::size_t k = 0; k < d.size(); ++k)
            std::fprintf(f, "      do m%d = 1,%ld\n", static_cast<int>(k + 1), static_cast<long>(d[k]));
        // Starts at a because the matrices before it have been handled already. The test on equal
        // dimensions lets the same loop variables m1, m2, ... serve each matrix in the nest.
        for (std::size_t b = a; b < ms.size(); ++b) {
            Term mb = CompoundArg1(ms[b]);
            if (GetAtomProperty(mb, A_I) || dims_of(mb) != d)
                continue;
            SetAtomProperty(mb, A_I, NewInteger(1));
            std::fprintf(f, "      %s(", AtomValue(mb));
            for (std::size_t k = 0; k < d.size(); ++k)
                std::fprintf(f, "m%d%s", static_cast<int>(k + 1), k + 1 < d.size() ? "," : ")");
            std::fputs("=0D0\n", f);
        }
        for (std::size_t k = 0; k < d.size(); ++k)
            std::fputs("      enddo\n", f);
    }

    Term ci = NewAtom("cI", 0);
    for (Term known : ms) {
        Term m = CompoundArg1(known);
        bool complex_matrix = has_i(CompoundArg2(known));
        // Entries are written in their sorted order, which the references depend on; elements
        // without an entry keep the zero assigned above.
        for (Term el = CompoundArg2(known); el; el = ListTail(el)) {
            Term entry = ListFirst(el);
            std::string head = std::string("      ") + AtomValue(m) + "(";
            for (Term t = CompoundArg1(entry); t; t = ListTail(t))
                head += std::to_string(IntegerValue(ListFirst(t))) + (ListTail(t) ? "," : ")");
            head += "=";
            Term sum = 0;
            bool first = true;
            for (Term ml = CompoundArg2(entry); ml; ml = ListTail(ml)) {
                Term mono = ListFirst(ml);
                int fac = IntegerValue(a2m_factor(mono));
                // For a reference the head is extended with the mark and the matrix name, and the
                // atom adds the rest. Element (2,1) referring to (1,2) in MTR001 gives
                // MTR001(2,1)=dconjg(MTR001(1,2)) in a complex matrix, MTR001(2,1)=(MTR001(1,2))
                // in a real one, and MTR001(2,1)=-MTR001(1,2) for mark 2.
                for (Term p = a2m_params(mono); p; p = ListTail(p)) {
                    if (!is_reference(CompoundArg1(ListFirst(p))))
                        continue;
                    // The reference's mark: conjugate (real elements need
                    // none: a bracket stands in for dconjg) or negate.
                    Term mark = a2m_structs(mono);
                    int mk = is_integer(mark) ? IntegerValue(mark) : 0;
                    if (mk == 1)
                        head += complex_matrix ? "dconjg(" : "(";
                    else if (mk == 2)
                        head += "-";
                    head += AtomValue(m);
                }
                // The term is built with the absolute value of the factor, and the sign becomes a
                // minus in front of the first term or a subtraction from the sum so far. Factors 2
                // and -3 thus give a difference and not a sum with a negative number.
                Term t = ReplAtom(l_2_t(a2m_params(mono), fac < 0 ? -fac : fac, 1), A_I, ci);
                if (first)
                    sum = fac < 0 ? MakeCompound1(OPR_MINUS, t) : t;
                else
                    sum = MakeCompound2(fac < 1 ? OPR_MINUS : OPR_PLUS, sum, t);
                first = false;
            }
            std::string text = sum ? fa_fortran_text(sum) : "0D0";
            FreeAtomic(sum);
            std::fputs(head.c_str(), f);
            // The length of the head is passed along because the text continues on the line that
            // the head has begun.
            fa_write_cut(f, static_cast<int>(head.size()), text);
        }
    }
    NoQuotes = saved_nq;
}

void classes_bind_statements()
{
    SetStatementHandler("class", ProcClass);
    // Tables of an earlier atom table are not ours to walk.
    cls_no = 1;
    for (int c = 0; c < kClassSlots; ++c) {
        cls_names[c] = 0;
        cls_membs[c] = 0;
        cls_ini[c] = 0;
    }
    mtr_known = 0;
    // mk_mtr counts up before it forms a name, so the next matrix is MTR001 again.
    mtr_no = 0;
    spec_symm = 0;
}
