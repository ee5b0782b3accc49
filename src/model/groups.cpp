// Gauge groups, representations and special symbols: the group, repres
// and special statements, written representations turned into
// representation terms, the delta function, and the recognition of the
// colour structures among the specials.
#include "model/model.h"

#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "frontend/frontend.h"

// Turns group, repres and special statements into records stored as atom properties, and answers
// later questions about them. A group record must exist before repres can add names to it, and
// both are needed before SpecToRepr can turn a written representation into a pair of the
// representation and its conjugate. Special declarations convert each written index that way, keep
// the list on the atom and pass it to the colour check, which fills the colour globals. The lists
// `groups` and `specs` hold just the declared names, in order, while the details live in the atom
// properties. ProcDelta builds on the same conversions, and the binding function at the end
// connects everything to the statement table.
Term groups = 0;
Term specs = 0;
// Each holds the special recognised for that colour structure, or 0. color_check_spec fills them
// from the index list, and a later special of the same kind does not replace the first.
Term ColorLambda = 0, ColorF = 0, ColorD = 0, ColorEps = 0, ColorEpsB = 0;
RUN_STATE(groups, specs, ColorLambda, ColorF, ColorD, ColorEps, ColorEpsB);
// Optional: while it is null, ProcDelta hands back the unit matrix as plain nested arrays.
Term (*ExprTo1Hook)(Term) = nullptr;
void (*Alg1FailHook)() = nullptr;

namespace {

// Group kinds, argument 2 of a group record.
constexpr int kGeneric = -1, kU1 = 0, kSU = 1, kSOEven = 2, kSp = 3, kSOOdd = 4, kE = 5,
              kF = 6, kG = 7;

// Atoms made at first use: the atom table is rebuilt by InitAtoms.
Term atom(const char* name) { return NewAtom(name, 0); }

bool is_question(Term t) { return is_atom(t) && std::strcmp(AtomValue(t), "?") == 0; }

bool is_op2(Term t, Term op)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == 2;
}

int record_kind(Term rec) { return IntegerValue(CompoundArgN(rec, 2)); }
int record_rank(Term rec) { return IntegerValue(CompoundArgN(rec, 3)); }

// Record layout: 1 the written spec, 2 the kind, 3 the rank, 4 the group name (set by
// store_group), 5 the list of r/rbar name pairs (grown by repres_item). rspec goes into the record
// itself, so a caller that does not own it must pass a copy.
Term make_record(Term rspec, int kind, int rank)
{
    Term r = MakeCompound(OPR_GROUP, 5);
    SetCompoundArg(r, 1, rspec);
    SetCompoundArg(r, 2, NewInteger(kind));
    SetCompoundArg(r, 3, NewInteger(rank));
    return r;
}

// Removes the first cell of *l holding the word x; false when absent.
bool remove_first(Term* l, Term x)
{
    // The cut may change the head, hence the assignment through l. The loop ends there because p
    // has left the list and its tail must not be followed; a second cell with x stays.
    for (Term p = *l; p; p = ListTail(p))
        if (ListFirst(p) == x) {
            *l = CutFromList(*l, p);
            return true;
        }
    return false;
}

// The term has no printf format of its own, so the message is printed in three pieces around
// WriteTerm.
void print_term_message(const char* before, Term t, const char* after)
{
    std::printf("%s", before);
    WriteTerm(t);
    std::printf("%s", after);
}

// Swapping the two numbers gives the conjugate: (1, 0) and (0, 1) are each other's, while (2, 2)
// and (0, 0) are their own.
Term lorentz(int a, int b) { return MakeCompound2(A_LORENTZ, NewInteger(a), NewInteger(b)); }

// Pushing each copied element on the front reverses the order, so [1, 0, 0] gives [0, 0, 1] and l
// itself is untouched.
Term reversed_copy(Term l)
{
    Term r = 0;
    for (; l; l = ListTail(l))
        r = AppendFirst(r, CopyTerm(ListFirst(l)));
    return r;
}

