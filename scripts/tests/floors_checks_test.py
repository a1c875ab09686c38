#!/usr/bin/env python3
"""The code checks of scripts/ each find what they are written for in a small planted tree, and
pass the same tree without it."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def plant(root, files):
    """Writes the files given ({relative path: text}) under `root`."""
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))


def load_check(script):
    """A check's module, for the tables it holds."""
    found = importlib.util.spec_from_file_location(script.replace("-", "_")[:-3], os.path.join(SCRIPTS, script))
    module = importlib.util.module_from_spec(found)
    sys.path.insert(0, SCRIPTS)
    found.loader.exec_module(module)
    return module


def run_check(script, files, *args):
    """Runs a check on a tree of the files given ({relative path: text}): (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        plant(root, files)
        interpreter = ["bash"] if script.endswith(".sh") else [sys.executable]
        done = subprocess.run(interpreter + [os.path.join(SCRIPTS, script), *args, root],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckCase(unittest.TestCase):
    script = None
    args = ()       # the check's options
    planted = None  # the file a case's text goes into; the case's name when None
    around = "{}"   # what the case's text stands in
    beside = {}     # the files every case's tree holds besides
    at = "{path}:{line} "  # how the check names a place it found

    def assertFound(self, files, *lines):
        code, out = run_check(self.script, files, *self.args)
        self.assertEqual(code, 1, out)
        for line in lines:
            self.assertIn(line, out)

    def assertEachFound(self, cases):
        """Each case ({name: (text, line)}) found at its line of the file it is planted in."""
        for name, (text, line) in cases.items():
            with self.subTest(name):
                path = self.planted or name
                self.assertFound({**self.beside, path: self.around.format(text)}, self.at.format(path=path, line=line))

    def assertClean(self, files):
        code, out = run_check(self.script, files, *self.args)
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
            "reference copy": ("const auto& m = shell::OperatingMode;\n    if (m == 3) f();", 3),
            "copy of a cast in braces": ("const int sub{static_cast<int>(shell::OperatingSubMode)};\n"
                                         "    if (sub >= 2) f();", 3),
            "second declarator": ("int n = 0, sub = shell::OperatingSubMode;\n    if (sub > 4) f();", 3),
            "static_cast compared": ("if (static_cast<int>(shell::OperatingMode) == 3) f();", 2),
            "C cast, number first": ("if (5 != (int)shell::OperatingSubMode) f();", 2),
            "functional cast": ("if (int(shell::OpenMode) < 2) f();", 2),
            "in parentheses": ("if ((shell::OperatingMode) == 3) f();", 2),
            "hex": ("if (shell::OperatingMode == 0x3) f();", 2),
            "suffixed": ("if (shell::OperatingSubMode != 5u) f();", 2),
            "compound assignment": ("shell::OperatingMode += 1;", 2),
            "compound assignment of hex": ("shell::OpenMode |= 0x2;", 2),
            "copy's compound assignment": ("int m = shell::OperatingMode;\n    m -= 2;", 3),
            "hex case": ("switch (shell::OperatingMode) {\n    case 0x3: break;\n    }", 3),
            "case of a switch over a cast": ("switch (static_cast<int>(shell::OperatingSubMode)) {\n"
                                             "    case 2: break;\n    }", 3),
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
            void k(Record* rec) {
                const auto& m = shell::OperatingMode;
                if (m == shell::kModeXray || static_cast<int>(shell::OpenMode) == shell::kOpenModeByFileKind) f();
                if (Count(shell::OperatingMode) == 3) f();
                int count = Count(shell::OperatingSubMode);
                if (count == 3) f();
                rec->OpenMode += 2;
                if ((count & 0xFF) == 3) f();
            }
            """})


