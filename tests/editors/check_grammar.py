#!/usr/bin/env python3
"""The generated Tarn Basic grammar: valid JSON, every registered command in
it, and a table of source lines with the scopes its patterns give them.

    check_grammar.py TARN_RUN GRAMMAR_JSON

The scopes are found by a small matcher of the grammar's top-level patterns
(the earliest match wins, ties go to the earlier pattern), as a TextMate
editor does for single-line patterns like these. Python's regular expressions
read these patterns as an editor's engine does; the ones they could not read
would fail to compile here.
"""
import json
import re
import subprocess
import sys


def command_names(tarn_run):
    out = subprocess.run([tarn_run, '--symbols'], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.split():
        if line.startswith('_'):
            continue
        names.append(re.match(r'[%#$]?([A-Za-z][A-Za-z0-9]*)', line).group(1))
    return names


def flatten(grammar, pattern):
    """Top-level (regex, scope of the whole, {group: scope}) in order."""
    if 'include' in pattern:
        return flatten(grammar, grammar['repository'][pattern['include'][1:]])
    if 'patterns' in pattern:
        return [r for p in pattern['patterns'] for r in flatten(grammar, p)]
    captures = {int(k): v['name'] for k, v in pattern.get('captures', {}).items()}
    return [(re.compile(pattern['match']), pattern.get('name'), captures)]


def tokens(rules, line):
    """[(text, scope)] for every piece of line a rule scopes."""
    found, pos = [], 0
    while pos < len(line):
        best = None
        for regex, name, captures in rules:
            m = regex.search(line, pos)
            if m and m.end() > m.start() and (best is None or m.start() < best[0].start()):
                best = (m, name, captures)
        if best is None:
            break
        m, name, captures = best
        if name:
            found.append((m.group(0), name))
        for group, scope in sorted(captures.items()):
            if m.group(group):
                found.append((m.group(group), scope))
        pos = m.end()
    return found


CASES = [
    ('; just a comment', [('; just a comment', 'comment.line.semicolon.tarn')]),
    ('x = 1 ; set x', [('=', 'keyword.operator.tarn'), ('1', 'constant.numeric.integer.tarn'),
                        ('; set x', 'comment.line.semicolon.tarn')]),
    ('Print "a ; not a comment"', [('Print', 'support.function.tarn'),
                                   ('"a ; not a comment"', 'string.quoted.double.tarn')]),
    ('.level1', [('.', 'punctuation.definition.label.tarn'), ('level1', 'entity.name.label.tarn')]),
    ('Goto level1', [('Goto', 'keyword.control.tarn'), ('level1', 'entity.name.label.tarn')]),
    ('a = $FF + %1011', [('=', 'keyword.operator.tarn'), ('$FF', 'constant.numeric.hex.tarn'),
                         ('+', 'keyword.operator.tarn'), ('%1011', 'constant.numeric.binary.tarn')]),
    ('f# = 1.5e3', [('#', 'storage.type.suffix.tarn'), ('=', 'keyword.operator.tarn'),
                    ('1.5e3', 'constant.numeric.float.tarn')]),
    ('name$ = Upper(name$)', [('$', 'storage.type.suffix.tarn'), ('=', 'keyword.operator.tarn'),
                              ('Upper', 'support.function.tarn'), ('$', 'storage.type.suffix.tarn')]),
    ('Local p.Player = New Player', [('Local', 'storage.type.tarn'), ('.', 'storage.type.suffix.tarn'),
                                     ('Player', 'entity.name.type.tarn'), ('=', 'keyword.operator.tarn'),
                                     ('New', 'keyword.other.tarn')]),
    ('Type Player', [('Type', 'storage.type.tarn'), ('Player', 'entity.name.type.tarn')]),
    ('Function Score%(a, b)', [('Function', 'storage.type.function.tarn'), ('Score', 'entity.name.function.tarn'),
                               ('%', 'storage.type.suffix.tarn')]),
    ('If KEYDOWN(1) Then End', [('If', 'keyword.control.tarn'), ('KEYDOWN', 'support.function.tarn'),
                               ('1', 'constant.numeric.integer.tarn'), ('Then', 'keyword.control.tarn'),
                               ('End', 'keyword.control.tarn')]),
    ('While Not done And True', [('While', 'keyword.control.tarn'), ('Not', 'keyword.operator.word.tarn'),
                                 ('And', 'keyword.operator.word.tarn'), ('True', 'constant.language.tarn')]),
    ('f = ReadFile("a.txt")', [('=', 'keyword.operator.tarn'), ('ReadFile', 'support.function.tarn'),
                               ('"a.txt"', 'string.quoted.double.tarn')]),
    ('score% = 10', [('%', 'storage.type.suffix.tarn'), ('=', 'keyword.operator.tarn'),
                     ('10', 'constant.numeric.integer.tarn')]),
    ('a$ = Hex($FF)', [('$', 'storage.type.suffix.tarn'), ('=', 'keyword.operator.tarn'),
                       ('Hex', 'support.function.tarn'), ('$FF', 'constant.numeric.hex.tarn')]),
    ('Read a', [('Read', 'keyword.control.tarn')]),
    ('Readiness = 2', [('=', 'keyword.operator.tarn'), ('2', 'constant.numeric.integer.tarn')]),
]


def main():
    tarn_run, path = sys.argv[1], sys.argv[2]
    with open(path, encoding='utf-8') as f:
        grammar = json.load(f)
    problems = []

    command = grammar['repository']['command']['match']
    inner = re.fullmatch(r'\(\?i\)\\b\((.*)\)\\b', command)
    listed = set(inner.group(1).split('|')) if inner else set()
    names = command_names(tarn_run)
    for name in names:
        if name not in listed:
            problems.append(f'command {name} is not in the grammar')
    for name in sorted(listed - set(names)):
        problems.append(f'the grammar names {name}, which is not a registered command')

    rules = [r for p in grammar['patterns'] for r in flatten(grammar, p)]
    for line, expected in CASES:
        got = tokens(rules, line)
        if got != expected:
            problems.append(f'{line!r}:\n    expected {expected}\n    got      {got}')

    for p in problems:
        print(p)
    print(f'{len(names)} commands, {len(CASES)} lines: {"FAILED" if problems else "ok"}')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
