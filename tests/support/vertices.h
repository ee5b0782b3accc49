// Level-2 vertices written by hand for tests, and their text: parameters
// as "a b^2", structures as "p1[2] delta[1, 2]".
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

#include "alg2/alg2.h"

inline Term A(const std::string& s) { return NewAtom(s.c_str(), 0); }

// "a b^2 x^-1" -> [**(a,1), **(b,2), **(x,-1)], in the order written.
inline Term Params(const std::string& text)
{
    Term l = 0;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        std::size_t caret = w.find('^');
        // A word with no caret has power 1. For "x^-1" the caret is at 1, and stoi reads "-1"
        // after it as the power -1.
        int power = caret == std::string::npos ? 1 : std::stoi(w.substr(caret + 1));
        // With no caret, substr(0, npos) takes the whole word, so "a" still gives **(a,1).
        l = AppendLast(l, MakeCompound2(OPR_POW, A(w.substr(0, caret)), NewInteger(power)));
    }
    return l;
}

inline Term IntList(std::initializer_list<int> v)
{
    Term l = 0;
    for (int x : v) l = AppendLast(l, NewInteger(x));
    return l;
}

// Mom(1, 2) gives A_MOMENT(1, [2]), which StructText prints as p1[2].
inline Term Mom(int n, int idx) { return MakeCompound2(A_MOMENT, NewInteger(n), IntList({idx})); }

// Factor num/den; den 0: a bare Integer, as with CF taken out.
inline Term Mono(int num, int den, const std::string& params, Term structs = 0)
{
    // Num and den go in as given, with no common divisor taken out: 2 and 4 stay 2/4.
    Term f = den == 0 ? NewInteger(num) : MakeCompound2(OPR_DIV, NewInteger(num), NewInteger(den));
    return MakeCompound3(A_MTERM, f, Params(params), structs);
}

inline std::string Factor(Term f)
{
    if (f == 0) return "_";
    if (is_integer(f)) return std::to_string(IntegerValue(f));
    return std::to_string(a2_num(f)) + "/" + std::to_string(a2_den(f));
}

inline std::string ParamText(Term l)
{
    std::string s;
    for (; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!s.empty()) s += ' ';
        // A numeric parameter has a Float where the atom would be. AtomValue would write 1.5 as
        // 1.500000e+00, so %g is used to keep the text short.
        if (is_float(CompoundArg1(e))) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", FloatValue(CompoundArg1(e)));
            s += buf;
        } else {
            s += AtomValue(CompoundArg1(e));
        }
        // Power 1 is left out, so Params("a b^2") comes back as "[a b^2]".
        if (IntegerValue(CompoundArg2(e)) != 1) s += "^" + std::to_string(IntegerValue(CompoundArg2(e)));
    }
    return "[" + s + "]";
}

inline std::string StructText(Term l)
{
    std::string s;
    for (; l; l = ListTail(l)) {
        Term t = ListFirst(l);
        if (!s.empty()) s += ' ';
        // Moments and specials get the short forms p1[2] and delta[1, 2]; other structures print
        // as the term writer gives them.
        if (CompoundName(t) == A_MOMENT)
            s += "p" + std::to_string(IntegerValue(CompoundArg1(t))) + sWriteTermString(CompoundArg2(t));
        else if (CompoundName(t) == OPR_SPECIAL)
            s += std::string(AtomValue(CompoundArg1(t))) + sWriteTermString(CompoundArg2(t));
        else
            s += sWriteTermString(t);
    }
    return "{" + s + "}";
}

// "CF [CP] {CS} : F [params] {structs} + ..."
