#!/usr/bin/env python3
"""check_names.py --src DIR --names FILE --renames FILE

Fails (exit 1), printing each one, when a required name of the system is
neither found in the C and C++ sources under DIR nor renamed to a landed name
that is found there.

A name is found when it is an identifier of a source (.h, .hpp, .c, .cpp,
.inc) outside its comments, or the stem of a source file (the generated
sources are named after their area). A qualified name A::B is found when
every part is.

The names file holds one required name a line; lines starting with "#" group
them (by area and header) and blank lines are ignored. The renames file holds
"required -> landed" lines for the names the system keeps under another name.
A rename of a name that is not required, a required name named twice and a
rename given twice are faults of the lists and fail too.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp', '.inc')
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
NAME = re.compile(r'^~?[A-Za-z_][A-Za-z0-9_]*(?:::~?[A-Za-z_][A-Za-z0-9_]*)*$')


def strip_comments(text):
    """The text without its /* */ and // comments (each replaced by a blank),
    string and character literals kept as they are."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '/' and i + 1 < n and text[i + 1] == '*':
            end = text.find('*/', i + 2)
            i = n if end < 0 else end + 2
            out.append(' ')
        elif c == '/' and i + 1 < n and text[i + 1] == '/':
            end = text.find('\n', i + 2)
            i = n if end < 0 else end
            out.append(' ')
        elif c in '"\'':
            # A literal ends at its unescaped closing quote (or the line's
            # end); comment markers inside it are no comments.
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def source_names(src):
    """(identifiers, file stems) of the sources under src."""
    tokens, stems = set(), set()
    for root, _, files in os.walk(src):
        for fn in files:
            if not fn.endswith(SOURCE_SUFFIXES):
                continue
            stems.add(os.path.splitext(fn)[0])
            with open(os.path.join(root, fn), encoding='utf-8', errors='replace') as f:
                tokens.update(IDENT.findall(strip_comments(f.read())))
    return tokens, stems


def is_found(name, tokens, stems):
    if name in stems:
        return True
    return all(part.lstrip('~') in tokens for part in name.split('::'))


def read_names(path, faults):
    """[(group, name)] in file order."""
    names, seen, group = [], set(), ''
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line:
                continue
            if line.startswith('#'):
                group = line.lstrip('#').strip()
                continue
            if not NAME.match(line):
                faults.append(f'{path}:{number}: not a name: {line}')
            elif line in seen:
                faults.append(f'{path}:{number}: named twice: {line}')
            else:
                seen.add(line)
                names.append((group, line))
    return names


def read_renames(path, faults):
    """{required: landed}."""
    renames = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            parts = [p.strip() for p in line.split('->')]
            if len(parts) != 2 or not all(NAME.match(p) for p in parts):
                faults.append(f'{path}:{number}: not "required -> landed": {line}')
            elif parts[0] in renames:
                faults.append(f'{path}:{number}: renamed twice: {parts[0]}')
            else:
                renames[parts[0]] = parts[1]
    return renames


def check(src, names_path, renames_path):
    """The list of faults, empty when every required name is there."""
    faults = []
    names = read_names(names_path, faults)
    renames = read_renames(renames_path, faults)
    tokens, stems = source_names(src)
    required = {name for _, name in names}
    for old in sorted(set(renames) - required):
        faults.append(f'{renames_path}: renames a name that is not required: {old}')
    for group, name in names:
        landed = renames.get(name, name)
        if is_found(landed, tokens, stems):
            continue
        how = f'{name} (renamed {landed})' if landed != name else name
        faults.append(f'missing [{group}]: {how}')
    return faults, len(names)


def report(faults, failed, passed):
    """Prints each fault and then `failed`, or `passed` when there is none;
    the exit status."""
    for fault in faults:
        print(fault)
    print(failed if faults else passed)
    return 1 if faults else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--src', required=True)
    parser.add_argument('--names', required=True)
    parser.add_argument('--renames', required=True)
    args = parser.parse_args(argv)
    faults, count = check(args.src, args.names, args.renames)
    return report(faults, f'{len(faults)} of {count} required names fail',
                  f'all {count} required names found')


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
