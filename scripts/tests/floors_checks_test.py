#!/usr/bin/env python3
"""The code checks of scripts/ each find what they are written for in a small planted tree, and
pass the same tree without it."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_check(script, files):
    """Runs a check on a tree of the files given ({relative path: text}): (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text))
        done = subprocess.run([sys.executable, os.path.join(SCRIPTS, script), root],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckCase(unittest.TestCase):
    script = None
    planted = None  # the file a case's text goes into; the case's name when None
    around = "{}"   # what the case's text stands in
    beside = {}     # the files every case's tree holds besides

    def assertFound(self, files, *lines):
        code, out = run_check(self.script, files)
        self.assertEqual(code, 1, out)
        for line in lines:
            self.assertIn(line, out)

    def assertEachFound(self, cases):
        """Each case ({name: (text, line)}) found at its line of the file it is planted in."""
        for name, (text, line) in cases.items():
            with self.subTest(name):
                path = self.planted or name
                self.assertFound({**self.beside, path: self.around.format(text)}, f"{path}:{line} ")

    def assertClean(self, files):
        code, out = run_check(self.script, files)
        self.assertEqual(code, 0, out)


class ModeNumbers(CheckCase):
    script = "mode-numbers.py"
    planted = "shell/a.cpp"
    around = "void g() {{\n    {}\n}}\n"

    def test_numbers_met_by_a_mode_or_its_copy(self):
        cases = {
            "compared": ("if (shell::OperatingMode == 3) f();", 2),
            "number first": ("if (3 < shell::OperatingSubMode) f();", 2),
            "in ModeIn": ("if (shell::ModeIn(shell::OperatingMode, {shell::kModeXray, 7})) f();", 2),
            "assigned": ("shell::OpenMode = 5;", 2),
            "copy compared": ("const int mode = shell::OperatingMode;\n    if (mode != 3) f();", 3),
            "copy number first": ("int sub = shell::OperatingSubMode;\n    if (4 == sub) f();", 3),
            "copy in ModeIn": ("auto m = shell::OperatingMode;\n    if (shell::ModeIn(m, {7})) f();", 3),
            "copy assigned": ("int mode = shell::OperatingMode;\n    mode = 6;", 3),
            "case of a switch over a mode": ("switch (shell::OperatingMode) {\n    case 3: break;\n    }", 3),
            "case of a switch over a copy": ("int m = shell::OperatingSubMode;\n    switch (m) {\n"
                                             "    case shell::kSubModeNone: break;\n    case 2: f();\n    }", 5),
        }
        self.assertEachFound(cases)

    def test_names_and_other_numbers_pass(self):
        self.assertClean({"shell/a.cpp": """\
            void g(Record* rec) {
                int mode = shell::OperatingMode;
                if (mode == shell::kModeXray || shell::OperatingSubMode != shell::kSubModeNone) f();
                switch (mode) {
                case shell::kModeVideo: switch (rec->kind) { case 3: break; } break;
                }
                shell::OpenMode = shell::kOpenModeByFileKind;
                rec->OpenMode = 2;
                // OperatingMode == 3 in a comment
            }
            void h() {
                int mode = 3;
                if (mode == 4) f();
            }
            """})


class CommandNumbers(CheckCase):
    script = "command-numbers.py"
    planted = "view/a.cpp"
    around = "void g(unsigned id) {{\n    {}\n}}\n"
    beside = {
        "shell/command_ids.h": "namespace shell {\ninline constexpr unsigned kImageMatrixCommand = 11042;\n"
                               "inline constexpr unsigned kWaitingListCommand = 10000;\n}\n",
        "platform/ui/application.h": "namespace platform::ui {\nenum : unsigned { ID_FILE_OPEN = 57601 };\n}\n",
    }

    def test_command_ids_written_as_numbers(self):
        cases = {
            "case label": ("switch (id) {\n    case 32790: break;\n    }", 3),
            "handler range": ("auto e = ON_COMMAND_RANGE(shell::kThoraxImageCommand, 32812, &V::F);", 2),
            "table entry": ("constexpr Entry k[] = {{shell::kQuitCommand, 1}, {32991, 2}};", 2),
            "arithmetic": ("int n = static_cast<int>(id) - 33106;", 2),
            "sent": ("frame->SendMessage(WM_COMMAND, 32999, 0);", 2),
            "named elsewhere": ("constexpr unsigned kOptionsFirstId = 32958;", 2),
            "registered id": ("if (id == 11042) f();", 2),
            "framework id": ("switch (id) {\n    case 57601: return 1;\n    }", 3),
        }
        self.assertEachFound(cases)

    def test_names_and_other_numbers_pass(self):
        self.assertClean({
            **self.beside,
            "view/a.cpp": """\
                void g(unsigned id, Record* r) {
                    if (id == shell::kImageMatrixCommand || id == platform::ui::ID_FILE_OPEN) f();
                    r->slope = 10000;  // the waiting list's id is also the commonest round number
                    const int offset = r->signedPixels ? 32768 : 0;
                    if (id == 1580 || id == 11025) f();
                    const char* s = "32790";  // 32790 in a comment
                }
                """,
            "imaging/tiff.cpp": "int Code(int tag) {\n    switch (tag) { case 32773: return 1; }\n}\n",
            "platform/serial.cpp": "constexpr int kRates[] = {38400, 57600};\n",
            "view/tests/a_test.cpp": "TEST(A, B) { Send(32790); }\n",
        })


class Namespaces(CheckCase):
    script = "namespaces.py"

    def test_declarations_outside_the_folders_namespace(self):
        cases = {
            "platform/ui/printer.h": ("namespace platform {\nclass Printer {};\n}\n", 2),
            "base/a.cpp": ("namespace base {\nint f() { return 1; }\n}\n", 2),
            "opening/a.cpp": ("int f() { return 1; }\n", 1),
            "opening/b.cpp": ("bool Closed(CKolvan32Doc* doc) { return doc; }\n", 1),
            "view/ui/a.h": ("namespace view::ui {\nclass A;\n}\nnamespace view {\nint f();\n}\n", 5),
            "xray/a.cpp": ("namespace processing {\nint x = 0;\n}\n", 2),
        }
        self.assertEachFound(cases)

    def test_the_folders_namespace_and_what_may_stand_elsewhere_pass(self):
        self.assertClean({
            "platform/ui/printer.h": """\
                class QPrinter;
                namespace imaging { struct Image; }
                namespace platform::ui {
                class Printer {
                public:
                    void f() { int x = 0; }
                };
                namespace detail { int g(); }
                }  // namespace platform::ui
                """,
            "base/a.cpp": "using namespace std;\nnamespace kv {\nnamespace {\nint f() { return 1; }\n}\n}\n",
            "opening/a.cpp": "namespace {\nvoid Local() {}\n}\nvoid CKolvan32Doc::Close() {}\n",
            "app/main.cpp": "int main(int argc, char** argv) { return 0; }\n",
            "platform/b.cpp": "extern char** environ;\nnamespace platform {\nvoid f();\n}\n",
        })


class IncludeOrder(CheckCase):
    script = "include-order.py"
    planted = "imaging/a.cpp"

    def test_includes_out_of_order(self):
        cases = {
            "run not sorted": ('#include "imaging/a.h"\n\n#include <cstdlib>\n#include <cstdint>\n', 3),
            "own header in a later run": ('#include <vector>\n\n#include "imaging/a.h"\n', 3),
            "own header after another": ('#include "base/b.h"\n#include "imaging/a.h"\n', 2),
            "case-sensitive": ('#include "imaging/a.h"\n\n#include <string>\n#include <QString>\n', 3),
        }
        self.assertEachFound(cases)

    def test_sorted_runs_pass(self):
        self.assertClean({
            "imaging/a.cpp": """\
                // A leading comment.
                #include "imaging/a.h"

                #include <QString>
                #include <cstdint>
                #include <cstdlib>

                #include "base/b.h"
                #include "imaging/a_detail.h"
                #ifdef X
                #include "base/a.h"
                #endif
                """,
            "view/ui/magnifier.cpp": '#include "view/ui/magnifier.h"\n\n#include "imaging/x.h"\n#include "view/magnifier.h"\n',
        })


if __name__ == "__main__":
    unittest.main()
