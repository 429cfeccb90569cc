#!/usr/bin/env python3
"""check_operations.py --root DIR

Fails (exit 1), printing each one, when an operation of the four session
interfaces (src/Nimbet/NimbetServer/IQZSessionTransactions.h, IQZSessionControl.h,
IQZVault.h, IQZSessionFactory.h):
  - takes an input and a result structure but has no row in the tables of
    session operations (src/Nimbet/NimbetServer/QZSSessionOperations.h and
    src/Nimbet/NimbetBridges/NimbetBridgesLocal/QZCSessionOperations.h), or
    has a row of another shape; or
  - is called by no end-to-end test: a test source of the client layer (one
    that includes, directly or through its own headers, a header of
    Nimbet/NimbetClient) that runs a real test Vault (includes
    testvault/TestVaultFixture.h the same way), or a test header such a
    source includes (a scenario of a lower layer's tests that it runs).
A row of an operation that no interface declares fails too. An interface
that expands a table's row macro (NAME(X), NAME a macro of the tables)
declares the operations of its rows.

A call is the operation's name after ".", "->" or "::" (a member pointer in
a table of cases counts), comments stripped; the session factory's also a
call of the client's free factory function of that name.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_names import report, strip_comments  # noqa: E402

INTERFACES = ('IQZSessionTransactions', 'IQZSessionControl', 'IQZVault', 'IQZSessionFactory')
INTERFACE_DIR = 'src/Nimbet/NimbetServer'
SERVER_TABLE = 'src/Nimbet/NimbetServer/QZSSessionOperations.h'
TABLE = 'src/Nimbet/NimbetBridges/NimbetBridgesLocal/QZCSessionOperations.h'
TABLES = (SERVER_TABLE, TABLE)
FIXTURE = 'testvault/TestVaultFixture.h'
CLIENT_DIR = 'Nimbet/NimbetClient/'
TEST_ROOTS = ('src', 'tests')

DECL = re.compile(r'virtual\s+[\w:<>\s\*&]+?\b(\w+)\s*\(([^)]*)\)\s*=\s*0\s*;')
# An operation of input and result: "Parms& parms, Result& result".
TWO_STRUCTS = re.compile(r'^\s*(\w+)\s*&\s*\w+\s*,\s*(\w+)\s*&\s*\w+\s*$')
ROW = re.compile(r'\bX\(\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*[,)]')
INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')
ROW_MACRO = re.compile(r'#\s*define\s+(\w+)\(\s*X\s*\)(.*)')
EXPANSION = re.compile(r'\b(\w+)\(\s*\w+\s*\)')


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def table_text(root, table):
    path = os.path.join(root, table)
    if not os.path.isfile(path):
        return ''
    return re.sub(r'\\\s*\n', ' ', strip_comments(read(path)))


def row_macros(root):
    """{macro: [(operation, parms, result)]} of the tables' row macros, a
    macro that expands others with their rows."""
    bodies = {}
    for table in TABLES:
        for line in table_text(root, table).splitlines():
            found = ROW_MACRO.match(line.strip())
            if found:
                bodies[found.group(1)] = found.group(2)

    def rows_of(name, seen):
        rows = [r for r in ROW.findall(bodies[name]) if r[0] != 'Operation']
        for inner in EXPANSION.findall(bodies[name]):
            if inner in bodies and inner not in seen:
                rows += rows_of(inner, seen | {inner})
        return rows

    return {name: rows_of(name, {name}) for name in bodies}


def interface_operations(root):
    """[(interface, operation, (parms, result) or None)] in declaration order."""
    macros = row_macros(root)
    operations = []
    for name in INTERFACES:
        text = strip_comments(read(os.path.join(root, INTERFACE_DIR, name + '.h')))
        # A macro's own text declares nothing until it is expanded.
        text = re.sub(r'^\s*#\s*define\b(?:[^\n]*\\\n)*[^\n]*', ' ', text, flags=re.M)
        for operation, arguments in DECL.findall(text):
            shape = TWO_STRUCTS.match(' '.join(arguments.split()))
            operations.append((name, operation, shape.groups() if shape else None))
        # The operations the interface expands from the tables' rows.
        body = text[text.find('class ' + name):]
        for macro in EXPANSION.findall(body):
            for operation, parms, result in macros.get(macro, ()):
                operations.append((name, operation, (parms, result)))
    return operations


def table_rows(root):
    """{operation: (parms, result)} of the tables' rows (the row macros'
    own parameter rows, X(Operation, Parms, Result, ...) without types,
    are left out)."""
    rows = {}
    for table in TABLES:
        for operation, parms, result in ROW.findall(table_text(root, table)):
            if operation != 'Operation':
                rows[operation] = (parms, result)
    return rows


def test_sources(root):
    """Test sources (.h and .cpp below a tests folder of src/, or in tests/)."""
    found = []
    for top in TEST_ROOTS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            rel = os.path.relpath(folder, root)
            if top == 'src' and '/tests' not in '/' + rel.replace(os.sep, '/') + '/':
                continue
            found.extend(os.path.join(folder, f) for f in files if f.endswith(('.h', '.cpp')))
    return found


class Includes:
    """What a source includes, directly or through the sources it includes."""

    def __init__(self, root):
        self.root = root
        self.memo = {}

    def resolve(self, source, name):
        for folder in (os.path.dirname(source), os.path.join(self.root, 'src'),
                       os.path.join(self.root, 'tests')):
            path = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(path):
                return path
        return None

    def headers(self, source, seen=None):
        """The project's test headers that `source` includes, directly or through them."""
        seen = set() if seen is None else seen
        for name in INCLUDE.findall(strip_comments(read(source))):
            path = self.resolve(source, name)
            if (path is not None and path not in seen and not path.endswith(FIXTURE)
                    and os.sep + 'tests' + os.sep in path):
                seen.add(path)
                self.headers(path, seen)
        return seen

    def names(self, source):
        """Every include text seen from `source` down."""
        if source in self.memo:
            return self.memo[source]
        self.memo[source] = set()  # a cycle ends here
        seen = set()
        for name in INCLUDE.findall(strip_comments(read(source))):
            seen.add(name)
            path = self.resolve(source, name)
            # Only the project's own test and support headers are followed.
            if path is not None and (os.sep + 'tests' + os.sep in path
                                     or path.endswith(FIXTURE)):
                seen |= self.names(path)
        self.memo[source] = seen
        return seen


