// The stack of open inputs and the tokenizer: whole lines are split into
// tokens at once, then handed out one by one with one token of push-back.
#include "frontend/frontend.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kMaxInputs = 16;
constexpr int kLineSize = 10240;  // a physical line is read in pieces of at most 10239 bytes

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct InputRec {
    int terminal = 0;      // reads standard input: no file/line prefix in reports
    int interactive = 0;   // the stream is a terminal: prompts are printed
    int continuation = 0;  // a line was read for the current statement
    std::string name;
    std::unique_ptr<FILE, FileCloser> file;  // owned; empty for stdin and memory text
    FILE* stream = nullptr;                  // file, stdin, or none for memory text
    int memory = 0;                          // one line of in-memory text
    int memory_read = 0;
    std::string memory_text;
    std::vector<Term> queue;  // tokens of the current line
    std::size_t qpos = 0;     // tokens already handed out
    int line = 0;
    int ended = 0;
    int comment = 0;  // a /* ... */ comment runs on past the line's end
    int pushed = 0;
    Term pushed_tok = 0;
    int first = 0;         // the token handed out last was the first of its line
    int pushed_first = 0;  // the same for the pushed-back token
    int stmt_line = 0;     // line where the statement being read began
};

std::vector<InputRec> rrecs;
int currec = -1;
char cbuf[kLineSize];
RUN_STATE(rrecs, currec, cbuf);

void fe_DefaultErrorInfo(int code)
{
    (void)code;
    if (currec >= 0 && !rrecs[currec].terminal)
        std::printf("File \"%s\", line %d: ", CurrentInputFile(), CurrentInputLine());
    std::printf("Error: ");
}

bool is_blank(unsigned char c) { return c <= ' ' || c == 127; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '~'; }
bool is_punct(unsigned char c) { return c > ' ' && c < 127 && !is_letter(c) && !is_digit(c); }
// Punctuation that never joins a symbol.
bool is_symbol_stop(unsigned char c) { return c != 0 && std::strchr(".,;()[]{}\"'", c) != nullptr; }

// Reads one line piece of the current input into cbuf; -1 at the end of
// the input (a read error counts as the end).
int read_line(InputRec& r)
{
    if (r.memory) {
        if (r.memory_read)
            return -1;
        r.memory_read = 1;
        std::memcpy(cbuf, r.memory_text.data(), r.memory_text.size());
        ++r.line;
        r.continuation = 1;
        return static_cast<int>(r.memory_text.size());
    }
    for (;;) {
        if (r.interactive && r.continuation) {
            std::printf("   | ");
            std::fflush(stdout);
        }
        int n = 0;
        int c = 0;
        while (n < kLineSize - 1 && (c = std::getc(r.stream)) != EOF) {
            cbuf[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        if (n == 0) {
            if (std::ferror(r.stream)) {
                ++fault_cnt;
                std::printf("Error reading file: %s\n", std::strerror(errno));
            }
            ++r.line;
            return -1;
        }
        if (n >= 2 && cbuf[0] == '#' && cbuf[1] == '!') {
            // "#!" lines are dropped whole and not counted.
            while (c != '\n' && c != EOF)
                c = std::getc(r.stream);
            continue;
        }
        ++r.line;
        r.continuation = 1;
        return n;
    }
}

// Skips a quoted text that starts at s[i] (the quote); returns the index
// after the closing quote, or n if the line ends first. Backslash escapes.
int skip_quoted(const char* s, int n, int i)
{
    char q = s[i++];
    while (i < n && s[i] != q) {
        if (s[i] == '\\')
            ++i;
        ++i;
    }
    return i < n ? i + 1 : n;
}

// Looks for the end of a block comment from s[i]; returns the index after
// "*/", or -1 if the line ends first. Quoted text inside is skipped whole,
// so a "*/" in quotes does not end the comment.
int skip_comment(const char* s, int n, int i)
{
    while (i < n) {
        if (s[i] == '\'' || s[i] == '"') {
            i = skip_quoted(s, n, i);
        } else if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
            return i + 2;
        } else {
            ++i;
        }
    }
    return -1;
}

// Exponent after "e"/"E": an optional "-", an optional "+", then digits
// (none means 0). Saturates instead of overflowing; pow gives 0 or inf.
int read_exponent(const char* s, int n, int& i)
{
    bool neg = false;
    if (i < n && s[i] == '-') {
        neg = true;
        ++i;
    }
    if (i < n && s[i] == '+')
        ++i;
    int e = 0;
    for (; i < n && is_digit(s[i]); ++i)
        if (e < 100000)
            e = e * 10 + (s[i] - '0');
    return neg ? -e : e;
}

// A number starting at the digit s[i]; a sign is never part of it.
Term read_number(const char* s, int n, int& i)
{
    std::int64_t iv = 0;  // saturates above 2^31 so that big literals stay out of range
    double dv = 0;
    for (; i < n && is_digit(s[i]); ++i) {
        int d = s[i] - '0';
        if (iv <= INT32_MAX)
            iv = iv * 10 + d;
        dv = dv * 10 + d;
    }
    if (i + 1 < n && s[i] == '.' && is_digit(s[i + 1])) {
        ++i;
        double scale = 1;
        for (; i < n && is_digit(s[i]); ++i) {
            scale /= 10;
            dv += (s[i] - '0') * scale;
        }
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            dv *= std::pow(10.0, read_exponent(s, n, i));
        }
        return NewFloat(dv);
    }
    if (i + 1 < n && (s[i] == 'e' || s[i] == 'E') && (is_digit(s[i + 1]) || s[i + 1] == '-')) {
        ++i;
        dv *= std::pow(10.0, read_exponent(s, n, i));
        return NewFloat(dv);
    }
    return NewInteger(iv > INT32_MAX ? INT32_MAX : static_cast<int>(iv));
}