// ---- group ------------------------------------------------------------------

Term reject_group(int code, const char* format, int n)
{
    // The format must hold exactly one %d, for n. The 0 returned lets SpecToGroup use this call as
    // the failing branch of a conditional expression.
    ErrorInfo(code);
    std::printf(format, n);
    return 0;
}

// A group name keeps one place in `groups`: declared again, it only gets
// the new record, so that clearing it leaves no stale name behind.
void store_group(Term name, Term rec)
{
    // A record copied from another group still carries that group's representation names. They are
    // dropped here, so the new group starts with none and needs its own repres statement.
    FreeAtomic(ConsumeCompoundArg(rec, 5));
    SetCompoundArg(rec, 4, name);
    if (!ListMember(groups, name))
        groups = AppendLast(groups, name);
    SetAtomProperty(name, OPR_GROUP, rec);
    // The prefix operator lets the group name stand before its argument in a written
    // representation; ClearGroup takes it away again.
    SetOperator(name, OP_FX, 800);
}

void group_item(Term item)
{
    if (is_atom(item)) {
        // A rank of -1 can never equal a list length, so SpecToRepr refuses Dynkin labels for a
        // generic group and accepts just the names given by repres.
        store_group(item, make_record(atom("generic"), kGeneric, -1));
        return;
    }
    if (is_op2(item, OPR_COLON)) {
        Term name = CompoundArg1(item);
        if (!is_atom(name)) {
            print_term_message("illegal group name '", name, "'.\n");
            return;
        }
        // The record is a fresh term that copies what it needs from item, so ProcessGroup can
        // still free the whole item list afterwards.
        Term rec = SpecToGroup(CompoundArg2(item));
        if (rec)
            store_group(name, rec);
        return;
    }
    ErrorInfo(4301);
    print_term_message("Semantic error: illegal expression '", item, "' in 'group' statement.\n");
}

void list_groups()
{
    WriteTerm(groups);
    std::printf("\n");
    for (Term l = groups; l; l = ListTail(l)) {
        Term rec = GetAtomProperty(ListFirst(l), OPR_GROUP);
        if (rec) {
            WriteTerm(rec);
            std::printf("\n");
        }
    }
}

// ---- repres -----------------------------------------------------------------

void repres_item(Term item)
{
    if (!is_op2(item, OPR_COLON) || !is_atom(CompoundArg1(item))) {
        ErrorInfo(4302);
        print_term_message("bad form of representation '", item, "'\n");
        return;
    }
    Term g = CompoundArg1(item);
    Term rec = GetAtomProperty(g, OPR_GROUP);
    if (!rec) {
        ErrorInfo(4303);
        print_term_message("bad group name '", g, "' in 'repres' call\n");
        return;
    }
    // A U(1) representation is a number that SpecToRepr reads directly, so there are no names to
    // store.
    if (record_kind(rec) == kU1) {
        ErrorInfo(4304);
        std::printf("group U(1) must have a charge as repres spec\n");
        return;
    }
    // Works on a copy because item remains part of the list that ProcessRepres frees.
    Term names = CommaToList(CopyTerm(CompoundArg2(item)));
    Term pairs = 0;
    for (Term l = names; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (is_atom(e)) {
            // A single name is its own conjugate: c8 is stored as c8/c8, while a written c3/c3b is
            // kept as it is. SpecToRepr can then treat both alike.
            pairs = AppendLast(pairs, MakeCompound2(OPR_DIV, e, e));
        } else if (is_op2(e, OPR_DIV) && is_atom(CompoundArg1(e)) && is_atom(CompoundArg2(e))) {
            pairs = AppendLast(pairs, CopyTerm(e));
        } else {
            // One bad name drops the whole item.
            ErrorInfo(4305);
            print_term_message("bad representation name '", e, "'\n");
            FreeAtomic(pairs);
            FreeAtomic(names);
            return;
        }
    }
    FreeAtomic(names);
    // rec is the stored property, so this changes the group in place. New pairs go behind the old
    // ones: repeated repres statements add up, and SpecToRepr finds the earlier pair first if a
    // name occurs twice.
    SetCompoundArg(rec, 5, ConcatList(ConsumeCompoundArg(rec, 5), pairs));
}

