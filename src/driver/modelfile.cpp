// Model files: finding and reading them, the statement loop with its
// conditional blocks, keys, and the read, use, model and edit statements.
#include "driver/driver.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "frontend/frontend.h"

Term current_keys = 0;
RUN_STATE(current_keys);

// "Name=3" gives i(Name, 3); "Name=on" gives i(Name, on). Entries from the
// command line carry the functor i, those of keys statements =, so that a
// keys statement can tell that the command line already set the key.
void SetKeyFromArg(const char* text)
{
    const char* eq = std::strchr(text, '=');
    // An empty name or value names no key either.
    if (eq == nullptr || eq == text || eq[1] == 0) {
        std::printf("Error: wrong key definition '%s' in command line.\n", text);
        return;
    }
    std::string name(text, eq - text);
    const char* rest = eq + 1;
    Term value;
    if (std::isdigit(static_cast<unsigned char>(*rest))) {
        // Read as "%d" reads: leading digits, the rest ignored. Values past
        // int get NewInteger's range message rather than wrapping around.
        long long v = std::strtoll(rest, nullptr, 10);
        if (v > INT_MAX)
            v = INT_MAX;
        value = NewInteger(static_cast<int>(v));
    } else {
        value = NewAtom(rest, 0);
    }
    current_keys = AppendLast(current_keys, MakeCompound2(A_I, NewAtom(name.c_str(), 0), value));
}

Term FindKey(Term name)
{
    for (Term p = current_keys; p != 0; p = ListTail(p)) {
        Term e = ListFirst(p);
        if (CompoundArg1(e) == name)
            return e;
    }
    return 0;
}

// ---- reading model files ----------------------------------------------------

std::string eff_infile;
Term used_modules = 0;
std::string EditorName = "joe";
RUN_STATE(eff_infile, used_modules, EditorName);

namespace {

bool is_named(Term t, Term atom, int arity)
{
    if (arity == 0) return t == atom;
    return is_compound(t) && CompoundName(t) == atom && CompoundArity(t) == arity;
}

bool is_block_do_if(Term t)
{
    return is_named(t, OPR_DOIF, 1) &&
           !(is_compound(CompoundArg1(t)) && CompoundName(CompoundArg1(t)) == OPR_COMMA);
}

// Name==Value or Name=Value; an undefined key or a malformed condition is
// false after its report.
bool read_eval(Term cond)
{
    bool ok = is_compound(cond) && CompoundArity(cond) == 2 &&
              (CompoundName(cond) == OPR_EQEQSIGN || CompoundName(cond) == OPR_EQSIGN) &&
              is_atom(CompoundArg1(cond)) &&
              (is_atom(CompoundArg2(cond)) || is_integer(CompoundArg2(cond)));
    if (!ok) {
        ErrorInfo(360);
        std::printf("illegal condition '");
        WriteTerm(cond);
        std::printf("' in do_if/do_else_if statement.\n");
        return false;
    }
    if (CompoundName(cond) == OPR_EQSIGN) {
        WarningInfo(361);
        std::printf("assuming '==' in '");
        WriteTerm(cond);
        std::printf("' instead of '='.\n");
    }
    Term key = FindKey(CompoundArg1(cond));
    if (!key) {
        ErrorInfo(362);
        std::printf("do_if/do_else_if: key '%s' was not defined.\n", AtomValue(CompoundArg1(cond)));
        return false;
    }
    return CompoundArg2(key) == CompoundArg2(cond);
}

void proc_keys(Term t)
{
    if (CompoundArity(t) != 1) {
        ErrorInfo(363);
        std::printf("keys: wrong syntax.\n");
        FreeAtomic(t);
        return;
    }
    Term parts = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    for (Term l = parts; l; l = ListTail(l)) {
        Term p = ListFirst(l);
        if (!is_compound(p) || CompoundName(p) != OPR_EQSIGN || CompoundArity(p) != 2) {
            ErrorInfo(364);
            std::printf("keys: incorrect syntax in '");
            WriteTerm(p);
            std::printf("'.\n");
            continue;
        }
        Term name = CompoundArg1(p), value = CompoundArg2(p);
        if (!is_atom(name)) {
            ErrorInfo(365);
            std::printf("keys: illegal key name '");
            WriteTerm(name);
            std::printf("'.\n");
            continue;
        }
        if (!is_atom(value) && !is_integer(value)) {
            ErrorInfo(366);
            std::printf("keys: illegal key value '");
            WriteTerm(value);
            std::printf("'.\n");
            continue;
        }
        Term old = FindKey(name);
        if (!old) {
            current_keys = AppendLast(current_keys, p);
            ChangeList(l, 0);
        } else if (CompoundName(old) == A_I) {
            // The command line wins.
        } else if (CompoundArg2(old) != value) {
            WarningInfo(367);
            std::printf("keys: redefinition of '%s'.\n", AtomValue(name));
            SetCompoundArg(old, 2, value);
        }
    }
    FreeList(parts);
}

// Reads without processing up to the next do_else, do_else_if(C) at depth 1
// or the matching end_if, which is returned; 0 at the end of the input.
Term read_to_else()
{
    int depth = 1;
    for (;;) {
        Term t = ReadTerm();
        if (t == 0) {
            ErrorInfo(368);
            std::printf("do_if statement not followed by 'end_if' one.\n");
            return 0;
        }
        if (t == 1) continue;
        if (is_block_do_if(t)) {
            ++depth;
        } else if (t == OPR_ENDIF) {
            if (--depth == 0) return t;
        } else if (depth == 1 && (t == OPR_DOELSE || is_named(t, OPR_DOELSEIF, 1))) {
            return t;
        }
        FreeAtomic(t);
    }
}

// What a do_if statement leaves the statement loop to do.
enum class DoIf {
    Done,   // inline form, or every branch skipped to end_if
    Enter,  // a branch is chosen: its statements follow
    Fail,   // skipping failed; the block's start line is printed
};

DoIf proc_do_if(Term t, int line)
{
    Term arg = ConsumeCompoundArg(t, 1);
    FreeAtomic(t);

    if (is_compound(arg) && CompoundName(arg) == OPR_COMMA) {
        Term parts = CommaToList(arg);
        int n = ListLength(parts);
        if (n > 3) {
            ErrorInfo(369);
            std::printf("too many arguments in do_if.\n");
        } else {
            Term chosen = read_eval(ListFirst(parts)) ? ListNthList(parts, 2)
                          : n == 3                    ? ListNthList(parts, 3)
                                                      : 0;
            if (chosen) {
                Term stmt = ListFirst(chosen);
                ChangeList(chosen, 0);
                ProcessTerm(stmt);
            }
        }
        FreeList(parts);
        return DoIf::Done;
    }

    bool run = read_eval(arg);
    FreeAtomic(arg);
    while (!run) {
        Term stop = read_to_else();
        if (stop == 0) {
            std::printf("\tdo_if block started at line %d.\n", line);
            return DoIf::Fail;
        }
        if (stop == OPR_ENDIF) return DoIf::Done;
        run = stop == OPR_DOELSE || read_eval(CompoundArg1(stop));
        FreeAtomic(stop);
    }
    return DoIf::Enter;
}

// An absolute name for the FeynArts headers: the current directory in
// front of a relative name, without a leading "./".
std::string absolute_name(const std::string& n)
{
    if (!n.empty() && n[0] == '/') return n;
    std::string rel = n.compare(0, 2, "./") == 0 ? n.substr(2) : n;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return rel;
    return std::string(cwd) + "/" + rel;
}

}  // namespace

