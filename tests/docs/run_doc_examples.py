#!/usr/bin/env python3
"""Runs the examples of the documentation and compares what they print.

Fenced blocks of a Markdown file are read in order:

  ```morvex          statements typed at the terminal: morvex reads them from
                     standard input in a fresh folder; the result is what it
                     prints (the banner line left out)
  ```mdl NAME        a model file of the document, written as NAME into the
                     folder of every later run of the same document
  ```mdl FILE part   a piece of FILE of the source tree, shown as it stands
                     there: it must appear in FILE word for word
  ```sh              commands run one after another in one fresh folder
                     (a leading "$ " is dropped, "&&" splits a line): morvex
                     and the few commands of SHELL_COMMANDS; the result is
                     what the last of them printed
  ```output [FILE] [excerpt] [status=N]
                     what the last result must be: its standard output, or
                     FILE of its folder; "excerpt" means that every shown line
                     appears in it, in this order (lines may lie between);
                     status=N also checks the exit status

Every run folder also holds links to the source tree's examples/ and docs/.
Other blocks are left alone. A "File ... processed, N sec." line counts as
0 sec, and trailing blanks at the end of a text do not count.

  run_doc_examples.py --bin MORVEX --root SRC FILE.md ...
        checks every example; exit status 1 when one differs
  --update   rewrites the output blocks with what the program prints
  --self-test
        checks, for every output block, that the same run compared with a
        changed shown text fails: an example that cannot fail checks nothing
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# Commands of an sh block that are run; the others (pdflatex, the readers'
# programs) are only shown.
SHELL_COMMANDS = {'morvex', 'mkdir', 'cp', 'grep', 'head', 'tail', 'ls', 'wc',
                  'python3'}

FENCE = re.compile(r'^(```+)\s*(\S*)\s*(.*)$')


def parse_blocks(text):
    """Fenced blocks as dicts: kind, args, body, and the body's line span."""
    lines = text.split('\n')
    blocks = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        ticks, kind, rest = m.group(1), m.group(2), m.group(3)
        j = i + 1
        while j < len(lines) and lines[j].strip() != ticks:
            j += 1
        blocks.append({'kind': kind, 'args': rest.split(), 'start': i + 1,
                       'end': j, 'body': '\n'.join(lines[i + 1:j])})
        i = j + 1
    return lines, blocks


def normalize(text):
    out = []
    for line in text.split('\n'):
        if line.startswith('Welcome to Morvex'):
            continue
        line = re.sub(r'^(File .* processed, )([0-9]+ min )?[0-9]+ sec\.$',
                      r'\g<1>0 sec.', line)
        out.append(line.rstrip())
    return '\n'.join(out).rstrip('\n').strip('\n') if out else ''


def matches(shown, actual, excerpt):
    if not excerpt:
        return normalize(shown) == normalize(actual)
    have = normalize(actual).split('\n')
    pos = 0
    for want in normalize(shown).split('\n'):
        while pos < len(have) and have[pos] != want:
            pos += 1
        if pos == len(have):
            return False
        pos += 1
    return True