// ---- special ----------------------------------------------------------------

int is_special_atom(Term s) { return is_special(s, nullptr); }

void special_item(Term item)
{
    if (is_atom(item)) {
        ReportRedefined(item, "special");
        SetAtomProperty(item, PROP_TYPE, OPR_SPECIAL);
        specs = AppendLast(specs, item);
        return;
    }
    if (is_op2(item, OPR_COLON) && is_atom(CompoundArg1(item))) {
        Term s = CompoundArg1(item);
        Term written = CommaToList(CopyTerm(CompoundArg2(item)));
        Term indices = 0;
        for (Term l = written; l; l = ListTail(l)) {
            // All indices are converted before s is touched, so one bad representation leaves any
            // earlier declaration of s as it was.
            Term r = SpecToRepr(ListFirst(l));
            if (!r) {
                FreeAtomic(indices);
                FreeAtomic(written);
                return;
            }
            // The second argument, which ProcDelta fills with a fresh label, stays 0 in a
            // declaration.
            indices = AppendLast(indices, MakeCompound2(A_I, r, 0));
        }
        FreeAtomic(written);
        // Appended before the report, which clears the earlier entry.
        specs = AppendLast(specs, s);
        ReportRedefined(s, "special");
        // Both properties must be set after the report, since clearing an earlier declaration
        // removes them. The atom owns the list from here on, and the colour check below just reads
        // it.
        SetAtomProperty(s, PROP_INDEX, indices);
        SetAtomProperty(s, PROP_TYPE, OPR_SPECIAL);
        color_check_spec(s, indices);
        return;
    }
    // In a colon form it is the left side that failed the atom test, so that alone is shown;
    // otherwise the whole item is.
    Term offending = is_op2(item, OPR_COLON) ? CompoundArg1(item) : item;
    PrintInputPrefix();
    print_term_message("Semantic error: unexpected '", offending, "' in 'special' statement.\n");
}

void list_specials()
{
    for (Term l = specs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        std::printf("%s:\t", AtomValue(s));
        WriteTerm(GetAtomProperty(s, PROP_INDEX));
        std::printf("\n");
    }
}

// ---- delta ------------------------------------------------------------------

Term delta_fail()
{
    if (Alg1FailHook)
        Alg1FailHook();
    return 0;
}

// {e1, ..., en}: the array compound over a right-nested comma chain.
Term make_array(Term* elems, int n)
{
    // Built from the last element backwards: for n = 3 the chain is e1, (e2, e3). n must be at
    // least 1, and the elements become part of the result.
    Term chain = elems[n - 1];
    for (int k = n - 2; k >= 0; --k)
        chain = MakeCompound2(OPR_COMMA, elems[k], chain);
    return MakeCompound1(A_FBRACET, chain);
}

// The n-by-n unit matrix as an array of rows; with indices [i, j] every
// row carries i and the outer array j.
Term unit_matrix(int n, Term indices)
{
    // The size matches the upper limit of 49 that ProcDelta checks before calling; a larger n
    // would run past both arrays.
    Term rows[49] = {};
    Term elems[49] = {};
    for (int r = 0; r < n; ++r) {
        // elems is refilled for every row, as the previous row has already taken its words into
        // its own chain. For n = 2 the rows are {1, 0} and {0, 1}.
        for (int c = 0; c < n; ++c)
            elems[c] = NewInteger(r == c ? 1 : 0);
        rows[r] = make_array(elems, n);
        if (indices)
            rows[r] = MakeCompound2(OPR_CARET, rows[r], CopyTerm(ListFirst(indices)));
    }
    Term m = make_array(rows, n);
    if (indices)
        m = MakeCompound2(OPR_CARET, m, CopyTerm(ListNth(indices, 2)));
    return m;
}