class CommandNumbers(CheckCase):
    script = "command-numbers.py"
    planted = "view/a.cpp"
    around = "void g(unsigned id) {{\n    {}\n}}\n"
    beside = {
        "shell/command_ids.h": "namespace shell {\ninline constexpr unsigned kImageMatrixCommand = 11042;\n"
                               "inline constexpr unsigned kWaitingListCommand = 10000;\n"
                               "inline constexpr unsigned kFirstWindowListCommand = 0xFF00;\n}\n",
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
            "unsigned suffix": ("switch (id) {\n    case 32790u: break;\n    }", 3),
            "long suffix": ("frame->PostMessage(WM_COMMAND, 33107UL, 0);", 2),
            "list of suffixed ids": ("for (unsigned c : {32830u, 32831u, 32834u}) f(c);", 2),
            "hex": ("if (id == 0x8016) f();", 2),
            "digit separator": ("if (id == 32'790) f();", 2),
            "registered id in hex": ("if (id == 0x2B22) f();", 2),
            "id declared in hex": ("const unsigned window = id - 65280;", 2),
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
                    if ((r->tag & 0xFF00) == 0x6000 || (id | 0x8016) == 0) f();
                    const double d = 32790.5 + 3.2790e4;
                    const char c = '7';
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
            "opening/c.cpp": ('extern "C" {\nint f() { return 1; }\n}\n', 2),
            "opening/d.cpp": ('extern "C" void Handler(int) {}\n', 1),
            "view/e.cpp": ('namespace view {\nextern "C" {\nint g();\n}\n}\nextern "C" {\nstruct S { int a; };\n}\n', 7),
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
            "platform/c.cpp": 'extern "C" int CFunction(int);\nnamespace platform {\nextern "C" {\nint g();\n}\n}\n',
        })


def body(lines):
    """The text of `lines` statements."""
    return "".join(f"    x({n});\n" for n in range(lines))


class LongFunctions(CheckCase):
    script = "long-functions.py"
    args = ("--max", "6")
    planted = "view/a.cpp"

    def test_functions_over_the_limit(self):
        cases = {
            "free function": ("int f(int a)\n{\n" + body(5) + "}\n", 1),
            "member in its class": ("class A {\npublic:\n    void F() {\n" + body(5) + "    }\n};\n", 3),
            "constructor with initialisers": ("A::A(int x)\n    : a_{x}, b_(x)\n{\n" + body(3) + "}\n", 1),
            "with a lambda": ("void G() {\n    auto l = [](int v) {\n        return v;\n    };\n"
                              + body(2) + "}\n", 1),
            "in a namespace": ("namespace n {\n\nvoid H()\n{\n" + body(4) + "}\n}\n", 3),
            "operator": ("bool operator==(const A& a, const A& b) {\n" + body(5) + "}\n", 1),
            "name on its own line": ("template <typename T>\nT\nMax(T a, T b) {\n" + body(5) + "}\n", 3),
            "trailing return type": ("auto F() -> int {\n" + body(5) + "}\n", 1),
            "lambda at namespace scope": ("namespace n {\nconst auto kF = [](int v) -> int {\n" + body(5) + "};\n}\n", 2),
            "lambda without parameters": ("auto kG = [] {\n" + body(5) + "};\n", 1),
        }
        self.assertEachFound(cases)

    def test_short_functions_and_long_scopes_pass(self):
        self.assertClean({"view/a.cpp": (
            "namespace view {\nint f(int a)\n{\n" + body(3) + "}\n"
            "class A {\n    void F() {}\n    void G() {\n" + body(2) + "    }\n    int x_ = 0;\n};\n"
            "constexpr int kTable[] = {\n" + "    1,\n" * 10 + "};\n"
            "enum class E {\n" + "    e,\n" * 10 + "};\n}\n"),
            "view/tests/a_test.cpp": "TEST(A, B) {\n" + body(20) + "}\n",
        })

    def test_the_limit_unless_given(self):
        found = run_check("long-functions.py", {"view/a.cpp": "void f() {\n" + body(129) + "}\n"})
        self.assertEqual(found[0], 1, found[1])
        self.assertIn("view/a.cpp:1 131 f", found[1])
        self.assertEqual(run_check("long-functions.py", {"view/a.cpp": "void f() {\n" + body(128) + "}\n"})[0], 0)


