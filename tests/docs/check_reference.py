#!/usr/bin/env python3
"""The command reference against the runtime's registration tables.

    check_reference.py TARN_RUN TARN_GRAMMAR DOCS_DIR [--compiler TARN_BASIC]
    check_reference.py TARN_RUN TARN_GRAMMAR DOCS_DIR --write-index

Every registered command (every name `tarn-run --symbols` lists that does not
start with "_"; `tarn-grammar --commands` tells each one's module) must have
exactly one entry, on its module's page DOCS_DIR/NN-<module>.md, whose
signature line maps back to its registered signature; the entries of a page
come in registration order; each entry has its parts (parameter table, result,
bad input, an example). The index in DOCS_DIR/README.md lists every command
with a link to its entry (--write-index rewrites it from the registration
tables). With --compiler, every ```tarn block of the folder's Markdown files
must compile with `tarn-basic --check`. Prints every problem, exits 1 if any.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

PARAM = re.compile(r'([%#$])([A-Za-z0-9_]+)(?:=(-?[0-9]+|""))?')
NAME = re.compile(r'[A-Za-z][A-Za-z0-9]*')


def parse_registered(signature):
    """'%Instr$string$find%from=1' -> ('%', 'Instr', [('$','string',None), ...])."""
    result = ''
    rest = signature
    if rest[:1] in ('%', '#', '$'):
        result, rest = rest[0], rest[1:]
    m = NAME.match(rest)
    if not m:
        raise ValueError(f'bad registered signature {signature!r}')
    name, rest = m.group(0), rest[m.end():]
    params = []
    while rest:
        p = PARAM.match(rest)
        if not p:
            raise ValueError(f'bad registered signature {signature!r}')
        params.append((p.group(1), p.group(2), p.group(3)))
        rest = rest[p.end():]
    return result, name, params


def registered_text(result, name, params):
    return result + name + ''.join(s + n + ('' if d is None else '=' + d) for s, n, d in params)


def doc_line(result, name, params):
    """The signature line the reference writes for a registered signature."""
    def one(sigil, pname, default):
        text = pname + ('' if sigil == '%' else sigil)
        return text if default is None else f'{text} = {default}'

    required = [one(*p) for p in params if p[2] is None]
    optional = [one(*p) for p in params if p[2] is not None]
    body = ', '.join(required)
    if optional:
        body += (' [, ' if required else '[') + ', '.join(optional) + ']'
    if result:
        return f'{name}{result}({body})'
    return name + (' ' + body if body else '')


def parse_doc_line(line):
    """The inverse of doc_line: (result, name, params), or raises ValueError."""
    m = NAME.match(line)
    if not m:
        raise ValueError('no command name')
    name, rest = m.group(0), line[m.end():]
    result = ''
    if rest[:1] in ('%', '#', '$'):
        result, rest = rest[0], rest[1:]
        if not (rest.startswith('(') and rest.endswith(')')):
            raise ValueError('a result sigil needs the parameters in parentheses')
        body = rest[1:-1]
    elif rest.startswith('('):
        raise ValueError('parentheses without a result sigil')
    else:
        if rest and not rest.startswith(' '):
            raise ValueError('unexpected text after the name')
        body = rest[1:]
    required_text, optional_text = body, ''
    if '[' in body:
        i = body.index('[')
        if not body.endswith(']') or body.count('[') != 1 or body.count(']') != 1:
            raise ValueError('defaulted parameters must sit in one [...] group at the end')
        required_text, optional_text = body[:i].rstrip(), body[i + 1:-1]
        if required_text:
            if not optional_text.startswith(', '):
                raise ValueError('the [...] group starts with ", " after required parameters')
            optional_text = optional_text[2:]
    params = []
    for part, defaulted in ((required_text, False), (optional_text, True)):
        if not part:
            continue
        for item in part.split(', '):
            default = None
            if defaulted:
                if ' = ' not in item:
                    raise ValueError(f'parameter {item!r} in [...] needs "= default"')
                item, default = item.split(' = ', 1)
            pm = re.fullmatch(r'([A-Za-z0-9_]+)([#$]?)', item)
            if not pm:
                raise ValueError(f'bad parameter {item!r}')
            params.append((pm.group(2) or '%', pm.group(1), default))
    return result, name, params


def registered_commands(tarn_run):
    out = subprocess.run([tarn_run, '--symbols'], check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip() and not line.startswith('_')]


def commands_by_module(tarn_grammar):
    """[(module, signature)] in registration order."""
    out = subprocess.run([tarn_grammar, '--commands'], check=True, capture_output=True, text=True).stdout
    return [tuple(line.split('\t', 1)) for line in out.splitlines() if line]


INDEX_BEGIN = '<!-- index: made by tests/docs/check_reference.py --write-index -->'
INDEX_END = '<!-- end of index -->'


def index_markdown(modules, by_module):
    """The index: per module, a link to its page and one line per command."""
    out = []
    for number, module in enumerate(modules):
        page = f'{number:02d}-{module}.md'
        out.append(f'### [{module.capitalize()}]({page})')
        out.append('')
        for signature in by_module[module]:
            result, name, params = parse_registered(signature)
            out.append(f'- [`{doc_line(result, name, params)}`]({page}#{name.lower()})')
        out.append('')
    return '\n'.join(out)


def check_index(docs, index, write, problems):
    path = os.path.join(docs, 'README.md')
    try:
        with open(path, encoding='utf-8') as f:
            text = f.read()
    except OSError:
        problems.append(f'{path}: missing')
        return
    if INDEX_BEGIN not in text or INDEX_END not in text:
        problems.append(f'{path}: no index markers ({INDEX_BEGIN} ... {INDEX_END})')
        return
    head, rest = text.split(INDEX_BEGIN, 1)
    old, tail = rest.split(INDEX_END, 1)
    new = '\n\n' + index + '\n'
    if write:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(head + INDEX_BEGIN + new + INDEX_END + tail)
    elif old != new:
        problems.append(f'{path}: the index is not that of the registration tables; '
                        'rewrite it with check_reference.py --write-index')


class Entry:
    def __init__(self, page, line, heading):
        self.page, self.line, self.heading = page, line, heading
        self.lines = []

    def where(self):
        return f'{self.page}:{self.line}'


def read_pages(docs):
    """The reference pages, their entries, and the ```tarn examples of every
    Markdown file of the folder (the index and the key table too)."""
    files = sorted(f for f in os.listdir(docs) if f.endswith('.md'))
    pages = [f for f in files if re.fullmatch(r'[0-9]{2}-[a-z]+\.md', f)]
    entries, examples = [], []
    for page in files:
        path = os.path.join(docs, page)
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
        is_page = page in pages
        entry, fence, block = None, None, None
        for number, text in enumerate(lines, 1):
            if is_page and fence is None and text.startswith('### '):
                entry = Entry(page, number, text[4:].strip())
                entries.append(entry)
                continue
            if entry is not None:
                entry.lines.append(text)
            if text.startswith('```'):
                if fence is None:
                    fence = text[3:].strip()
                    block = (page, number + 1, [])
                else:
                    if fence == 'tarn':
                        examples.append(block)
                    fence = None
            elif fence is not None:
                block[2].append(text)
    return pages, entries, examples