def end_to_end_sources(root):
    includes = Includes(root)
    chosen = []
    for source in test_sources(root):
        if source.endswith(FIXTURE):
            continue
        names = includes.names(source)
        if any(n.endswith(FIXTURE) for n in names) and any(CLIENT_DIR in n for n in names):
            chosen.append(source)
    # A test header such a source includes runs end to end there too: a
    # scenario written below the client layer that the client's test runs
    # through its own sessions.
    for source in list(chosen):
        for header in sorted(includes.headers(source)):
            if header not in chosen:
                chosen.append(header)
    return chosen


def check(root):
    faults = []
    operations = interface_operations(root)
    rows = table_rows(root)
    declared = set()
    for interface, operation, shape in operations:
        declared.add(operation)
        if shape is None:
            continue
        if operation not in rows:
            faults.append(f'no row: {interface}::{operation}')
        elif rows[operation] != shape:
            faults.append(f'row of another shape: {interface}::{operation} declares '
                          f'{shape[0]}, {shape[1]}; the row has {rows[operation][0]}, '
                          f'{rows[operation][1]}')
    for operation in sorted(set(rows) - declared):
        faults.append(f'row of no operation: {operation}')
    texts = [strip_comments(read(s)) for s in end_to_end_sources(root)]
    for interface, operation, _ in operations:
        # The client's session factory offers free functions of the same
        # names.
        free = r'|\b(?=' + operation + r'\s*\()' if interface == 'IQZSessionFactory' else ''
        call = re.compile(r'(?:\.|->|::' + free + r')\s*' + operation + r'\b')
        if not any(call.search(text) for text in texts):
            faults.append(f'not run end to end: {interface}::{operation}')
    return faults, len(operations)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True)
    args = parser.parse_args(argv)
    faults, count = check(args.root)
    return report(faults, f'{len(faults)} faults over {count} operations',
                  f'all {count} operations have their rows and run end to end')


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
