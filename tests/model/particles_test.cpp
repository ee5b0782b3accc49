/*
 * Feeds declaration statements to the program as text and compares the printed messages, the
 * properties left on atoms and the global lists with exact expected strings. Terms are turned into
 * plain text by one helper, and small readers built on it show the declared records, the
 * registered names and the parameters. Program state is global, so statements within a test build
 * on each other and their order matters. The fixture empties the shared lists before each test.
 * Table-driven tests also reset the error count by hand where one case must not affect the next.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/statements.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"

namespace {

// Builds an atom of arity 0. The tests compare such terms with ==, so they rely on the same name
// giving the same term each time.
Term A(const char* name) { return NewAtom(name, 0); }

// Function form for every compound, so that the structure is compared and
// not the operator table's spelling of it.
std::string canon(Term t)
{
    // A zero term stands for an unset argument, a missing property and an empty list alike, so an
    // empty list shows as "_" and not as "[]".
    if (t == 0)
        return "_";
    if (is_integer(t))
        return std::to_string(IntegerValue(t));
    // Atoms are written without quotes, so 'W boson' appears in the expected strings as W boson.
    if (is_atom(t))
        return AtomValue(t);
    if (is_float(t)) {
        char buf[32];
        // %g keeps six significant digits and drops trailing zeros, so 80.40 reads "80.4". A
        // whole-valued float such as 2.0 reads "2", the same as the integer.
        std::snprintf(buf, sizeof buf, "%g", FloatValue(t));
        return buf;
    }
    if (is_list(t)) {
        std::string s = "[";
        // A list ends where its tail is 0, and the same test on the tail decides whether a comma
        // follows the element.
        for (Term l = t; l; l = ListTail(l))
            s += canon(ListFirst(l)) + (ListTail(l) ? "," : "");
        return s + "]";
    }
    if (is_compound(t)) {
        std::string s = std::string(AtomValue(CompoundName(t))) + "(";
        // Arguments count from 1. Unset ones come out as "_", which keeps the eight slots of a
        // particle record visible in the expected strings.
        for (int i = 1; i <= CompoundArity(t); ++i)
            s += canon(CompoundArgN(t, i)) + (i < CompoundArity(t) ? "," : "");
        return s + ")";
    }
    // Terms of the remaining kinds fall back to the program's own writer.
    return sWriteTermString(t);
}

// A missing property gives "_" because the lookup returns 0. Where absence itself is the point,
// the tests use has_prop instead.
std::string prop(const char* atom, Term key) { return canon(GetAtomProperty(A(atom), key)); }
// For properties without a predefined key, such as "_pdg", whose name is turned into an atom
// first.
std::string prop(const char* atom, const char* key) { return prop(atom, A(key)); }

// Walks the atom's property list and compares the name of each entry with the key, so the stored
// value plays no part in the answer.
bool has_prop(const char* atom, Term key)
{
    for (Term l = AtomPropertiesList(A(atom)); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == key)
            return true;
    return false;
}

// Names of the records in `particles`, blank-separated.
std::string declared()
{
    std::string s;
    // Takes the first argument of each record, the particle name. Antiparticles do not show up by
    // themselves: declaring 'W+'/'W-' and A gives "W+ A".
    for (Term l = particles; l; l = ListTail(l))
        s += (s.empty() ? "" : " ") + canon(CompoundArg1(ListFirst(l)));
    return s;
}

// Unlike declared(), this includes antiparticles and derived fields, in order of registration.
std::string registered() { return canon(all_prtc_list()); }

// Shows whole parameter records in the form name(value,comment,_), so a test sees the value and
// the generated comment together.
std::string param_records()
{
    std::string s;
    for (Term l = all_param_list(); l; l = ListTail(l))
        s += (s.empty() ? "" : " ") + canon(ListFirst(l));
    return s;
}

// The state under test sits in globals and not in the fixture object, which is why run and call
// can be static.
class Particles : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        groups = specs = 0;
        // 0 is the empty list, so declared() returns "" until a statement adds a record.
        particles = all_particles = pformat = newprops = 0;
    }

    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        return run_statements(stmts);
    }

    // Calls a particle function; canonical result and what it printed.
    static std::string call(const std::string& text, std::string* printed = nullptr)
    {
        // The reader needs a closing full stop. It is added here, so the call texts in the tests
        // are written without one.
        Term t = ReadTermM((text + ".").c_str());
        // Capture begins after the text is read, so the printed output is that of the function
        // call alone.
        testing::internal::CaptureStdout();
        Term r = CallFunction(t, 0);
        // Text still waiting in the stdio buffer has to be written out before the capture is read.
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        // The text must be taken before FreeAtomic, since the result may not be read after it is
        // released.
        std::string s = canon(r);
        FreeAtomic(r);
        return s;
    }

    // Representation c3 has the conjugate c3b, while c8 is its own conjugate. This must run before
    // a declaration uses a color option, as an unknown group makes the declaration fail.
    static void colour_group() { run("group color:SU(3). repres color:(c3/c3b, c8)."); }
};

// ---- names ----------------------------------------------------------------------

TEST_F(Particles, AntiparticleNames)
{
    // Generated names switch the case of the first letter, and a sign or a final p or m is
    // exchanged as well. So "W+" gives "w-" and "pim" gives "Pip", but "+a" changes only its sign.
    // A leading "~" is kept and the rule applies to what follows.
    const struct {
        const char *name, *anti;
    } cases[] = {
        {"e", "E"},     {"W+", "w-"},   {"Mu", "mu"},   {"pim", "Pip"}, {"Z", "z"},
        {"e-", "E+"},   {"+a", "-a"},   {"pp", "Pm"},   {"mum", "Mup"}, {"A0", "a0"},
        {"nu_e", "Nu_e"},
        // micrOMEGAs' odd particles keep their "~"; it was made the byte
        // 0x9E, which no table reader takes.
        {"~x", "~X"},   {"~X", "~x"},   {"~W+", "~w-"}, {"~pim", "~Pip"},
    };
    for (auto [name, anti] : cases) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(AtomValue(gen_anti_name(A(name))), anti);
    }
    // No length limit on generated names.
    std::string longname(60, 'x');
    // Only the first of the 60 letters changes case, so the expected name is one X and 59 x.
    std::string want = "X" + std::string(59, 'x');
    EXPECT_EQ(AtomValue(gen_anti_name(A(longname.c_str()))), want);
}

// ---- records and derived fields ------------------------------------------------------

TEST_F(Particles, ElectronRecordParameterAndSpinorFields)
{
    EXPECT_EQ(run("spinor e:(electron, mass Me = 0.000511)."), "");
    EXPECT_EQ(declared(), "e");
    // The slots are name, antiparticle, full name, spin code, mass, width, flag and
    // representations. No antiparticle was given, so E is generated.
    EXPECT_EQ(prop("e", PROP_TYPE), "particle(e,E,electron,1,Me,_,_,_)");
    EXPECT_EQ(prop("E", PROP_TYPE), "particle(e,E,electron,1,Me,_,_,_)");
    // The two atoms hold records of equal content but separate terms, so a later change of mass or
    // width has to be made in both.
    EXPECT_NE(GetAtomProperty(A("e"), PROP_TYPE), GetAtomProperty(A("E"), PROP_TYPE));
    // The particle name, in contrast, holds the very term that is in the list, so a change to one
    // is seen through the other.
    EXPECT_EQ(GetAtomProperty(A("e"), PROP_TYPE), ListFirst(particles)) << "the record is shared";
    // Writing "mass Me = value" declares the parameter too, with a comment built from the full
    // name.
    EXPECT_EQ(param_records(), "Me(0.000511,mass of electron,_)");
    // The mass parameter points back to the particle it belongs to.
    EXPECT_EQ(prop("Me", OPR_MASS), "e");

    // The antiparticle and its derived fields are registered before the particle and its own.
    EXPECT_EQ(registered(), "[E,E.c,E.u,E.d,e,e.c,e.u,e.d]");
    // The suffixes c, u and d carry field codes 4, 6 and 7. Conjugation turns lorentz(1,0) into
    // lorentz(0,1), while u and d have lorentz(0,0) and are paired crosswise: the anti of e.u is
    // E.d.
    const struct {
        const char *atom, *type, *indices, *anti;
    } fields[] = {
        {"e", "particle(e,E,electron,1,Me,_,_,_)", "[i(lorentz(1,0),_)]", "E"},
        {"E", "particle(e,E,electron,1,Me,_,_,_)", "[i(lorentz(0,1),_)]", "e"},
        {"e.c", "field(e,4)", "[i(lorentz(0,1),_)]", "E.c"},
        {"E.c", "field(E,4)", "[i(lorentz(1,0),_)]", "e.c"},
        {"e.u", "field(e,6)", "[i(lorentz(0,0),_)]", "E.d"},
        {"e.d", "field(e,7)", "[i(lorentz(0,0),_)]", "E.u"},
        {"E.u", "field(E,6)", "[i(lorentz(0,0),_)]", "e.d"},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.atom);
        EXPECT_EQ(prop(f.atom, PROP_TYPE), f.type);
        EXPECT_EQ(prop(f.atom, PROP_INDEX), f.indices);
        EXPECT_EQ(prop(f.atom, A_ANTI), f.anti);
        EXPECT_EQ(prop(f.atom, A_GRASS), "1");
    }
    // Only the c fields name their parent here; e.u has no such property.
    EXPECT_EQ(prop("e.c", A_CHNAME), "e");
    EXPECT_EQ(prop("E.c", A_CHNAME), "E");
    EXPECT_FALSE(has_prop("e.u", A_CHNAME));

    Term indices = 0;
    EXPECT_EQ(is_particle(A("e.c"), &indices), GetAtomProperty(A("e.c"), PROP_TYPE));
    EXPECT_EQ(canon(indices), "[i(lorentz(0,1),_)]");
    // Starts from a non-zero value to show that is_particle overwrites the output with 0 when
    // there are no indices.
    indices = 1;
    EXPECT_NE(is_particle(A_VEV, &indices), 0);
    EXPECT_EQ(indices, 0);
    EXPECT_EQ(is_particle(A("Me"), nullptr), 0);
    // A term that is not an atom gives 0, and the index pointer may be null.
    EXPECT_EQ(is_particle(NewInteger(1), nullptr), 0);
}

TEST_F(Particles, GaugeVectorsGetGhostsAndCompanions)
{
    // The parameter has to exist before "mass MW" refers to it by name, otherwise the declaration
    // prints an error.
    run("parameter MW = 80.4.");
    EXPECT_EQ(run("vector 'W+'/'W-':('W boson', mass MW, gauge), A/A:(photon, gauge)."), "");
    EXPECT_EQ(declared(), "W+ A");
    // The massive pair gets f, c, C and t fields on each side. A is massless and its own
    // antiparticle, so it has no f field and is registered once.
    EXPECT_EQ(registered(), "[W-,W-.f,W-.c,W-.C,W-.t,W+,W+.f,W+.c,W+.C,W+.t,A,A.c,A.C,A.t]");
    EXPECT_EQ(prop("W+", PROP_TYPE), "particle(W+,W-,W boson,2,MW,_,gauge,_)");
    EXPECT_EQ(prop("W+", A_GHOST), "ghost(W+.c,W+.C)");
    EXPECT_EQ(prop("W-", A_GHOST), "ghost(W-.c,W-.C)");
    EXPECT_EQ(prop("MW", OPR_MASS), "W+");

    // The codes are 1 for f, 2 for c, 3 for C and 5 for t. The second anti links the two ghosts of
    // one particle, W+.c with W+.C, while the ordinary anti crosses to W-. The ghost property of a
    // ghost leads back to its parent.
    const struct {
        const char *atom, *type, *anti, *anti2, *ghost;
        bool grasman;
    } fields[] = {
        {"W+.f", "field(W+,1)", "W-.f", "_", "_", false},
        {"W+.c", "field(W+,2)", "W-.c", "W+.C", "W+", true},
        {"W+.C", "field(W+,3)", "W-.C", "W+.c", "W+", true},
        {"W-.c", "field(W-,2)", "W+.c", "W-.C", "W-", true},
        {"W+.t", "field(W+,5)", "W-.t", "_", "_", false},
        {"A.c", "field(A,2)", "A.c", "A.C", "A", true},
        {"A.t", "field(A,5)", "A.t", "_", "_", false},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.atom);
        EXPECT_EQ(prop(f.atom, PROP_TYPE), f.type);
        EXPECT_EQ(prop(f.atom, A_ANTI), f.anti);
        EXPECT_EQ(prop(f.atom, A_ANTI2), f.anti2);
        EXPECT_EQ(prop(f.atom, A_GHOST), f.ghost);
        EXPECT_EQ(has_prop(f.atom, A_GRASS), f.grasman);
    }
    // Colourless: the ghosts and the scalar have no index left.
    EXPECT_FALSE(has_prop("W+.c", PROP_INDEX));
    EXPECT_FALSE(has_prop("W+.f", PROP_INDEX));
    EXPECT_EQ(prop("W+.t", PROP_INDEX), "[i(lorentz(2,2),_),i(lorentz(2,2),_)]");
    EXPECT_FALSE(has_prop("A.f", PROP_TYPE)) << "massless: no companion scalar";

    // ghost returns the first argument of the stored ghost(W+.c,W+.C) pair and ccghost the second.
    EXPECT_EQ(call("ghost('W+')"), "W+.c");
    EXPECT_EQ(call("ccghost('W-')"), "W-.C");
    EXPECT_EQ(call("ghost(A)"), "A.c");
    std::string out;
    // On a ghost the same property holds the plain parent name and not a pair, so the lookup fails
    // with a message and an empty result.
    EXPECT_EQ(call("ghost('W+.c')", &out), "_");
    EXPECT_EQ(out, "Error: can not find ghost for 'W+.c'\n");
    EXPECT_EQ(call("ccghost(f(x))", &out), "_");
    EXPECT_EQ(out, "Error: wrong input in ghost (ccghost) call\n");
}

TEST_F(Particles, SpinAndFlagDecideTheDerivedFields)
{
    run("parameter M=1.");
    run("scalar h/h. spinor3 g/g. tensor gr/gr. vector Z/Z:(mass M). vector V/V:(gauge, fullname(vee)).");
    // Scalars and tensors get no derived fields, and spinor3 gets c, u and d. Z has a mass but no
    // gauge flag, so it has only t. V has the flag but no mass, so it gets ghosts and t without f.
    EXPECT_EQ(registered(),
              "[h,g,g.c,g.u,g.d,gr,Z,Z.t,V,V.c,V.C,V.t]");
    EXPECT_FALSE(has_prop("h", PROP_INDEX)) << "an empty index list is not stored";
    EXPECT_FALSE(has_prop("g", A_GRASS)) << "only spin code 1 is grasmann";
    EXPECT_EQ(prop("g.c", A_GRASS), "1");
    // A spinor3 carries a spinor index followed by a vector index. In g.c and g.u only the spinor
    // index changes, as lorentz(2,2) is its own conjugate.
    EXPECT_EQ(prop("g", PROP_INDEX), "[i(lorentz(1,0),_),i(lorentz(2,2),_)]");
    EXPECT_EQ(prop("g.c", PROP_INDEX), "[i(lorentz(0,1),_),i(lorentz(2,2),_)]");
    EXPECT_EQ(prop("g.u", PROP_INDEX), "[i(lorentz(0,0),_),i(lorentz(2,2),_)]");
    EXPECT_EQ(prop("gr", PROP_INDEX), "[i(lorentz(2,2),_),i(lorentz(2,2),_)]");
    EXPECT_EQ(prop("V", PROP_TYPE), "particle(V,V,vee,2,_,_,gauge,_)");
    EXPECT_EQ(prop("h", A_ANTI), "h");
}

TEST_F(Particles, ColourAndChargeRepresentations)
{
    colour_group();
    run("group hyp:U(1).");
    EXPECT_EQ(run("spinor u:(up, color c3, hyp(1/3)). vector G/G:(gluon, color c8, gauge)."), "");
    // Both records name the pair in the same order, but the antiparticle's has its representations
    // conjugated: color(c3,c3b) is swapped and the charge 1/3 becomes -1/3.
    EXPECT_EQ(prop("u", PROP_TYPE), "particle(u,U,up,1,_,_,_,[color(c3,c3b),hyp(/(1,3))])");
    EXPECT_EQ(prop("U", PROP_TYPE), "particle(u,U,up,1,_,_,_,[color(c3b,c3),hyp(/(-1,3))])");
    EXPECT_EQ(prop("u", PROP_INDEX), "[i(lorentz(1,0),_),i(color(c3,c3b),_)]")
        << "a U(1) charge gives no index";
    EXPECT_EQ(prop("U", PROP_INDEX), "[i(lorentz(0,1),_),i(color(c3b,c3),_)]");

    // The first number is 1 for c3, 2 for c3b and 3 for c8. The second is the place of the colour
    // index in the index list: first in G.c, second in u behind the spinor index, third in G.t
    // behind two vector indices.
    const struct {
        const char *atom, *color;
    } colours[] = {
        {"u", "/(1,2)"},   {"U", "/(2,2)"},   {"u.c", "/(1,2)"}, {"U.c", "/(2,2)"},
        {"u.u", "/(1,2)"}, {"G", "/(3,2)"},   {"G.c", "/(3,1)"}, {"G.C", "/(3,1)"},
        {"G.t", "/(3,3)"},
    };
    for (auto [atom, colour] : colours) {
        SCOPED_TRACE(atom);
        EXPECT_EQ(prop(atom, A_COLOR), colour);
    }
    EXPECT_EQ(prop("G.c", PROP_INDEX), "[i(color(c8,c8),_)]");

    // Any index after the colour index breaks the conventions; the colour
    // stays recorded.
    EXPECT_EQ(run("scalar sq/sq:(color c3, color c8)."),
              "Warning: particle sq breaks CompHEP color conventions.\n");
    // The declaration goes through in spite of the warning, and the first colour index is the one
    // recorded: c3 in first place.
    EXPECT_EQ(prop("sq", A_COLOR), "/(1,1)");
    EXPECT_EQ(run("scalar s2/s2:(color c3, vector)."),
              "Warning: particle s2 breaks CompHEP color conventions.\n");
}

TEST_F(Particles, TransposeAllConjugatesEveryIndexOfTheConjugateSpinor)
{
    colour_group();
    // The option is read when a particle is declared, so it has to be set before the statement.
    // With 0 only the spinor index of d.c is conjugated and the colour stays c3.
    SetAtomProperty(OPR_OPTION, A("ccTranspAll"), NewInteger(0));
    run("spinor d:(color c3).");
    EXPECT_EQ(prop("d.c", PROP_INDEX), "[i(lorentz(0,1),_),i(color(c3,c3b),_)]");
    // With 1 the colour index is swapped as well, so s.c carries color(c3b,c3).
    SetAtomProperty(OPR_OPTION, A("ccTranspAll"), NewInteger(1));
    run("spinor s:(color c3).");
    EXPECT_EQ(prop("s.c", PROP_INDEX), "[i(lorentz(0,1),_),i(color(c3b,c3),_)]");
}

// The colour property used to survive a redeclaration without colour.
TEST_F(Particles, RedeclaredWithoutColourLosesTheColour)
{
    colour_group();
    run("spinor q:(color c3).");
    // The old declaration is cleared before the new one is made, which prints a warning and does
    // not refuse the statement.
    EXPECT_EQ(run("spinor q."), "warning:\nredefinition of q; it was a particle, becomes a particle.\n");
    EXPECT_FALSE(has_prop("q", A_COLOR));
    // The derived field is built again from the new declaration, so it loses the colour too.
    EXPECT_FALSE(has_prop("q.c", A_COLOR));
    EXPECT_EQ(prop("q", PROP_INDEX), "[i(lorentz(1,0),_)]");
}

// ---- options ----------------------------------------------------------------

TEST_F(Particles, OptionsSetNamesFlagsChargesAndUserProperties)
{
    // Has to come first, since pdg is accepted as a declaration option only once it is a known
    // property.
    run("prtcproperty pdg.");
    EXPECT_EQ(run("spinor nu:('neutrino', left, texname('nu_L'/'nubar'), pdg(12)),"
                  " l:(fullname('lepton'), right, atexname('L+'), echarge(-1)),"
                  " ax/ax:(*, texname(x1/x2)), d:echarge(-1/3)."),
              "");
    // left, right, gauge and * all go into the seventh slot of the record.
    EXPECT_EQ(prop("nu", PROP_TYPE), "particle(nu,Nu,neutrino,1,_,_,left,_)");
    EXPECT_EQ(prop("nu", A_TEXNAME), "nu_L");
    EXPECT_EQ(prop("Nu", A_TEXNAME), "nubar");
    // User properties are stored under their name with a leading underscore.
    EXPECT_EQ(prop("nu", "_pdg"), "12");
    EXPECT_FALSE(has_prop("Nu", A("_pdg"))) << "user properties go on the name only";
    EXPECT_EQ(prop("l", PROP_TYPE), "particle(l,L,lepton,1,_,_,right,_)");
    EXPECT_EQ(prop("L", A_TEXNAME), "L+");
    // atexname sets the name for the antiparticle alone.
    EXPECT_FALSE(has_prop("l", A_TEXNAME));
    // Charges are stored as a ratio even when whole, so -1 becomes /(-1,1), and the antiparticle
    // gets the opposite numerator.
    EXPECT_EQ(prop("l", A_EM_CHARGE), "/(-1,1)");
    EXPECT_EQ(prop("L", A_EM_CHARGE), "/(1,1)");
    EXPECT_EQ(prop("ax", PROP_TYPE), "particle(ax,ax,_,1,_,_,*,_)");
    EXPECT_EQ(prop("ax", A_TEXNAME), "x1") << "a self-conjugate particle has one texname";
    EXPECT_EQ(prop("d", A_EM_CHARGE), "/(-1,3)");
    EXPECT_EQ(prop("D", A_EM_CHARGE), "/(1,3)");

    // A charged particle that is its own antiparticle draws a warning but keeps the charge. Zero
    // charge draws none.
    EXPECT_EQ(run("scalar n/n:echarge(1), z0/z0:echarge(0)."),
              "Warning: particle n identical to antiparticle with nonzero charge\n");
    EXPECT_EQ(prop("n", A_EM_CHARGE), "/(1,1)");
    EXPECT_EQ(declared(), "nu l ax d n z0");
}

TEST_F(Particles, MassAndWidthParameters)
{
    run("parameter MZ = 91.19, WZ = 2.5.");
    run("alias MM = MZ.");
    // A mass given as 0 leaves the slot empty. An undeclared name such as MH is reported yet stays
    // in the record, while a value that is neither 0 nor a name, such as 2*MZ, is reported and
    // dropped.
    const struct {
        const char *stmt, *printed, *record;
    } cases[] = {
        {"vector Z:(mass MM, width WZ).", "", "particle(Z,z,_,2,MZ,WZ,_,_)"},
        {"vector Z:(mass 0, width WZ).", "", "particle(Z,z,_,2,_,WZ,_,_)"},
        // Widths are not rewritten with the aliases.
        {"vector Z:(width MM).",
         "Error:  MM (width of Z field) was not declared.\n", "particle(Z,z,_,2,_,MM,_,_)"},
        {"scalar h:(higgs, mass MH).",
         "Error:  MH (mass of higgs field) was not declared.\n", "particle(h,H,higgs,0,MH,_,_,_)"},
        {"scalar h:(mass 2*MZ).",
         "Error:  bad mass value '\n2*MZ'.\n", "particle(h,H,_,0,_,_,_,_)"},
        {"scalar h:(width 3).",
         "Error:  bad width value '\n3'.\n", "particle(h,H,_,0,_,_,_,_)"},
        {"scalar h:(mass 2 = 3).",
         "Error:  bad mass value '\n2=3'.\n", "particle(h,H,_,0,_,_,_,_)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        err_cnt = 0;
        // ClearParticle takes the record out of the list, so the head is read afresh on each pass
        // until the list is empty. Without this a case would meet the previous one's Z or h and
        // print a redefinition warning.
        while (particles)
            ClearParticle(CompoundArg1(ListFirst(particles)));
        EXPECT_EQ(run(c.stmt), c.printed);
        // Compares the whole list, so a second record left behind would also fail the case.
        EXPECT_EQ(canon(particles), std::string("[") + c.record + "]");
    }

    // M = V declares the parameter with a comment from the full name known
    // so far; the width has no mass property.
    err_cnt = 0;
    EXPECT_EQ(run("vector W:(width GW = 2.1, fullname('W boson'), mass MW = 80.4, fullname(late))."), "");
    EXPECT_EQ(param_records(),
              "MZ(91.19,_,_) WZ(2.5,_,_) GW(2.1,width of W,_) MW(80.4,mass of W boson,_)");
    EXPECT_EQ(prop("MW", OPR_MASS), "W");
    EXPECT_FALSE(has_prop("GW", OPR_MASS));
    // The last fullname wins in the record, while the comment of MW keeps "W boson", the name
    // known when the mass option was handled.
    EXPECT_EQ(prop("W", PROP_TYPE), "particle(W,w,late,2,MW,GW,_,_)");

    // Long names are neither cut nor overflow the comment.
    std::string name(70, 'q');
    run("scalar x:('" + name + "', mass Mx = 1).");
    // Mx is the fifth parameter, after MZ, WZ, GW and MW, and its second argument is the comment.
    EXPECT_EQ(canon(CompoundArg2(ListNth(all_param_list(), 5))), "mass of " + name);
}

// ---- malformed declarations -------------------------------------------------------

TEST_F(Particles, MalformedDeclarationsAreDroppedWhole)
{
    colour_group();
    // Several cases put a valid option before the bad one, to show that nothing from the earlier
    // option remains. A charge must be a whole number or a ratio, so 0.5 is refused.
    const struct {
        const char *stmt, *printed;
    } cases[] = {
        {"scalar 5.", "Error:  unexpected '5' in particle declaration statement.\n"},
        {"scalar f(x).",
         "Error:  unexpected operator  'f' in 'f(x)' in particle declaration statement.\n"},
        {"scalar a/5.", "Error:  '5' illegal as particle name.\n"},
        {"scalar 5/a.", "Error:  unexpected '5' illegal as particle name.\n"},
        {"scalar a+b:c.", "Error:  'b' illegal as particle name.\n"},
        {"scalar f(x):c.", "Error:  'f(x)' illegal as particle name.\n"},
        {"scalar 3:c.", "Error: :  '3' illegal as particle name.\n"},
        // Statement names and the vacuum pseudo-particle are taken.
        {"scalar lterm.", "Error:  'lterm' illegal as particle name.\n"},
        {"scalar Mass.", "Error:  'mass' illegal as particle name.\n"},
        {"scalar a/'_vac_exp_val_'.", "Error:  '_vac_exp_val_' illegal as particle name.\n"},
        {"scalar a:(x, fullname(1)).", "Error:  bad particle option 'fullname 1'.\n"},
        {"scalar a:(atexname(a/b)).", "Error:  bad particle option 'atexname a/b'.\n"},
        {"scalar a:(echarge(0.5)).", "Error:  bad particle option 'echarge 0.5'.\n"},
        {"scalar a:(echarge(x)).", "Error:  bad particle option 'echarge x'.\n"},
        // A zero denominator is no charge.
        {"scalar a:(echarge(1/0)).", "Error:  bad particle option 'echarge 1/0'.\n"},
        {"scalar a:(texname(a+b)).", "Error:  bad particle option 'texname a+b'.\n"},
        {"scalar a:(x, nogroup(1)).",
         "Error: unknown group 'nogroup' in representation.\n"
         "Error:  bad particle option 'nogroup(1)'.\n"},
        {"scalar a:(x, color c5).",
         "Error: unknown representation 'c5' for group 'color'\n"
         "Error:  bad particle option 'color c5'.\n"},
        // Options after a mass declaration: the parameter is not declared either.
        {"scalar a:(mass Ma = 1, width Wa = 2, echarge(1), bogus).",
         "Error: Error: bad representation spec 'bogus'\n"
         "Error:  bad particle option 'bogus'.\n"},
        {"scalar.", "Error: wrong syntax in 'scalar' statement.\n"},
        {"particle.", "Error: wrong syntax in 'particle' statement.\n"},
        {"particle f(x).", "Error:  expected 'scalar', 'spinor', 'vector', got  'f(x)'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        err_cnt = 0;
        EXPECT_EQ(run(c.stmt), c.printed);
        // Checks every place a half-made declaration could leave traces: the record list, the
        // registered names, the parameters and the properties of both a and its generated
        // antiparticle A.
        EXPECT_EQ(declared(), "");
        EXPECT_EQ(registered(), "_");
        EXPECT_EQ(param_records(), "");
        EXPECT_FALSE(has_prop("a", PROP_TYPE));
        EXPECT_FALSE(has_prop("a", A_EM_CHARGE));
        EXPECT_FALSE(has_prop("A", PROP_TYPE));
    }
    // The refused declaration must not remove the type that lterm already had.
    EXPECT_NE(GetAtomProperty(A("lterm"), PROP_TYPE), 0);
    // The vacuum entry has a record on its atom but is not in the particle list, which is why
    // declared() can be empty above.
    EXPECT_EQ(canon(GetAtomProperty(A_VEV, PROP_TYPE)), "particle(_vac_exp_val_,_vac_exp_val_,_,0,_,_,_,*)");

    // The other declarations of the statement go through.
    err_cnt = 0;
    // Commas separate declarations of one kind and semicolons start a new kind. Each failure drops
    // only its own part, so a and c are declared out of this statement.
    EXPECT_EQ(run("particle scalar a, 5, b:(bad(1)); f(x); vector c."),
              "Error:  unexpected '5' in particle declaration statement.\n"
              "Error: unknown group 'bad' in representation.\n"
              "Error:  bad particle option 'bad(1)'.\n"
              "Error:  expected 'scalar', 'spinor', 'vector', got  'f(x)'.\n");
    EXPECT_EQ(declared(), "a c");
}

// Each line: the kind (all spins only), name/antiname, the full name, mass
// and width (or 0), the flag, then the representations with nothing
// between them; no error is counted.
TEST_F(Particles, Listings)
{
    // Declares e, W+, h, u and g2 in this order, and the listings are expected in the same order.
    run("group color:SU(3). repres color:(c3/c3b, c8). group Y:U(1). "
        "parameter MW = 80.4, GW = 2.1. "
        "spinor e:(electron, mass Me = 0.000511). "
        "vector 'W+'/'W-':('W boson', mass MW, width GW, gauge). "
        "scalar h/h. spinor u:(color c3, Y(1/6)). tensor g2.");
    const std::string e = "e/E\t'electron'   mass Me     width 0   \n";
    const std::string w = "W+/W-\t'W boson'   mass MW     width GW     gauge  \n";
    const std::string h = "h/h\tmass 0     width 0   \n";
    const std::string u = "u/U\tmass 0     width 0   color(c3, c3b)Y 1/6\n";
    const std::string g2 = "g2/G2\tmass 0     width 0   \n";
    const std::string all = "spinor\t" + e + "vector\t" + w + "scalar\t" + h + "spinor\t" + u + "\t" + g2;
    const struct {
        const char* stmt;
        std::string out;
    } cases[] = {
        {"particle ?.", all},
        {"field ?.", all},
        {"scalar ?.", h},
        {"spinor ?.", e + u},
        {"particle spinor ?.", e + u},
        {"vector ?.", w},
        {"tensor ?.", g2},
        {"spinor3 ?.", ""},
    };
    // The cases share one set of declarations, since a listing changes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.out);
    }
    EXPECT_EQ(err_cnt, 0);
}

// ---- redefinition and clear ----------------------------------------------------------

TEST_F(Particles, RedefinitionsClearTheOldDeclaration)
{
    run("parameter x = 1, Me = 2. special sig:(spinor).");
    // Declaring a name of another kind first removes the old object, so x leaves the parameter
    // list and Me stays.
    EXPECT_EQ(run("scalar x/x."), "warning:\nredefinition of x; it was a parameter, becomes a particle.\n");
    EXPECT_FALSE(is_parameter(A("x")));
    EXPECT_EQ(param_records(), "Me(2,_,_)");
    EXPECT_EQ(run("scalar sig/sig."),
              "warning:\nRedefinition of sig; it was a special, becomes a particle.\n");
    EXPECT_EQ(canon(specs), "_");

    run("spinor e:(mass Me, echarge(-1)).");
    // Exchanges the roles of a declared pair. The old record goes, and the new one is added at the
    // end without the mass or the charge option of the old.
    EXPECT_EQ(run("spinor E/e."),
              "warning:\nredefinition of E; it was a particle, becomes a particle.\n");
    EXPECT_EQ(declared(), "x sig E");
    EXPECT_EQ(prop("E", PROP_TYPE), "particle(E,e,_,1,_,_,_,_)");
    EXPECT_EQ(prop("e", A_ANTI), "E");

    // Another kind over the antiparticle name removes the particle; its name
    // keeps its anti.
    EXPECT_EQ(run("parameter e = 3."), "warning:\nredefinition of e; it was a particle, becomes a parameter.\n");
    EXPECT_EQ(declared(), "x sig");
    EXPECT_FALSE(has_prop("E", PROP_TYPE));
    EXPECT_FALSE(has_prop("E", PROP_INDEX));
    EXPECT_FALSE(has_prop("E", A_GRASS));
    // Only the anti link survives on E, while e has become a parameter and has lost its own link.
    EXPECT_EQ(prop("E", A_ANTI), "e");
    EXPECT_EQ(prop("e", PROP_TYPE), "parameter");
    EXPECT_FALSE(has_prop("e", A_ANTI));
    EXPECT_EQ(prop("E.c", PROP_TYPE), "field(E,4)") << "derived fields stay";
}

// A new particle named like an earlier particle's antiparticle would clear
// that particle (S/S after s/S leaves s undeclared): it is refused, and the
// earlier one stays whole. Declaring the earlier pair again is a
// redefinition as before.
TEST_F(Particles, AntiparticleNameOfAnotherParticleIsRefused)
{
    run("spinor s:(squark), t/T:(top).");
    const std::string refused = "Error:  particle name 'S' is the antiparticle of 's'; "
                                "give the new particle another name.\n";
    EXPECT_EQ(run("scalar S/S:(singlet)."), refused);
    // The check covers the antiparticle position as well: S is refused there too, and h is not
    // declared.
    EXPECT_EQ(run("scalar h/S."), refused);
    // Each refusal counts as one error.
    EXPECT_EQ(err_cnt, 2);
    EXPECT_EQ(declared(), "s t");
    EXPECT_EQ(prop("s", PROP_TYPE), "particle(s,S,squark,1,_,_,_,_)");
    EXPECT_EQ(prop("S", A_ANTI), "s");
    EXPECT_FALSE(has_prop("h", PROP_TYPE));
    // A particle name that is not an antiparticle, and the pair itself.
    EXPECT_EQ(run("scalar t/t."), "warning:\nredefinition of t; it was a particle, becomes a particle.\n");
    // The same two names in exchanged order form the same pair, so this is a redefinition and is
    // allowed. The old record is removed and S is added after t.
    EXPECT_EQ(run("spinor S/s:(antisquark)."),
              "warning:\nredefinition of S; it was a particle, becomes a particle.\n");
    EXPECT_EQ(declared(), "t S");
    // The redefinition warnings add nothing to the error count.
    EXPECT_EQ(err_cnt, 2);
}

TEST_F(Particles, ClearRemovesParticlesOnly)
{
    run("parameter Mq = 1. spinor q:(mass Mq). scalar s/s.");
    // Clears q through its antiparticle name, a self-conjugate particle and a parameter in one
    // statement.
    EXPECT_EQ(run("clear Q, s, Mq."), "");
    EXPECT_EQ(declared(), "");
    EXPECT_FALSE(has_prop("q", PROP_TYPE));
    EXPECT_FALSE(has_prop("Q", PROP_TYPE));
    EXPECT_EQ(prop("q", A_ANTI), "Q");
    EXPECT_FALSE(has_prop("s", PROP_TYPE));
    EXPECT_EQ(param_records(), "");
    // A second clear finds no type on q any more, although its anti link is still there.
    EXPECT_EQ(run("clear q."), "Error: don't know how to clear q.\n");
    // A derived field has no record of its own.
    err_cnt = 0;
    EXPECT_EQ(run("clear 'q.c'."), "Error: internal error (cplu)\n");
    EXPECT_EQ(ClearParticle(A("nothing")), 0);
}

TEST_F(Particles, AddIMParticleRegistersAndAppends)
{
    run("scalar a.");
    // Builds a record by hand with only the name, antiparticle, spin code and flag set. The other
    // slots stay 0, as for options left out of a statement.
    Term rec = MakeCompound(OPR_PARTICLE, 8);
    SetCompoundArg(rec, 1, A("~x"));
    SetCompoundArg(rec, 2, A("~X"));
    SetCompoundArg(rec, 4, NewInteger(2));
    SetCompoundArg(rec, 7, OPR_MLT);
    AddIMParticle(rec);
    EXPECT_EQ(declared(), "a ~x");
    EXPECT_EQ(registered(), "[A,a,~X,~X.t,~x,~x.t]");
    // The term passed in becomes the stored record itself and not a copy, so the caller must not
    // free it.
    EXPECT_EQ(GetAtomProperty(A("~x"), PROP_TYPE), rec);
    EXPECT_EQ(prop("~X", A_ANTI), "~x");
}

// ---- table format and user properties ------------------------------------------------

TEST_F(Particles, TableFormat)
{
    EXPECT_EQ(run("prtcformat name:'P', aname:'aP', mass, mycol:'My'=5, n2 = x."), "");
    // The text after a colon is the column title, and without one the property name serves as
    // title. The value after = is the default, so mycol:'My'=5 becomes mycol(My,5).
    EXPECT_EQ(canon(pformat), "[name(P,_),aname(aP,_),mass(mass,_),mycol(My,5),n2(n2,x)]");
    // Only names that are not built in are collected as new properties; name, aname and mass are
    // not among them.
    EXPECT_EQ(canon(newprops), "[mycol,n2]");
    EXPECT_TRUE(EqualTerms(GetAtomProperty(A("mycol"), PROP_TYPE),
                           GetAtomProperty(OPR_MASS, PROP_TYPE)));
    Term type = 0;
    int priority = 0;
    // A new property also becomes a prefix operator, which lets an option be written without
    // parentheses, as in "spin3 7".
    EXPECT_NE(GetOperator(A("mycol"), OP_PREFIX, &type, &priority), 0);
    EXPECT_EQ(type, OP_FX);
    EXPECT_EQ(priority, 800);

    // A float default belongs to the format: the statement's copy was freed
    // under it, and the slot handed out again (regression).
    int floats = f_dtf - f_ftd;
    EXPECT_EQ(run("prtcformat name, mycol = 80.4."), "Warning: Particle table format is redefined\n");
    EXPECT_EQ(f_dtf - f_ftd, floats + 1);
    EXPECT_EQ(FloatValue(CompoundArg2(ListNth(pformat, 2))), 80.4);
    // Had the slot of the default been released, this allocation could take it, and the next check
    // would read 1.5.
    Term other = NewFloat(1.5);
    EXPECT_EQ(FloatValue(CompoundArg2(ListNth(pformat, 2))), 80.4);
    FreeAtomic(other);

    // A new format replaces the old one whole, but the list of new properties only grows, so n2
    // stays in it.
    EXPECT_EQ(run("prtcformat name, mycol, fresh."), "Warning: Particle table format is redefined\n");
    EXPECT_EQ(canon(pformat), "[name(name,_),mycol(mycol,_),fresh(fresh,_)]");
    EXPECT_EQ(canon(newprops), "[mycol,n2,fresh]");

    // A rejected statement keeps the format there was.
    const struct {
        const char *stmt, *printed;
    } bad[] = {
        {"prtcformat.", "Error: wrong syntax in 'PrtcFormat' statement\n"},
        {"prtcformat name, a = b+1.", "Error: prtcformat: wrong entry a=b+1.\n"},
        {"prtcformat c:5, d:(e+1).", "Error: prtcformat: wrong entry c:5.\n"
                                     "Error: prtcformat: wrong entry d:e+1.\n"},
        {"prtcformat 5.", "Error: prtcformat: wrong entry 5.\n"},
        {"prtcformat name, lterm.", "Error: prtcformat: 'lterm' is declared otherwise, use different name.\n"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.stmt);
        err_cnt = 0;
        EXPECT_EQ(run(c.stmt), c.printed);
        EXPECT_EQ(canon(pformat), "[name(name,_),mycol(mycol,_),fresh(fresh,_)]");
    }
    // A name from a rejected statement, such as a or c, is not added to the new properties.
    EXPECT_EQ(canon(newprops), "[mycol,n2,fresh]");
    EXPECT_EQ(canon(GetAtomProperty(A("lterm"), PROP_TYPE)), "function(33)");
}

TEST_F(Particles, PrtcPropertySetsUserPropertiesMassesAndWidths)
{
    run("parameter MW = 80, GW = 2. spinor e. vector 'W+'/'W-'.");
    // An item can assign values or just declare the property. Any atom may carry a user property,
    // as nonpart shows.
    EXPECT_EQ(run("prtcproperty pdg:(e = 11, 'W-' = -24, nonpart = 7), pdg, spin3."), "");
    EXPECT_EQ(canon(newprops), "[pdg,spin3]");
    EXPECT_EQ(prop("e", "_pdg"), "11");
    EXPECT_EQ(prop("W-", "_pdg"), "-24");
    EXPECT_EQ(prop("nonpart", "_pdg"), "7");

    // Through the antiparticle, both records of the pair change.
    EXPECT_EQ(run("prtcproperty mass:('W-' = MW), width:('W+' = GW)."), "");
    EXPECT_EQ(prop("W+", PROP_TYPE), "particle(W+,W-,_,2,MW,GW,_,_)");
    EXPECT_EQ(prop("W-", PROP_TYPE), "particle(W+,W-,_,2,MW,GW,_,_)");
    // The record in the list is the one held by W+, so it shows the change as well.
    EXPECT_EQ(canon(ListNth(particles, 2)), "particle(W+,W-,_,2,MW,GW,_,_)");

    const struct {
        const char *stmt, *printed;
    } errors[] = {
        {"prtcproperty mass:(zz = MW).", "Error: zz is not a particle.\n"},
        {"prtcproperty mass:('e.c' = MW).", "Error: 'e.c' is not a particle.\n"},
        {"prtcproperty width:(e = nope).", "Error: nope is not a parameter.\n"},
        {"prtcproperty mass:(e = 2*MW).", "Error: 2*MW is not a parameter.\n"},
        {"prtcproperty color:(e = 1).",
         "Error: prtcproperty: color can not be set in this way, use different name.\n"},
        {"prtcproperty pdg:(e, f = 1).", "Error: prtcproperty: wrong entry e.\n"},
        {"prtcproperty 5, q(x).", "Error: prtcproperty: wrong entry 5.\n"
                                  "Error: prtcproperty: wrong entry q(x).\n"},
        {"prtcproperty MW.", "Error: prtcproperty: 'MW' is declared otherwise, use different name.\n"},
        {"prtcproperty.", "Error: wrong syntax in 'prtcproperty' statement.\n"},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.stmt);
        err_cnt = 0;
        EXPECT_EQ(run(c.stmt), c.printed);
    }
    // None of the failed mass and width settings touched the record of e.
    EXPECT_EQ(prop("e", PROP_TYPE), "particle(e,E,_,1,_,_,_,_)");
    EXPECT_EQ(prop("f", "_pdg"), "1") << "the good elements of an item are kept";
    EXPECT_EQ(prop("MW", PROP_TYPE), "parameter");

    // A user property is also an option of later declarations.
    run("scalar s:(pdg(25), spin3 7).");
    EXPECT_EQ(prop("s", "_pdg"), "25");
    EXPECT_EQ(prop("s", "_spin3"), "7");
}

// ---- particle functions -------------------------------------------------------------

TEST_F(Particles, ParticleFunctions)
{
    run("parameter Me = 1, Ge = 2. spinor e:(mass Me, width Ge, echarge(-1)). scalar n/n.");
    // x gets a pdg value without being a particle, which the cases below use.
    run("prtcproperty pdg:(e = 11, x = 5).");
    const struct {
        const char *call, *result, *printed;
    } cases[] = {
        {"mass(e)", "Me", ""},
        {"mass(E)", "Me", ""},
        {"width(E)", "Ge", ""},
        {"mass(n)", "0", ""},
        {"width(n)", "0", ""},
        {"mass('e.c')", "_", ""},
        {"mass('_vac_exp_val_')", "0", ""},
        // The charge of the particle as declared, also for its antiparticle
        // and its derived fields' parents.
        {"echarge(e)", "/(-1,1)", ""},
        {"echarge(E)", "/(-1,1)", ""},
        {"echarge('E.c')", "/(1,1)", ""},
        {"echarge(n)", "_", ""},
        {"pdg(e)", "11", ""},
        {"pdg(n)", "_", "Error: pdg n is not defined\n"},
        {"mass(x)", "_", "Error: xis not a particle in mass x.\n"},
        {"pdg(x)", "5", "Error: xis not a particle in pdg x.\n"},
        {"mass", "_", "Error: wrong input in 'mass' call.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        err_cnt = 0;
        std::string out;
        EXPECT_EQ(call(c.call, &out), c.result);
        EXPECT_EQ(out, c.printed);
    }
    // A built-in name other than mass, width and echarge answers nothing.
    SetAtomProperty(A("spin2"), PROP_TYPE, CopyTerm(GetAtomProperty(OPR_MASS, PROP_TYPE)));
    std::string out;
    EXPECT_EQ(call("spin2(e)", &out), "_");
    EXPECT_EQ(out, "Error: spin2(e) is not defined\n");
}

TEST_F(Particles, UpAndDown)
{
    run("spinor e, nu/nu. spinor3 g3. scalar h. vector Z/Z.");
    // e.c belongs to E, so up gives E.u. nu is its own antiparticle, so up of nu.c gives nu.d and
    // down gives nu.u.
    const struct {
        const char *call, *result;
    } cases[] = {
        {"up(e)", "e.u"},        {"down(e)", "e.d"},       {"up(E)", "E.u"},
        // Of a conjugate field: the antiparticle's, or exchanged when
        // self-conjugate.
        {"up('e.c')", "E.u"},    {"down('E.c')", "e.d"},   {"up('nu.c')", "nu.d"},
        {"down('nu.c')", "nu.u"}, {"up(nu)", "nu.u"},
    };
    for (auto [c, result] : cases) {
        SCOPED_TRACE(c);
        std::string out;
        EXPECT_EQ(call(c, &out), result);
        EXPECT_EQ(out, "");
    }
    // Only spinors and their conjugate fields are accepted. g3 is refused although it has u and d
    // fields of its own, and so is e.u, which is already such a field.
    for (const char* c : {"up(h)", "up(Z)", "up(g3)", "up('e.u')", "up(x)", "up(5)", "up(mass(e))"}) {
        SCOPED_TRACE(c);
        err_cnt = 0;
        std::string out;
        EXPECT_EQ(call(c, &out), "_");
        EXPECT_EQ(out, "Error: wrong input in 'up' call.\n");
    }
    err_cnt = 0;
    std::string out;
    EXPECT_EQ(call("down(f(x))", &out), "_");
    EXPECT_EQ(out, "Error: wrong input in 'down' call.\n");
}

}  // namespace