class Doc:
    """Runs the blocks of one document and collects the differences."""

    def __init__(self, path, binary, root):
        self.path, self.binary, self.root = path, binary, root
        self.files = {}
        self.result = None  # (stdout, status, folder)
        self.keep = []

    def fresh_dir(self):
        d = tempfile.mkdtemp(prefix='morvex-doc-')
        self.keep.append(d)
        for name in ('examples', 'docs'):
            os.symlink(os.path.join(self.root, name), os.path.join(d, name))
        for name, body in self.files.items():
            full = os.path.join(d, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(body + '\n')
        return d

    def run(self, args, folder, stdin=None):
        env = dict(os.environ, SOURCE_DATE_EPOCH='1000000000')
        p = subprocess.run([self.binary] + args, cwd=folder, input=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, env=env, timeout=120)
        return p.stdout, p.returncode

    def block(self, b):
        """Runs one block; for an output block returns (ok, actual text)."""
        kind = b['kind']
        if kind == 'morvex':
            d = self.fresh_dir()
            out, st = self.run([], d, b['body'] + '\n')
            self.result = (out, st, d)
        elif kind == 'mdl' and b['args'] and 'part' in b['args']:
            name = b['args'][0]
            try:
                with open(os.path.join(self.root, name)) as f:
                    whole = f.read()
            except OSError as e:
                return False, '(cannot read %s: %s)' % (name, e)
            if b['body'] not in whole:
                return False, '(this text is not in %s)' % name
            return True, ''
        elif kind == 'mdl' and b['args']:
            name = b['args'][0]
            if name.split('/')[0] in ('examples', 'docs'):
                return False, '(%s would overwrite a file of the tree)' % name
            self.files[name] = b['body']
        elif kind == 'sh':
            d = self.fresh_dir()
            self.result = None
            for line in b['body'].split('\n'):
                line = line.strip()
                if line.startswith('$ '):
                    line = line[2:]
                for part in line.split('&&'):
                    words = shlex.split(part) if part.strip() else []
                    if not words or words[0] not in SHELL_COMMANDS:
                        continue
                    if words[0] == 'morvex':
                        out, st = self.run(words[1:], d)
                    else:
                        p = subprocess.run(part, shell=True, cwd=d,
                                           stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT,
                                           text=True, timeout=120)
                        out, st = p.stdout, p.returncode
                    self.result = (out, st, d)
        elif kind == 'output':
            if self.result is None:
                return False, '(no example ran before this output block)'
            out, st, d = self.result
            excerpt = 'excerpt' in b['args']
            want_status = None
            target = None
            for a in b['args']:
                if a.startswith('status='):
                    want_status = int(a[7:])
                elif a != 'excerpt':
                    target = a
            if target:
                try:
                    with open(os.path.join(d, target)) as f:
                        actual = f.read()
                except OSError as e:
                    return False, '(cannot read %s: %s)' % (target, e)
            else:
                actual = out
            ok = matches(b['body'], actual, excerpt)
            if want_status is not None and st != want_status:
                ok = False
                actual += '\n(exit status %d, shown %d)' % (st, want_status)
            return ok, actual
        return None

    def cleanup(self):
        for d in self.keep:
            shutil.rmtree(d, ignore_errors=True)
        self.keep = []


def check(path, binary, root, update=False):
    """Runs a document; returns the failing output blocks, the number of
    output blocks, and the blocks that would still pass with a changed text."""
    with open(path) as f:
        text = f.read()
    lines, blocks = parse_blocks(text)
    doc = Doc(path, binary, root)
    failures = []
    blind = []
    replacements = []
    n_out = 0
    try:
        for b in blocks:
            if b['kind'] == 'mdl' and 'part' in b['args']:
                ok, actual = doc.block(b)
                if not ok:
                    failures.append((b, actual, None))
            elif b['kind'] == 'output':
                ok, actual = doc.block(b)
                if not ok:
                    failures.append((b, actual, n_out))
                    if update and 'excerpt' not in b['args']:
                        replacements.append((b, normalize(actual)))
                elif doc.block(dict(b, body=mutated(b['body'])))[0]:
                    blind.append(b)
                n_out += 1
            else:
                doc.block(b)
    finally:
        doc.cleanup()
    if update and replacements:
        for b, new in reversed(replacements):
            lines[b['start']:b['end']] = new.split('\n')
        with open(path, 'w') as f:
            f.write('\n'.join(lines))
    return failures, n_out, blind


def mutated(body):
    """The shown text with one visible change in its first non-empty line."""
    rows = body.split('\n')
    for k, row in enumerate(rows):
        if row.strip():
            rows[k] = row + ' (changed)'
            break
    else:
        rows.append('(changed)')
    return '\n'.join(rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', required=True)
    ap.add_argument('--root', required=True)
    ap.add_argument('--update', action='store_true')
    ap.add_argument('--self-test', action='store_true')
    ap.add_argument('docs', nargs='+')
    a = ap.parse_args()
    binary = os.path.abspath(a.bin)
    root = os.path.abspath(a.root)
    bad = 0
    total = 0
    for doc in a.docs:
        path = os.path.join(root, doc) if not os.path.isabs(doc) else doc
        if a.self_test:
            fails, n, blind = check(path, binary, root)
            if fails:
                print('%s: fails before any change; run it without --self-test'
                      % doc)
                bad += 1
                continue
            total += n
            for b in blind:
                bad += 1
                print('%s:%d: this output block still passes when changed'
                      % (doc, b['start']))
            continue
        fails, n, _ = check(path, binary, root, update=a.update)
        total += n
        for b, actual, _ in fails:
            bad += 1
            print('%s:%d: the %s block differs; the program printed:'
                  % (doc, b['start'], ' '.join([b['kind']] + b['args'])))
            print('    ' + actual.replace('\n', '\n    '))
    print('%d passed, %d failed' % (total - bad, bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