bool is_colour_kind(const int* c, int a, int b, int d) { return c[0] == a && c[1] == b && c[2] == d; }

void breaks_conventions(Term s)
{
    std::printf("Warning: special %s breaks CompHEP color conventions.\n", AtomValue(s));
}

// Sets the colour-structure global g to s, or warns when it is taken.
void register_colour(Term* g, Term s, Term kind)
{
    // The first special declared for a structure keeps the place; a later one gets the warning and
    // no A_COLOR property.
    if (*g) {
        breaks_conventions(s);
        return;
    }
    *g = s;
    SetAtomProperty(s, A_COLOR, kind);
}

}  // namespace

// ---- conversions --------------------------------------------------------------

Term SpecToGroup(Term rspec)
{
    // An atom stands for a group declared earlier. The caller gets its own copy, because
    // store_group changes the record it is given.
    if (is_atom(rspec)) {
        Term rec = GetAtomProperty(rspec, OPR_GROUP);
        return rec ? CopyTerm(rec) : 0;
    }
    if (!is_compound(rspec) || CompoundArity(rspec) != 1 || !is_integer(CompoundArg1(rspec))) {
        ErrorInfo(4310);
        print_term_message("  group '", rspec, "' not supported\n");
        return 0;
    }
    const char* name = AtomValue(CompoundName(rspec));
    int n = IntegerValue(CompoundArg1(rspec));
    auto named = [name](const char* a, const char* b) {
        return std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0;
    };
    // Copies rspec so that the record outlives the statement term it was written in.
    auto rec = [rspec](int kind, int rank) { return make_record(CopyTerm(rspec), kind, rank); };

    if (named("U", "u"))
        return n == 1 ? rec(kU1, 1) : reject_group(4311, "  group U(%d) not supported\n", n);
    // SU(n) has rank n - 1 and A(n) has rank n, so SU(3) and A(2) both give kind kSU with rank 2.
    if (named("SU", "su"))
        return n >= 2 ? rec(kSU, n - 1) : reject_group(4312, "  group SU(%d) not supported\n", n);
    if (named("A", "a"))
        return n >= 1 ? rec(kSU, n) : reject_group(4313, "  group A(%d) not supported\n", n);
    // A negative odd n for SO and B passes every test and ends below.
    if (named("SO", "so")) {
        // Even and odd n are different kinds: SO(10) gives kSOEven with rank 5, SO(7) gives kSOOdd
        // with rank 3.
        if (n % 2 == 0)
            return n >= 2 ? rec(kSOEven, n / 2) : reject_group(4314, "  group SO(%d) not supported\n", n);
        if (n >= 1)
            return rec(kSOOdd, (n - 1) / 2);
    }
    if (named("B", "b")) {
        if (n % 2 == 0)
            return n >= 2 ? rec(kSOEven, n / 2) : reject_group(4315, "  group B(%d) not supported\n", n);
        if (n >= 1)
            return rec(kSOOdd, (n - 1) / 2);
    }
    if (named("Sp", "sp"))
        return n >= 2 && n % 2 == 0 ? rec(kSp, n / 2)
                                    : reject_group(4316, "  group Sp(%d) not supported\n", n);
    if (named("C", "c"))
        return n >= 2 && n % 2 == 0 ? rec(kSp, n / 2)
                                    : reject_group(4317, "  group C(%d) not supported\n", n);
    if (named("E", "e"))
        return n >= 6 && n <= 8 ? rec(kE, n) : reject_group(4318, "  group E(%d) not supported\n", n);
    if (named("F", "f"))
        return n == 4 ? rec(kF, 4) : reject_group(4319, "  group F(%d) not supported\n", n);
    if (named("G", "g"))
        return n == 2 ? rec(kG, 2) : reject_group(4320, "  group G(%d) not supported\n", n);
    ErrorInfo(4321);
    print_term_message("  group '", rspec, "'not supported\n");
    return 0;
}