// Open blocks are kept on a stack of their own rather than in nested
// calls, so that no depth of do_if nesting can overflow the machine stack.
// Each block has its own statement numbering; an error that ends the
// reading names the start line of every block it leaves, innermost first.
int read_file(int in_block, const char* name)
{
    (void)name;
    struct Block {
        int line;   // where its do_if stood
        int outer;  // statement number of the enclosing level
    };
    std::vector<Block> blocks;
    auto inside = [&] { return in_block || !blocks.empty(); };
    auto fail = [&] {
        for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
            std::printf("\tdo_if block started at line %d.\n", b->line);
        return 0;
    };
    // A complete block: false when it was the caller's own.
    auto leave = [&](int* s) {
        if (blocks.empty()) return false;
        *s = blocks.back().outer;
        blocks.pop_back();
        return true;
    };

    int s = 1;
    for (;;) {
        WritePrompt(s);
        Term t = ReadTerm();
        bool entered = false;
        for (;;) {
            if (t == 0) {
                if (!inside()) return 1;
                ErrorInfo(370);
                std::printf("file ended before 'end_if' statement.\n");
                return fail();
            }
            if (t == A_END) {
                if (!inside()) return 1;
                ErrorInfo(371);
                std::printf("'end' statement before 'end_if'\n");
                return fail();
            }
            if (t == OPR_ENDIF) {
                if (!inside()) {
                    ErrorInfo(372);
                    std::printf("'end_if' statement without preceding 'do_if'\n");
                    return 0;
                }
                if (!leave(&s)) return 1;
                t = ReadTerm();
                continue;
            }
            if (t == OPR_DOELSE || is_named(t, OPR_DOELSEIF, 1)) {
                FreeAtomic(t);
                if (!inside()) {
                    ErrorInfo(373);
                    std::printf("'do_else' statement without preceding 'do_if'\n");
                    return 0;
                }
                // The true branch is complete: skip the others.
                for (bool done = false; !done;) {
                    Term stop = read_to_else();
                    if (stop == 0) return fail();
                    done = stop == OPR_ENDIF;
                    FreeAtomic(stop);
                }
                if (!leave(&s)) return 1;
                t = ReadTerm();
                continue;
            }
            if (t == OPR_KEYS || t == OPR_DOIF) {
                ErrorInfo(374);
                std::printf("'%s' statement needs arguments.\n", AtomValue(t));
                t = ReadTerm();
                continue;
            }
            if (is_compound(t) && CompoundName(t) == OPR_KEYS) {
                proc_keys(t);
                t = ReadTerm();
                continue;
            }
            if (is_named(t, OPR_DOIF, 1)) {
                int line = CurrentInputLine();
                DoIf next = proc_do_if(t, line);
                if (next == DoIf::Fail) return fail();
                if (next == DoIf::Done) {
                    t = ReadTerm();
                    continue;
                }
                blocks.push_back({line, s});
                s = 1;
                entered = true;
            }
            break;
        }
        if (entered) continue;  // the block's first statement has its own prompt
        if (t != 1) ProcessTerm(t);
        ++s;
    }
}

