#!/usr/bin/env python3
"""The name checker on small trees of sources: what it counts as found, what
it reports and the faults of its lists it refuses."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_names  # noqa: E402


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


if __name__ == '__main__':
    unittest.main(verbosity=1)
