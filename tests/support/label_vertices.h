// Label-form vertices written as model-language terms, for the splitting
// tests. In the text the atoms named in label_names stand for Labels, nil
// for the empty List, and sp, sc, ve, te, sp3, spcl, mom for the functors
// spinor, scalar, vector, tensor, spinor3, special, moment (the real names
// are statement operators and do not parse as plain functors). Results
// print with the written names back in place; labels made by the code
// under test read L1, L2, ... by first appearance.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "labels.h"
#include "alg2/alg2.h"
#include "frontend/frontend.h"

class LabelVertices {
protected:
    std::vector<std::string> label_names;

    Term rename(Term t)
    {
        if (is_atom(t)) {
            std::string n = AtomValue(t);
            for (const std::string& k : label_names)
                if (n == k) {
                    if (!labels_.count(t))
                        labels_[t] = NewLabel();
                    names_[labels_[t]] = t;
                    return labels_[t];
                }
            return n == "nil" ? 0 : t;
        }
        if (is_compound(t)) {
            static const std::pair<const char*, Term*> kinds[] = {
                {"sp", &OPR_SPINOR},   {"sc", &OPR_SCALAR},    {"ve", &OPR_VECTOR}, {"te", &OPR_TENSOR},
                {"sp3", &OPR_SPINOR3}, {"spcl", &OPR_SPECIAL}, {"mom", &A_MOMENT}};
            for (auto [n, a] : kinds)
                if (std::string(AtomValue(CompoundName(t))) == n)
                    SetCompoundName(t, *a);
            for (int k = 1; k <= CompoundArity(t); ++k)
                SetCompoundArg(t, k, rename(CompoundArgN(t, k)));
        }
        for (Term l = is_list(t) ? t : 0; l; l = ListTail(l))
            ChangeList(l, rename(ListFirst(l)));
        return t;
    }

    // alg2(PARTICLES, MONOMIALS) from its text; the three common slots
    // are empty.
    Term vertex(const std::string& particles, const std::string& monomials)
    {
        Term t = ReadTermM(("alg2(" + particles + ", 0, 0, 0, " + monomials + ").").c_str());
        EXPECT_TRUE(is_compound(t)) << particles << " " << monomials;
        rename(t);
        for (int k = 2; k <= 4; ++k)
            SetCompoundArg(t, k, 0);
        return t;
    }

    Term back(Term t)
    {
        if (is_label(t) && names_.count(t))
            return names_[t];
        if (is_compound(t))
            for (int k = 1; k <= CompoundArity(t); ++k)
                SetCompoundArg(t, k, back(CompoundArgN(t, k)));
        for (Term l = is_list(t) ? t : 0; l; l = ListTail(l))
            ChangeList(l, back(ListFirst(l)));
        return t;
    }

    static std::string text(Term t) { return t ? sWriteTermString(t) : "[]"; }

    // "PARTICLES FACTOR PARAMETERS STRUCTURES" per monomial, vertices
    // separated by " ; ", "dropped" for the empty List. Consumes the List.
    std::string show(Term vertices)
    {
        if (!vertices)
            return "dropped";
        std::string s;
        for (Term l = vertices; l; l = ListTail(l)) {
            Term v = back(CopyTerm(ListFirst(l)));
            s += text(a2_particles(v));
            for (Term m = a2_monomials(v); m; m = ListTail(m)) {
                Term mt = ListFirst(m);
                s += " " + text(a2m_factor(mt)) + " " + text(a2m_params(mt)) + " " + text(a2m_structs(mt));
            }
            s += ListTail(l) ? " ; " : "";
            FreeAtomic(v);
        }
        FreeAtomic(vertices);
        return renumber(s);
    }

    std::map<Term, Term> labels_;  // atom of the text -> its Label
    std::map<Term, Term> names_;   // and back
};