// Except for U(1) charges, the result is a two-argument compound of the representation and its
// conjugate, which is what ConjRepres and IsConjRepres rely on. The result is new and the caller
// owns it; 0 means that an error has been printed.
Term SpecToRepr(Term rspec)
{
    if (rspec == OPR_VECTOR)
        return lorentz(2, 2);
    if (rspec == OPR_SPINOR)
        return lorentz(1, 0);
    if (rspec == A_CSPINOR)
        return lorentz(0, 1);
    if (is_atom(rspec) && rspec == atom("spinor2"))
        return lorentz(0, 0);
    // The minus form of spinor is a second way of writing cspinor.
    if (is_compound(rspec) && CompoundArity(rspec) == 1 && CompoundName(rspec) == OPR_MINUS &&
        CompoundArg1(rspec) == OPR_SPINOR)
        return lorentz(0, 1);

    // The Lorentz names are used up by now, so what remains must be a group name, or the wild
    // operator, applied to one argument.
    if (!is_compound(rspec) || CompoundArity(rspec) != 1) {
        ErrorInfo(4330);
        print_term_message("Error: bad representation spec '", rspec, "'\n");
        return 0;
    }
    Term g = CompoundName(rspec);
    Term x = CompoundArg1(rspec);
    if (g == OPR_WILD) {
        // A wild representation has just a dimension and is its own conjugate, so the same number
        // fills both places.
        if (is_integer(x) && IntegerValue(x) > 0)
            return MakeCompound2(OPR_WILD, x, x);
        ErrorInfo(4331);
        print_term_message("expected dimension of 'wild' repres, got '", x, "'\n");
        return 0;
    }
    Term rec = GetAtomProperty(g, OPR_GROUP);
    if (!rec) {
        ErrorInfo(4332);
        std::printf("unknown group '%s' in representation.\n", AtomValue(g));
        return 0;
    }

    // A U(1) charge n/m, written n or n/m; not reduced.
    if (record_kind(rec) == kU1) {
        // A whole charge n is stored as n/1, so both ways of writing a charge give a compound of
        // the same shape.
        if (is_integer(x))
            return MakeCompound1(g, MakeCompound2(OPR_DIV, x, NewInteger(1)));
        if (is_op2(x, OPR_DIV) && is_integer(CompoundArg1(x)) && is_integer(CompoundArg2(x)))
            return MakeCompound1(g, CopyTerm(x));
        ErrorInfo(4333);
        print_term_message("repres of U(1) group must be rational, got '", x, "'\n");
        return 0;
    }

    // A named representation; its conjugate name gives the swapped pair.
    if (is_atom(x)) {
        // With the stored pair c3/c3b, asking for c3 gives (c3, c3b) and asking for c3b gives
        // (c3b, c3). A self-conjugate name matches the first test and gives two equal arguments.
        for (Term l = CompoundArgN(rec, 5); l; l = ListTail(l)) {
            Term r = CompoundArg1(ListFirst(l)), rbar = CompoundArg2(ListFirst(l));
            if (r == x)
                return MakeCompound2(g, r, rbar);
            if (rbar == x)
                return MakeCompound2(g, rbar, r);
        }
        ErrorInfo(4334);
        std::printf("unknown representation '%s' for group '%s'\n", AtomValue(x), AtomValue(g));
        return 0;
    }

    // Dynkin labels, as many as the rank; the conjugate reads them backwards.
    Term labels = CommaToList(CopyTerm(x));
    for (Term l = labels; l; l = ListTail(l))
        if (!is_integer(ListFirst(l))) {
            ErrorInfo(4335);
            print_term_message("bad representation spec ", labels, "\n");
            FreeAtomic(labels);
            return 0;
        }
    // For SU(3) the rank is 2, so [1, 0] is accepted and its conjugate becomes [0, 1]; a list of
    // one or three labels is refused.
    if (ListLength(labels) != record_rank(rec)) {
        ErrorInfo(4336);
        print_term_message("wrong length of repres spec ", labels, "\n");
        FreeAtomic(labels);
        return 0;
    }
    Term rev = reversed_copy(labels);
    // Both lists move into the result, so unlike on the error paths above, labels is not freed
    // here.
    return MakeCompound2(g, labels, rev);
}