void ReadFile(const char* name)
{
    std::time_t start = std::time(nullptr);
    if (InputStackFull()) {
        // A file that reads itself ends here instead of being "not found".
        ErrorInfo(379);
        std::printf("too many nested input files; '%s' not read.\n", name ? name : "tty");
        return;
    }
    if (name) {
        std::string tried[4] = {name, std::string(name) + ".mdl", InputDirectory + name,
                                InputDirectory + name + ".mdl"};
        const std::string* found = nullptr;
        for (const std::string& n : tried)
            if (SetInputFile(n.c_str())) {
                found = &n;
                break;
            }
        if (!found) {
            ++fault_cnt;
            PrintInputPrefix();
            std::printf("Error: file %s not found\n", name);
            return;
        }
        if (eff_infile.empty() && !doinitfile) eff_infile = absolute_name(*found);
    } else {
        if (!SetInputFile(nullptr)) return;
        if (eff_infile.empty() && !doinitfile) eff_infile = "(stdin)";
    }

    read_file(0, name);

    if (name && std::strcmp(name, "mrvx.rc") != 0) {
        long secs = static_cast<long>(std::time(nullptr) - start);
        std::printf("File %s processed, ", name);
        if (secs >= 60) std::printf("%ld min ", secs / 60);
        std::printf("%ld sec.\n", secs % 60);
    }
    CloseInputFile();
}

namespace {

// read and use: one argument, a file name or a comma list of them.
Term read_files(Term t, bool once, const char* what)
{
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(375);
        std::printf("wrong arg in '%s' statement\n", what);
        FreeAtomic(t);
        return 0;
    }
    Term parts = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    for (Term l = parts; l; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (!is_atom(f)) {
            ErrorInfo(376);
            std::printf("%s: bad file name '", what);
            WriteTerm(f);
            std::printf("'\n");
            continue;
        }
        if (once) {
            if (ListMember(used_modules, f)) continue;
            used_modules = AppendLast(used_modules, f);
        }
        ReadFile(AtomValue(f));
    }
    FreeList(parts);
    return 0;
}

}  // namespace

Term ProcessRead(Term t, int ind)
{
    (void)ind;
    return read_files(t, false, "read");
}

Term ProcUse(Term t, int ind)
{
    (void)ind;
    return read_files(t, true, "use");
}

Term ProcessModel(Term t, int ind)
{
    (void)ind;
    Term a = is_compound(t) && CompoundArity(t) == 1 ? CompoundArg1(t) : 0;
    if (is_atom(a)) {
        ModelName = AtomValue(a);
        if (ModelNumber == 0) ModelNumber = 5;
    } else if (is_compound(a) && CompoundName(a) == OPR_DIV && CompoundArity(a) == 2 &&
               is_atom(CompoundArg1(a)) && is_integer(CompoundArg2(a))) {
        ModelName = AtomValue(CompoundArg1(a));
        ModelNumber = IntegerValue(CompoundArg2(a));
    } else {
        ErrorInfo(377);
        std::printf(" illegal arguments in 'model' statement.\n ");
    }
    FreeAtomic(t);
    return 0;
}

// The editor runs without a shell, the file name as its one argument, so
// no character of the name is interpreted.
Term ProcessEdit(Term t, int ind)
{
    (void)ind;
    Term a = is_compound(t) && CompoundArity(t) == 1 ? CompoundArg1(t) : 0;
    if (!is_atom(a)) {
        ErrorInfo(378);
        std::printf(" '");
        WriteTerm(a);
        std::printf("' is not appropriate file name.\n");
        FreeAtomic(t);
        return 0;
    }
    std::string file = AtomValue(a);
    FreeAtomic(t);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        char* argv[] = {const_cast<char*>(EditorName.c_str()), const_cast<char*>(file.c_str()),
                        nullptr};
        execvp(argv[0], argv);
        std::perror(EditorName.c_str());
        _exit(127);
    }
    if (pid < 0) {
        std::perror("edit");
        return 0;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