class PatientTexts(CheckCase):
    script = "patient-texts.py"
    planted = "view/a.cpp"

    def test_code_page_fields_and_keys_read_directly(self):
        cases = {
            "record field": ("std::string s = r->surname;\n", 1),
            "record field by reference": ("x = 0;\nF(record.firstName);\n", 2),
            "owner line": ("F(r->place);\n", 1),
            "order text of a record": ("F(r.exposureName);\n", 1),
            "order text of the patient": ("F(context::PatientContext.order);\n", 1),
            "key": ('x = 0;\nkv::SuffixGet(list, "T-FName", v, n);\n', 2),
            "through a function's result": ("F(CurrentRecord()->surname);\n", 1),
            "through a call's value": ("x = 0;\nF(Take(r).place);\n", 2),
            "the context under another name": ("auto& pc = context::PatientContext;\nF(pc.order);\n", 2),
            "the saved copy by its type": ("const context::PatientFields& f = g();\nF(f.order);\n", 2),
            "the context by pointer": ("context::PatientContextRecord* q = &context::PatientContext;\nF(q->order);\n", 2),
            "kennel of the patient": ("F(context::PatientContext.animal[0]);\n", 1),
            "kennel of a record": ("x = 0;\nF(r->animalTexts[0]);\n", 2),
            "kennel key": ('kv::SuffixGet(list, "Tier.Zwingername", v, n);\n', 1),
        }
        self.assertEachFound(cases)

    def test_reads_under_other_names_and_forms(self):
        cases = {
            "a local name of the animal texts": ("char(&animal)[n][m] = r->animalTexts;\nF(animal[0]);\n", 2),
            "the first animal text by its pointer": ("x = 0;\nF(*r->animalTexts);\n", 2),
            "a loop over the animal texts": ("x = 0;\nfor (const char* t : context::PatientContext.animal) F(t);\n", 2),
            "a loop over a local name of them": ("auto& texts = r->animalTexts;\nfor (auto& t : texts) F(t);\n", 2),
            "the kennel's key from the table": ("x = 0;\nF(context::kAnimalKeys[0]);\n", 2),
            "the context under auto const&": ("auto const& pc = context::PatientContext;\nF(pc.order);\n", 2),
            "a lambda's parameter": ("auto of = [](const auto& c) { return c.order; };\nF(of(context::PatientContext));\n", 1),
            "the organ program's examination, the order text copied in": (
                "x = 0;\nF(processing::OrganProgram.AUFNAHME);\n", 2),
        }
        self.assertEachFound(cases)
        # Declared in a header: a function returning the context, a member holding it.
        self.assertFound({
            "view/a.h": "context::PatientContextRecord& Patient();\nclass B {\n    context::PatientFields* saved_ = nullptr;\n};\n",
            "view/b.cpp": "x = 0;\nF(Patient().order);\nF(saved_->order);\n",
        }, "view/b.cpp:2 ", "view/b.cpp:3 ")

    def test_a_new_read_in_a_file_with_allowed_reads(self):
        self.assertFound({"orders/order_file.cpp": "x = 0;\nF(r->surname);\n"}, "orders/order_file.cpp:2 ")

    def test_allowed_lines_pass_with_their_reason(self):
        check = load_check("patient-texts.py")
        path, lines = next((p, ls) for p, ls in check.ALLOWED.items() if isinstance(ls, dict))
        text = next(iter(next(iter(lines.values()))))
        self.assertClean({path: text + "\n"})
        for reason in lines:
            self.assertTrue(reason.strip(), path)

    def test_the_accessor_and_its_results_pass(self):
        self.assertClean({
            "view/a.cpp": (
                "// r->surname is not read here, nor \"AUFN\".\n"
                "const context::PatientTextsUtf8 sent = context::RecordPatientTexts(r);\n"
                "F(sent.surname, sent.place, sent.order);\n"
                "auto names = context::CurrentNamesUtf8();\nF(names.firstName);\n"
                "F(context::RecordPatientTexts(r).surname);\n"),
            "view/tests/a_test.cpp": "F(r->surname);\n",
            "view/b.cpp": "F(Kind(r).size);\nauto& pc = context::PatientContext;\nF(pc.sex);\nF(r->animalTexts[1]);\n",
            # Other texts of the animal, other orders and other lambdas' parameters.
            "view/c.h": "struct Q {\n    std::string order;\n};\nQ& Other();\n",
            "view/c.cpp": ("auto& texts = r->animalTexts;\nF(texts[1]);\nF(context::kAnimalKeys[2]);\nF(Other().order);\n"
                           "auto of = [](const auto& c) { return c.order; };\nF(of(q));\nF(a * b);\n"),
        })