// Returns a new term and leaves r alone. A term without exactly two arguments is copied unchanged.
Term ConjRepres(Term r)
{
    if (is_compound(r) && CompoundArity(r) == 2)
        return MakeCompound2(CompoundName(r), CopyTerm(CompoundArg2(r)), CopyTerm(CompoundArg1(r)));
    return CopyTerm(r);
}

int IsConjRepres(Term a, Term b)
{
    // Equal functors ensure the same group and the same number of arguments, so checking the arity
    // of a covers b as well.
    if (!is_compound(a) || !is_compound(b) || CompoundFunctor(a) != CompoundFunctor(b) ||
        CompoundArity(a) != 2)
        return 0;
    // Compares crosswise: (c3, c3b) matches (c3b, c3) but not itself, while a self-conjugate (c8,
    // c8) does match itself.
    return EqualTerms(CompoundArg1(a), CompoundArg2(b)) && EqualTerms(CompoundArg2(a), CompoundArg1(b));
}

// Tests two whole indices for conjugate representations, not for equal ones: a triplet and an
// antitriplet index give 1, two triplets give 0. If the indices have a third argument, it must be
// equal too.
int equal_groups(Term ind1, Term ind2)
{
    if (!is_compound(ind1) || !is_compound(ind2) || CompoundArity(ind1) != CompoundArity(ind2))
        return 0;
    if (CompoundArity(ind1) == 3 && !EqualTerms(CompoundArgN(ind1, 3), CompoundArgN(ind2, 3)))
        return 0;
    return IsConjRepres(CompoundArg1(ind1), CompoundArg1(ind2));
}

int is_special(Term s, Term* indices)
{
    if (!is_atom(s) || GetAtomProperty(s, PROP_TYPE) != OPR_SPECIAL)
        return 0;
    // The caller gets the list stored on the atom and must not free it. When the function returns
    // 0, *indices is left unset.
    if (indices)
        *indices = GetAtomProperty(s, PROP_INDEX);
    return 1;
}

int ClearSpecial(Term s)
{
    if (!is_special(s, nullptr))
        return 0;
    // When an indexed special is declared again, special_item has already appended the new entry,
    // so s is in the list twice; taking out the first cell drops the older one.
    remove_first(&specs, s);
    RemoveAtomProperty(s, PROP_TYPE);
    RemoveAtomProperty(s, PROP_INDEX);
    return 1;
}

int ClearGroup(Term g)
{
    if (!is_atom(g) || !GetAtomProperty(g, OPR_GROUP))
        return 0;
    remove_first(&groups, g);
    RemoveAtomProperty(g, OPR_GROUP);
    RemoveAtomProperty(g, OP_PREFIX);
    return 1;
}

// ---- colour -------------------------------------------------------------------

// Named colour representations compare by atom creation order: with the
// pair (c3, c3b), c3 is the triplet. Equal arguments are the octet; they
// are compared as terms so that equal Dynkin-label lists count too.
int color_repres(Term index)
{
    // Gives 0 for an index without colour, 1 for a triplet, 2 for an antitriplet and 3 for an
    // octet. After repres names c3/c3b and c8, an index in c3b holds (c3b, c3), whose first atom
    // is the later one, so it yields 2.
    if (!is_compound(index))
        return 0;
    Term r = CompoundArg1(index);
    if (!is_compound(r) || CompoundName(r) != A_COLOR || CompoundArity(r) != 2)
        return 0;
    Term a = CompoundArg1(r), b = CompoundArg2(r);
    if (EqualTerms(a, b))
        return 3;
    return a < b ? 1 : 2;
}

