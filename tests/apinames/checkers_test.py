#!/usr/bin/env python3
"""The name and the operations checkers on small trees of sources: what they
count as found, what they report and the faults of their lists they refuse."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_names  # noqa: E402
import check_operations  # noqa: E402


class Tree:
    """A temporary tree: files by relative path."""

    def __init__(self, files):
        self.dir = tempfile.TemporaryDirectory(prefix='apinames-')
        for rel, text in files.items():
            path = os.path.join(self.dir.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)

    def path(self, rel):
        return os.path.join(self.dir.name, rel)

    def close(self):
        self.dir.cleanup()


SOURCES = {
    'src/Area/CQZSThing.h': ('class CQZSThing {\n'
                             '    int RealMember();  // CommentOnly\n'
                             '    /* BlockCommentOnly */\n'
                             '    char const* text = "// NotAComment";\n'
                             '    char quote = \'"\'; int AfterQuote();\n'
                             '};\n'),
    'src/Area/CQZSThing_ag_Area.cpp': 'int CQZSThing::RealMember() { return 0; }\n',
    'src/Area/notes.txt': 'NotASource\n',
}


class NameCheckTest(unittest.TestCase):
    def run_check(self, names, renames=''):
        tree = Tree(dict(SOURCES, **{'names.txt': names, 'renames.txt': renames}))
        try:
            faults, _ = check_names.check(tree.path('src'), tree.path('names.txt'),
                                          tree.path('renames.txt'))
        finally:
            tree.close()
        return faults

    def test_found_and_missing_names(self):
        cases = [
            # (required name, found)
            ('CQZSThing', True),
            ('RealMember', True),
            ('CQZSThing::RealMember', True),
            ('CQZSThing::~CQZSThing', True),
            ('AfterQuote', True),            # a quote character does not hide code
            ('CQZSThing_ag_Area', True),     # a source file's stem
            ('CommentOnly', False),          # only in a line comment
            ('BlockCommentOnly', False),     # only in a block comment
            ('CQZSOther::RealMember', False),  # every part of a qualified name
            ('NotASource', False),           # only in a file that is no source
            ('GoneMember', False),
        ]
        for name, found in cases:
            with self.subTest(name=name):
                faults = self.run_check(f'# Area\n{name}\n')
                self.assertEqual(faults == [], found, faults)
                if not found:
                    self.assertEqual(faults, [f'missing [Area]: {name}'])

    def test_text_in_a_literal_counts_as_code(self):
        # The tokeniser keeps literals (a service name is named by its text),
        # but a comment marker inside one starts no comment.
        self.assertEqual(self.run_check('NotAComment\n'), [])

    def test_renames(self):
        cases = [
            # (renames file, faults)
            ('OldName -> RealMember\n', []),
            ('OldName -> CQZSThing::RealMember\n', []),
            ('OldName -> GoneMember\n', ['missing []: OldName (renamed GoneMember)']),
        ]
        for renames, expected in cases:
            with self.subTest(renames=renames):
                self.assertEqual(self.run_check('OldName\n', renames), expected)

    def test_faults_of_the_lists(self):
        cases = [
            # (names, renames, a fault that must be among those reported)
            ('RealMember\nRealMember\n', '', 'named twice: RealMember'),
            ('RealMember\nnot a name\n', '', 'not a name: not a name'),
            ('RealMember\n', 'Unknown -> RealMember\n',
             'renames a name that is not required: Unknown'),
            ('OldName\n', 'OldName -> RealMember\nOldName -> CQZSThing\n',
             'renamed twice: OldName'),
            ('OldName\n', 'OldName RealMember\n', 'not "required -> landed"'),
        ]
        for names, renames, expected in cases:
            with self.subTest(names=names, renames=renames):
                faults = self.run_check(names, renames)
                self.assertTrue(any(expected in fault for fault in faults), faults)


# A tree of the four interfaces, the table and the test sources: Run and
# Stop take structures, Switch takes none; Stop's row has another result.
def operations_tree(table_rows, client_test, server_test=''):
    interface = ('class I {\n'
                 'public:\n'
                 '    virtual std::int64_t Run(SQZGRunParms& parms,\n'
                 '                             SQZGRunResult& result) = 0;\n'
                 '    // virtual std::int64_t Commented(SQZGA& a, SQZGB& b) = 0;\n'
                 '    virtual void Switch() = 0;\n'
                 '};\n')
    files = {f'src/Nimbet/NimbetServer/{name}.h': 'class I {};\n'
             for name in check_operations.INTERFACES}
    files['src/Nimbet/NimbetServer/IQZSessionTransactions.h'] = interface
    files[check_operations.TABLE] = ('#define ROWS(X) \\\n' + ' \\\n'.join(table_rows) + '\n')
    files['tests/testvault/TestVaultFixture.h'] = '// the fixture\n'
    files['src/Nimbet/NimbetClient/CQZCSession.h'] = 'class CQZCSession;\n'
    files['src/Nimbet/NimbetClient/tests/Support.h'] = (
        '#include "testvault/TestVaultFixture.h"\n#include "Nimbet/NimbetClient/CQZCSession.h"\n')
    files['src/Nimbet/NimbetClient/tests/Road_test.cpp'] = '#include "Support.h"\n' + client_test
    files['src/Nimbet/NimbetServer/tests/Server_test.cpp'] = (
        '#include "testvault/TestVaultFixture.h"\n' + server_test)
    return Tree(files)


class OperationsCheckTest(unittest.TestCase):
    def run_check(self, rows, client_test, server_test=''):
        tree = operations_tree(rows, client_test, server_test)
        try:
            faults, _ = check_operations.check(tree.path(''))
        finally:
            tree.close()
        return faults

    ROW = 'X(Run, SQZGRunParms, SQZGRunResult, Plain)'
    CALLS = 'void f(I* s) { s->Run(p, r); s->Switch(); }\n'

    def test_rows_and_calls(self):
        cases = [
            # (what, rows, client test, server test, faults)
            ('all there', [self.ROW], self.CALLS, '', []),
            ('a row over two lines',
             ['X(Run, SQZGRunParms, \\\n SQZGRunResult, Plain)'], self.CALLS, '', []),
            ('no row', [], self.CALLS, '', ['no row: IQZSessionTransactions::Run']),
            ('a row of another shape', ['X(Run, SQZGRunParms, SQZGOther, Plain)'], self.CALLS,
             '', ['row of another shape: IQZSessionTransactions::Run declares SQZGRunParms, '
                  'SQZGRunResult; the row has SQZGRunParms, SQZGOther']),
            ('a row of no operation', [self.ROW, 'X(Gone, SQZGA, SQZGB, Plain)'], self.CALLS, '',
             ['row of no operation: Gone']),
            ('called only in a comment', [self.ROW], '// s->Run(p, r);\ns->Switch();\n', '',
             ['not run end to end: IQZSessionTransactions::Run']),
            ('called only below the client layer', [self.ROW], 's->Switch();\n',
             's->Run(p, r);\n', ['not run end to end: IQZSessionTransactions::Run']),
            ('called as a free function', [self.ROW], 'Run(p, r); s->Switch();\n', '',
             ['not run end to end: IQZSessionTransactions::Run']),
            ('a member pointer in a table', [self.ROW], 'auto m = &I::Run; s->Switch();\n', '',
             []),
        ]
        for what, rows, client, server, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.run_check(rows, client, server), expected)

    def test_operations_expanded_from_the_server_table(self):
        # The interface declares Run through the server half's row macro;
        # the macro's own text is no declaration of an "Operation".
        interface = ('#define DECLARE(Operation, Parms, Result, ...) \\\n'
                     '    virtual std::int64_t Operation(Parms& parms, Result& result) = 0;\n'
                     'class IQZSessionTransactions {\n'
                     'public:\n'
                     '    SERVER_ROWS(DECLARE)\n'
                     '    virtual void Switch() = 0;\n'
                     '};\n')
        server_rows = ('#define SERVER_AREA(X) X(Run, SQZGRunParms, SQZGRunResult, Plain)\n'
                       '#define SERVER_ROWS(X) SERVER_AREA(X)\n')
        cases = [
            # (what, client test, faults)
            ('called', self.CALLS, []),
            ('not called', 's->Switch();\n', ['not run end to end: IQZSessionTransactions::Run']),
        ]
        for what, client, expected in cases:
            with self.subTest(what):
                tree = operations_tree([], client)
                try:
                    with open(tree.path('src/Nimbet/NimbetServer/IQZSessionTransactions.h'),
                              'w') as f:
                        f.write(interface)
                    with open(tree.path(check_operations.SERVER_TABLE), 'w') as f:
                        f.write(server_rows)
                    faults, _ = check_operations.check(tree.path(''))
                finally:
                    tree.close()
                self.assertEqual(faults, expected)

    def test_a_scenario_below_the_client_counts_where_a_client_test_includes_it(self):
        scenario = 'inline void Scenario(I& s) { s.Run(p, r); }\n'
        cases = [
            # (what, client test, faults)
            ('included by the client test',
             '#include "Nimbet/NimbetServer/tests/Scenario.h"\nvoid f(I* s) { s->Switch(); }\n',
             []),
            ('included by the server test only', 'void f(I* s) { s->Switch(); }\n',
             ['not run end to end: IQZSessionTransactions::Run']),
        ]
        for what, client, expected in cases:
            with self.subTest(what):
                tree = operations_tree([self.ROW], client,
                                       '#include "Scenario.h"\n')
                try:
                    with open(tree.path('src/Nimbet/NimbetServer/tests/Scenario.h'), 'w') as f:
                        f.write(scenario)
                    faults, _ = check_operations.check(tree.path(''))
                finally:
                    tree.close()
                self.assertEqual(faults, expected)

    def test_a_client_test_without_the_test_vault_is_no_end_to_end_test(self):
        tree = operations_tree([self.ROW], self.CALLS)
        try:
            with open(tree.path('src/Nimbet/NimbetClient/tests/Support.h'), 'w') as f:
                f.write('#include "Nimbet/NimbetClient/CQZCSession.h"\n')
            faults, _ = check_operations.check(tree.path(''))
        finally:
            tree.close()
        self.assertEqual(faults, ['not run end to end: IQZSessionTransactions::Run',
                                  'not run end to end: IQZSessionTransactions::Switch'])


if __name__ == '__main__':
    unittest.main(verbosity=1)