class CheckFloors(CheckCase):
    script = "check-floors.sh"
    at = "{path}:{line}:"
    beside = {"cmake/floors.cmake": "set(KV_CORE_FLOORS document view xray)\nset(KV_UI_FLOORS document view xray)\n"}

    def test_includes_up_the_floors(self):
        cases = {
            "view/a.cpp": ('#include "view/a.h"\n#include "app/main_frame.h"\n', 2),
            "shell/a.cpp": ('#include <vector>\n#include "view/a.h"\n', 2),
            "platform/a.h": ('#include "document/a.h"\n', 1),
            "document/a.cpp": ('#include "document/a.h"\n#include "view/b.h"\n', 2),
            "view/b.cpp": ('#include "document/ui/a.h"\n', 1),
            "document/ui/a.cpp": ('#include "document/a.h"\n  #  include "view/ui/b.h"\n', 2),
            "view/c.cpp": ('#include "document/x_internal.h"\n', 1),
            # The same paths written from the file's folder or in angle brackets.
            "view/d.cpp": ('#include "view/a.h"\n#include "../app/main_frame.h"\n', 2),
            "document/b.cpp": ('#include <vector>\n#include <xray/cr_reader.h>\n', 2),
            "platform/b.h": ('#include "./document/a.h"\n', 1),
            "view/e.cpp": ('#include <document/x_internal.h>\n', 1),
            "view/f.cpp": ('#include "../document/x_internal.h"\n', 1),
        }
        self.assertEachFound(cases)

    def test_includes_down_the_floors_pass(self):
        self.assertClean({
            **self.beside,
            "document/a.cpp": '#include "document/a.h"\n#include "document/a_internal.h"\n#include "shell/s.h"\n',
            "view/a.cpp": '#include "document/a.h"\n// #include "app/main_frame.h"\n',
            "view/ui/a.cpp": '#include "document/ui/a.h"\n#include "view/a.h"\n',
            "shell/a.cpp": '#include "base/b.h"\n#include "imaging/i.h"\n',
            "xray/a.cpp": '#include <QWidget>\n#include <dcmtk/dcmdata/dctk.h>\n#include "../view/a.h"\n',
            "app/a.cpp": '#include "view/ui/a.h"\n#include "app/b.h"\n',
            "view/tests/a_test.cpp": '#include "app/a.h"\n#include "document/x_internal.h"\n',
        })

    def built(self, root, libraries):
        """Builds static libraries of C sources ({floor: text}) into `root`/build as libkv_<floor>.a."""
        os.makedirs(os.path.join(root, "build"))
        for floor, text in libraries.items():
            source = os.path.join(root, floor + ".c")
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)
            subprocess.run(["gcc", "-c", source, "-o", source + ".o"], check=True)
            subprocess.run(["ar", "rcs", os.path.join(root, "build", f"libkv_{floor}.a"), source + ".o"], check=True)
        return os.path.join(root, "build")

    def test_a_library_using_a_later_one(self):
        for uses_later, expected in ((True, 1), (False, 0)):
            with self.subTest(uses_later=uses_later), tempfile.TemporaryDirectory() as root:
                plant(root, self.beside)
                document = "int ViewCount(void);\nint DocumentCount(void) { return ViewCount(); }\n" if uses_later \
                    else "int DocumentCount(void) { return 1; }\n"
                build = self.built(root, {
                    "document": document,
                    "view": "int DocumentCount(void);\nint ViewCount(void) { return DocumentCount() + 1; }\n",
                })
                done = subprocess.run(["bash", os.path.join(SCRIPTS, self.script), root, build],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, expected, done.stdout)
                if uses_later:
                    self.assertIn("kv_document uses ViewCount of kv_view", done.stdout)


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