void color_check_spec(Term s, Term indices)
{
    int codes[3] = {0, 0, 0};
    int total = 0, coloured = 0;
    for (Term l = indices; l; l = ListTail(l), ++total) {
        int c = color_repres(ListFirst(l));
        if (c) {
            // Just the first three codes are kept, but counting goes on, so that a fourth coloured
            // index is noticed below.
            if (coloured < 3)
                codes[coloured] = c;
            ++coloured;
        }
    }
    // A special without colour indices is none of this function's business and passes silently.
    if (coloured == 0)
        return;
    // A colour structure has exactly three indices, all coloured. Two octets, or three coloured
    // indices plus a vector, end in the warning.
    if (coloured != total || coloured != 3) {
        ErrorInfo(4340);
        breaks_conventions(s);
        return;
    }
    // Codes are compared in the order written, so the lambda structure is triplet, antitriplet,
    // octet.
    if (is_colour_kind(codes, 1, 2, 3)) {
        register_colour(&ColorLambda, s, A_COLOR_LAMBDA);
    } else if (is_colour_kind(codes, 3, 3, 3)) {
        // Both F and D have three octets and cannot be told apart by their indices. The order of
        // declaration decides: the first becomes F, the second D.
        if (!ColorF) {
            ColorF = s;
            SetAtomProperty(s, A_COLOR, A_COLOR_F);
        } else if (!ColorD) {
            ColorD = s;
            SetAtomProperty(s, A_COLOR, A_COLOR_D);
        } else {
            std::printf("Warning: (color) special %s unsupported.\n", AtomValue(s));
        }
    } else if (is_colour_kind(codes, 1, 1, 1)) {
        register_colour(&ColorEps, s, A_COLOR_EPS);
    } else if (is_colour_kind(codes, 2, 2, 2)) {
        register_colour(&ColorEpsB, s, A_COLOR_EPS);
    }
}

// ---- statements ---------------------------------------------------------------

Term ProcessGroup(Term t, int ind)
{
    (void)ind;
    if (is_compound(t) && CompoundArity(t) == 1) {
        if (is_question(CompoundArg1(t))) {
            list_groups();
        } else {
            // Taking the argument out of t gives the items to this function, so freeing items and
            // then t releases each part once. repres and special statements follow the same
            // pattern.
            Term items = CommaToList(ConsumeCompoundArg(t, 1));
            for (Term l = items; l; l = ListTail(l))
                group_item(ListFirst(l));
            FreeAtomic(items);
        }
    }
    FreeAtomic(t);
    return 0;
}

Term ProcessRepres(Term t, int ind)
{
    (void)ind;
    if (is_compound(t) && CompoundArity(t) == 1) {
        // Unlike group and special, this statement has no '?' form for listing.
        Term items = CommaToList(ConsumeCompoundArg(t, 1));
        for (Term l = items; l; l = ListTail(l))
            repres_item(ListFirst(l));
        FreeAtomic(items);
    }
    FreeAtomic(t);
    return 0;
}

Term ProcessSpecial(Term t, int ind)
{
    (void)ind;
    if (is_compound(t) && CompoundArity(t) == 1) {
        if (is_question(CompoundArg1(t))) {
            list_specials();
        } else {
            Term items = CommaToList(ConsumeCompoundArg(t, 1));
            for (Term l = items; l; l = ListTail(l))
                special_item(ListFirst(l));
            FreeAtomic(items);
        }
    }
    FreeAtomic(t);
    return 0;
}

Term InterfSpecToGroup(Term t, int ind)
{
    (void)ind;
    Term r = 0;
    if (is_compound(t) && CompoundArity(t) == 1) {
        // The record holds copies, not parts of t, so t can be freed before r is returned.
        r = SpecToGroup(CompoundArg1(t));
    } else {
        ErrorInfo(4350);
        std::printf("wrong argument in 'SpecToGroup' call.\n");
    }
    FreeAtomic(t);
    return r;
}

Term InterfSpecToRepr(Term t, int ind)
{
    (void)ind;
    Term r = 0;
    if (is_compound(t) && CompoundArity(t) == 1) {
        r = SpecToRepr(CompoundArg1(t));
    } else {
        ErrorInfo(4351);
        std::printf("wrong argument in 'SpecToRepr' call.\n");
    }
    FreeAtomic(t);
    return r;
}