// Quoted name: backslash takes the next character literally; NUL bytes
// cannot be part of an atom name and are dropped.
Term read_quoted(const char* s, int n, int& i)
{
    char q = s[i++];
    std::string name;
    while (i < n && s[i] != q) {
        if (s[i] == '\\') {
            if (++i >= n)
                break;
        }
        if (s[i] != 0)
            name += s[i];
        ++i;
    }
    if (i < n) {
        ++i;
    } else {
        fe_ErrorInfo(201);
        std::printf(" unbalanced %c \n", q);
    }
    return NewAtom(name.c_str(), static_cast<int>(name.size()));
}

Term read_token(const char* s, int n, int& i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
        case '(': ++i; return A_RBRA;
        case ')': ++i; return A_RCET;
        case '{': ++i; return A_FBRA;
        case '}': ++i; return A_FCET;
        case '[': ++i; return A_QBRA;
        case ']': ++i; return A_QCET;
        case '.': ++i; return A_POINT;
        case ';': ++i; return A_SECO;
        case ',': ++i; return A_COMMA;
        case '\'':
        case '"': return read_quoted(s, n, i);
        case '`': ++i; return A_RQUOTE;
        default: break;
    }
    if (is_letter(c) || c == '_' || c == '~') {
        int start = i;
        while (i < n && is_name_char(s[i]))
            ++i;
        return NewAtom(s + start, i - start);
    }
    if (is_digit(c))
        return read_number(s, n, i);
    if (is_punct(c)) {
        // A symbol: "=" may only be followed by another "=", so a=-1 is a = - 1.
        int start = i++;
        while (i < n && is_punct(s[i]) && !is_symbol_stop(s[i]) && (s[i - 1] != '=' || s[i] == '='))
            ++i;
        return NewAtom(s + start, i - start);
    }
    ++i;
    return NewAtom("???", 0);
}

// Tokens never handed out belong to the input: dropping them frees their
// floats (a pushed-back token may still be held by the caller and stays).
void drop_queue(InputRec& r)
{
    for (std::size_t i = r.qpos; i < r.queue.size(); ++i)
        FreeAtomic(r.queue[i]);
    r.queue.clear();
    r.qpos = 0;
}

// Splits one line piece into the record's token queue.
void tokenize_line(InputRec& r, const char* s, int n)
{
    if (n > 0 && s[n - 1] == '\n')
        --n;
    int i = 0;
    if (r.comment) {
        i = skip_comment(s, n, 0);
        if (i < 0)
            return;
        r.comment = 0;
    }
    for (;;) {
        while (i < n && is_blank(s[i]))
            ++i;
        if (i >= n || s[i] == '%')
            return;
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            i = skip_comment(s, n, i + 2);
            if (i < 0) {
                r.comment = 1;
                return;
            }
            continue;
        }
        Term t = read_token(s, n, i);
        r.queue.push_back(t);
    }
}

}  // namespace