def check_entry(entry, problems):
    """Returns the registered form of the entry's signature, or None."""
    line = next((t for t in entry.lines if t.startswith('`')), None)
    if line is None or not re.fullmatch(r'`[^`]+`', line):
        problems.append(f'{entry.where()}: {entry.heading}: no signature line (`...`) after the heading')
        return None
    text = line[1:-1]
    try:
        result, name, params = parse_doc_line(text)
    except ValueError as e:
        problems.append(f'{entry.where()}: {entry.heading}: signature `{text}`: {e}')
        return None
    canonical = doc_line(result, name, params)
    if canonical != text:
        problems.append(f'{entry.where()}: signature `{text}` should be written `{canonical}`')
    if name != entry.heading:
        problems.append(f'{entry.where()}: heading {entry.heading} does not match the signature name {name}')
    body = '\n'.join(entry.lines)
    if '**Bad input:**' not in body:
        problems.append(f'{entry.where()}: {name}: no **Bad input:** paragraph')
    if result and '**Result:**' not in body:
        problems.append(f'{entry.where()}: {name}: no **Result:** paragraph')
    if not result and '**Result:**' in body:
        problems.append(f'{entry.where()}: {name}: a **Result:** paragraph for a command with no result')
    if params:
        # A row names one parameter, or several that share a meaning ("x, y");
        # a name may carry its type sign.
        rows = {part.strip().rstrip('%#$')
                for cell in re.findall(r'^\|([^|]*)\|', body, re.M) for part in cell.split(',')}
        for _, pname, _ in params:
            if pname not in rows:
                problems.append(f'{entry.where()}: {name}: parameter {pname} is missing from the parameter table')
    if '```tarn' not in body:
        problems.append(f'{entry.where()}: {name}: no ```tarn example')
    return registered_text(result, name, params)