// delta(n), 2 <= n <= 49, is the unit matrix as nested arrays; any other
// argument is a representation R and gives the Kronecker delta between R
// and its conjugate as a level-1 expression with two free indices. The
// written indices (ind, a List) stay the caller's.
Term ProcDelta(Term t, int ind)
{
    // The handler signature passes the written indices as an int, which here carries a list term,
    // or 0 when none were written.
    Term indices = static_cast<Term>(ind);
    if (indices != 0 && (!is_list(indices) || ListLength(indices) != 2)) {
        ErrorInfo(4360);
        std::printf("wrong indices number at 'delta' function.\n");
        FreeAtomic(t);
        return delta_fail();
    }
    // Accepts the call delta(R) as well as a bare R, so the argument is unwrapped just when t has
    // exactly one.
    Term rspec = is_compound(t) && CompoundArity(t) == 1 ? CompoundArg1(t) : t;
    if (is_integer(rspec) && IntegerValue(rspec) >= 2 && IntegerValue(rspec) <= 49) {
        Term m = unit_matrix(IntegerValue(rspec), indices);
        FreeAtomic(t);
        return ExprTo1Hook ? ExprTo1Hook(m) : m;
    }
    Term r = SpecToRepr(rspec);
    // The converted r has no part of t in it, so t is released here once for both the failing and
    // the normal way out.
    FreeAtomic(t);
    if (!r)
        return delta_fail();

    Term i1 = MakeCompound2(A_I, r, NewLabel());
    // r already belongs to i1, but ConjRepres copies what it reads, so the two indices share
    // nothing.
    Term i2 = MakeCompound2(A_I, ConjRepres(r), NewLabel());
    // Copies are made before i1 and i2 move into the factor. The labels are the same in both
    // lists, which is what ties the free indices to those of the delta.
    Term free_list = MakeList2(CopyTerm(i1), CopyTerm(i2));
    Term factor = MakeCompound2(OPR_SPECIAL, MakeList2(i1, i2), A_DELTA);
    Term mono = MakeCompound(A_MTERM, 4);
    SetCompoundArg(mono, 1, NewInteger(1));
    SetCompoundArg(mono, 2, NewInteger(1));
    SetCompoundArg(mono, 3, MakeList1(factor));
    Term result = MakeCompound2(A_ALG1, MakeList1(mono), free_list);
    // Renames nothing when no indices were written. Otherwise il_to_caret is given a copy, as the
    // original list stays with the caller.
    if (indices)
        result = il_to_caret(result, CopyTerm(indices));
    return result;
}

// Connects the statement names to their handlers. ClearSpecial and ClearGroup return 0 for a name
// that is not of their kind, so they can be tried on one declared as something else.
void groups_bind_statements()
{
    SetStatementHandler("group", ProcessGroup);
    SetStatementHandler("repres", ProcessRepres);
    SetStatementHandler("special", ProcessSpecial);
    SetStatementHandler("SpecToGroup", InterfSpecToGroup);
    SetStatementHandler("SpecToRepr", InterfSpecToRepr);
    SetStatementHandler("delta", ProcDelta);
    // The alias statements live in the front end, which may not reach the
    // statement table itself.
    SetStatementHandler("alias", InterfSetAlias);
    SetStatementHandler("ProcAlias", InterfProcessAlias);
    SetStatementHandler("RemoveAlias", InterfRemAlias);
    prm_alias_hook = ProcessAlias;  // parameter values are rewritten with the aliases
    clear_handlers[CLEAR_SPECIAL] = ClearSpecial;
    // The table takes a function of one argument, so is_special is entered through the wrapper
    // that drops its index output.
    is_declared_as[CLEAR_SPECIAL] = is_special_atom;
    clear_handlers[CLEAR_GROUP] = ClearGroup;
}
