#pragma once
// Message boxes from core code. The GUI binds a handler that shows the box;
// tests and unattended runs bind a recorder that writes each box to a file
// and answers from a script.
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Button sets and icons (low bits = buttons, next bits = icon), as the
// program's code passes them.
enum : unsigned {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40, MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
    MB_SYSTEMMODAL = 0x1000, MB_TOPMOST = 0x40000,
    // The program's own: text and caption are UTF-8, not code page 1252 (names as sent).
    MB_UTF8 = 0x10000000,
    MB_TYPEMASK = 0xF, MB_ICONMASK = 0xF0,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Texts are code page 1252 bytes, or UTF-8 when the type carries MB_UTF8.
using MessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

// Shows a box (through the bound handler) and returns the button pressed.
// Unbound and with no script set, it answers the default button without showing anything.
int MessageBox(const std::string& text, const std::string& caption, unsigned type = MB_OK);

// Binds the handler; returns the previous one. An empty handler unbinds.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The answer a box gets when nobody is asked: the first button of its set,
// or the second/third with MB_DEFBUTTON2/3.
int DefaultAnswer(unsigned type);
// The answer of a box closed without a button: Cancel, else No, else the first button.
// Every box asked once the program is terminating gets it without being shown.
int CancelAnswer(unsigned type);

// Modal dialogs of named templates can be answered by the same script.
// Returns true and sets *answer when a script answered the dialog.
bool ScriptedDoModal(const std::string& templateName, int* answer);

// One box or dialog as recorded.
struct RecordedBox {
    std::string text;
    std::string caption;
    unsigned type = 0;
    int answer = 0;
    bool dialog = false;  // a DoModal of a named template (text holds the template name)
};

// Records every box and answers them from a queue (else with the default).
// Bound while it lives; restores the previous binding when destroyed.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Queues the answers for the next boxes, in order.
    void Answer(std::vector<int> answers);
    // Queues the answer for the next DoModal of a template.
    void AnswerDialog(const std::string& templateName, int answer);
    const std::vector<RecordedBox>& Boxes() const;
    void Clear();
    // Forgets the queued answers of plain boxes that no box has taken.
    void DropAnswers();

private:
    struct Impl;
    Impl* impl_;
};

// Unattended runs: KOLVANTO_TEST_MESSAGEBOX_LOG names a file to which each box is
// appended ("BOX <type hex> <answer>|<caption>|<text with \n as \\n>" or
// "DIALOG <template> <answer>"; the texts are UTF-8 where the type carries MB_UTF8), and KOLVANTO_TEST_MESSAGEBOX_ANSWERS a script with
// one answer per line: a number or a word (OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE),
// optionally "DIALOG <template> <answer>" for dialogs. Read by this service only;
// InstallScriptedBoxesFromEnvironment() binds it when the variables are set.
bool InstallScriptedBoxesFromEnvironment();

}  // namespace platform