def check_examples(compiler, examples, problems):
    with tempfile.TemporaryDirectory() as tmp:
        for index, (page, line, body) in enumerate(examples):
            source = os.path.join(tmp, f'example{index}.tb')
            with open(source, 'w', encoding='utf-8') as f:
                f.write('\n'.join(body) + '\n')
            run = subprocess.run([compiler, source, '--check'], capture_output=True, text=True, cwd=tmp)
            if run.returncode != 0:
                detail = (run.stdout + run.stderr).strip().replace(source, f'{page}:{line}(example)')
                problems.append(f'{page}:{line}: example does not compile:\n    ' + detail.replace('\n', '\n    '))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('tarn_run')
    parser.add_argument('tarn_grammar')
    parser.add_argument('docs')
    parser.add_argument('--compiler', help='tarn-basic; empty when the build has none')
    parser.add_argument('--write-index', action='store_true')
    args = parser.parse_args()

    tagged = commands_by_module(args.tarn_grammar)
    commands = [signature for _, signature in tagged]
    problems = []
    if commands != registered_commands(args.tarn_run):
        problems.append('tarn-grammar --commands and tarn-run --symbols do not list the same commands')
    modules, by_module, page_of = [], {}, {}
    for module, signature in tagged:
        if module not in by_module:
            modules.append(module)
            by_module[module] = []
        by_module[module].append(signature)
        page_of[signature] = f'{modules.index(module):02d}-{module}.md'

    check_index(args.docs, index_markdown(modules, by_module), args.write_index, problems)
    pages, entries, examples = read_pages(args.docs)
    if not pages:
        problems.append(f'{args.docs}: no reference pages')
    for page in pages:
        if page not in page_of.values():
            problems.append(f'{page}: no module has this page (pages are NN-<module>.md in module order)')

    known = {}
    for position, signature in enumerate(commands):
        parse_registered(signature)
        known[signature] = position
    seen = {}
    order = []
    for entry in entries:
        registered = check_entry(entry, problems)
        if registered is None:
            continue
        if registered not in known:
            problems.append(f'{entry.where()}: {entry.heading}: no registered command has the signature {registered}')
            continue
        if registered in seen:
            problems.append(f'{entry.where()}: {registered} has a second entry (first at {seen[registered].where()})')
            continue
        seen[registered] = entry
        if entry.page != page_of[registered]:
            problems.append(f'{entry.where()}: {entry.heading} belongs on {page_of[registered]}')
        order.append((known[registered], entry))
    for signature in commands:
        if signature not in seen:
            result, name, params = parse_registered(signature)
            problems.append(f'missing entry: {signature}, to be written `{doc_line(result, name, params)}`')
    for (a, first), (b, second) in zip(order, order[1:]):
        if b < a and first.page == second.page:
            problems.append(f'{second.where()}: {second.heading} is registered before {first.heading} '
                            f'({first.where()}), so its entry goes first')

    if args.compiler:
        check_examples(args.compiler, examples, problems)
    else:
        print(f'examples not compiled: no tarn-basic in this build ({len(examples)} examples found)')

    for p in problems:
        print(p)
    print(f'{len(entries)} entries on {len(pages)} pages, {len(commands)} registered commands, '
          f'{len(examples)} examples: {"FAILED" if problems else "ok"}')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