void (*fe_ErrorInfo)(int code) = fe_DefaultErrorInfo;

int InputStackFull() { return static_cast<int>(rrecs.size()) >= kMaxInputs; }

int SetInputFile(const char* name)
{
    if (static_cast<int>(rrecs.size()) >= kMaxInputs)
        return 0;
    InputRec r;
    if (name == nullptr) {
        r.terminal = 1;
        r.name = "tty";
        r.stream = stdin;
    } else {
        FILE* f = std::fopen(name, "r");
        if (f == nullptr)
            return 0;
        r.file.reset(f);
        r.stream = f;
        r.name = name;
    }
    r.interactive = isatty(fileno(r.stream)) ? 1 : 0;
    rrecs.reserve(kMaxInputs);
    rrecs.push_back(std::move(r));
    currec = static_cast<int>(rrecs.size()) - 1;
    return 1;
}

int SetInputFileM(const char* text)
{
    if (static_cast<int>(rrecs.size()) >= kMaxInputs)
        return 0;
    InputRec r;
    r.memory = 1;
    r.name = "(memory)";
    r.memory_text = text ? text : "";
    if (r.memory_text.size() > kLineSize - 1)
        r.memory_text.resize(kLineSize - 1);
    rrecs.reserve(kMaxInputs);
    rrecs.push_back(std::move(r));
    currec = static_cast<int>(rrecs.size()) - 1;
    return 1;
}

void CloseInputFile()
{
    if (currec < 0)
        return;
    drop_queue(rrecs[currec]);
    rrecs.pop_back();  // the deleter closes a file; stdin stays open
    currec = static_cast<int>(rrecs.size()) - 1;
}

int IsTermInput() { return currec >= 0 ? rrecs[currec].terminal : 0; }

const char* CurrentInputFile()
{
    if (currec < 0)
        return "";
    return rrecs[currec].terminal ? "tty" : rrecs[currec].name.c_str();
}

int CurrentInputLine() { return currec >= 0 ? rrecs[currec].line : 0; }

void SetInputInteractive(int on)
{
    if (currec >= 0)
        rrecs[currec].interactive = on;
}

void WritePrompt(int n)
{
    if (currec < 0 || !rrecs[currec].interactive)
        return;
    InputRec& r = rrecs[currec];
    std::printf("%-3d> ", n);
    std::fflush(stdout);
    r.continuation = 0;
    r.line = n - 1;
}

Term ReadAtomic()
{
    if (currec < 0) {
        InternalError("Internal error (no open file)\n");
        std::fflush(stdout);
        std::exit(1);
    }
    InputRec& r = rrecs[currec];
    if (r.pushed) {
        r.pushed = 0;
        r.first = r.pushed_first;
        return r.pushed_tok;
    }
    if (r.qpos < r.queue.size()) {
        r.first = 0;
        return r.queue[r.qpos++];
    }
    r.queue.clear();
    r.qpos = 0;
    if (r.ended)
        return 0;
    for (;;) {
        int n = read_line(r);
        if (n < 0) {
            if (r.comment) {
                r.comment = 0;
                fe_ErrorInfo(202);
                std::printf(" end of file \"%s\" within comment /*...*/ \n", r.name.c_str());
            }
            r.ended = 1;
            return 0;
        }
        tokenize_line(r, cbuf, n);
        if (!r.queue.empty()) {
            r.first = 1;
            return r.queue[r.qpos++];
        }
    }
}

void UnreadAtomic(Term t)
{
    if (currec < 0)
        return;
    rrecs[currec].pushed = 1;
    rrecs[currec].pushed_tok = t;
    rrecs[currec].pushed_first = rrecs[currec].first;
}

int TokenBeganLine() { return currec >= 0 ? rrecs[currec].first : 0; }

void MarkStatementStart()
{
    if (currec >= 0)
        rrecs[currec].stmt_line = rrecs[currec].line;
}

int CurrentStatementLine() { return currec >= 0 ? rrecs[currec].stmt_line : 0; }

int SwapInputLine(int line)
{
    if (currec < 0)
        return 0;
    int old = rrecs[currec].line;
    rrecs[currec].line = line;
    return old;
}

void SkipInputLine()
{
    if (currec < 0)
        return;
    InputRec& r = rrecs[currec];
    drop_queue(r);
    r.pushed = 0;
}
