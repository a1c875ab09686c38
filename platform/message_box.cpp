/*
 * Decides who answers a message box: one asked during termination gets its cancel answer,
 * otherwise the bound handler answers, and with none bound the default button does. Boxes and
 * modal dialogs have one process-wide handler slot each, both guarded by boxMutex. The recorder
 * and the environment's script fill both slots with lambdas that take answers from queues under a
 * mutex of their own. The recorder puts the earlier bindings back when it ends, so nested
 * recorders must end in reverse order of their creation.
 */
#include "platform/message_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/file_names.h"
#include "platform/test_seams.h"
#include "platform/threads.h"

namespace platform {
namespace {

std::mutex boxMutex;
MessageBoxHandler handler;
// Dialog answers of the bound recorder or script, by template name.
std::function<bool(const std::string&, int*)> dialogHandler;

// The order counts, since DefaultAnswer picks by position. An unknown button value is taken as OK
// alone, so the list is never empty and front() is valid on it.
std::vector<int> ButtonsOf(unsigned type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {IDOK};
    }
}

// Words match in any case. Anything else goes through atoi: "6" gives 6, which is IDYES, and text
// without a leading number gives 0.
int ParseAnswer(const std::string& word) {
    static const std::map<std::string, int> words = {{"OK", IDOK},       {"CANCEL", IDCANCEL}, {"ABORT", IDABORT},
                                                     {"RETRY", IDRETRY}, {"IGNORE", IDIGNORE}, {"YES", IDYES},
                                                     {"NO", IDNO}};
    std::string upper;
    // A byte above 127 can be negative as a plain char, and toupper is undefined for such values.
    for (char c : word) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (auto it = words.find(upper); it != words.end()) return it->second;
    return std::atoi(word.c_str());
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// The environment's script: answers in order, dialog answers by template.
struct Script {
    std::string logPath;
    std::deque<int> answers;
    std::map<std::string, std::deque<int>> dialogs;
    std::mutex m;

    // Both handlers call this while holding m, so the lines stand in the order the answers were
    // taken. Closing the file after each line leaves nothing buffered should the process die.
    void Log(const std::string& line) {
        if (logPath.empty()) return;
        if (std::FILE* f = std::fopen(logPath.c_str(), "ae")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
};

Script* script = nullptr;

}  // namespace

// MB_YESNO | MB_DEFBUTTON2 has index 1 and gives IDNO. MB_OKCANCEL | MB_DEFBUTTON3 has index 2 in
// a set of two, so it falls back to the first button, IDOK.
int DefaultAnswer(unsigned type) {
    const auto buttons = ButtonsOf(type);
    size_t index = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (index >= buttons.size()) index = 0;
    return buttons[index];
}

int CancelAnswer(unsigned type) {
    const auto buttons = ButtonsOf(type);
    for (int id : {IDCANCEL, IDNO})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) return id;
    return buttons.front();
}

int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    // Nobody is there to answer while the program ends on a signal.
    if (TerminationRequested()) return CancelAnswer(type);
    MessageBoxHandler h;
    {
        // The handler is copied under the lock and called after its release: it may then open
        // another box or rebind without deadlock, and the copy stays valid when another thread
        // rebinds.
        std::lock_guard lock(boxMutex);
        h = handler;
    }
    if (!h) return DefaultAnswer(type);
    return h(text, caption, type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h) {
    std::lock_guard lock(boxMutex);
    std::swap(handler, h);
    return h;
}

bool ScriptedDoModal(const std::string& templateName, int* answer) {
    std::function<bool(const std::string&, int*)> h;
    {
        std::lock_guard lock(boxMutex);
        h = dialogHandler;
    }
    return h && h(templateName, answer);
}

// ---- recorder ----

struct MessageBoxRecorder::Impl {
    std::mutex m;
    std::vector<RecordedBox> boxes;
    std::deque<int> answers;
    std::map<std::string, std::deque<int>> dialogs;
    MessageBoxHandler previous;
    std::function<bool(const std::string&, int*)> previousDialog;
};

MessageBoxRecorder::MessageBoxRecorder() : impl_(new Impl) {
    Impl* impl = impl_;
    impl->previous = SetMessageBoxHandler([impl](const std::string& text, const std::string& caption, unsigned type) {
        std::lock_guard lock(impl->m);
        int answer = DefaultAnswer(type);
        if (!impl->answers.empty()) {
            answer = impl->answers.front();
            impl->answers.pop_front();
        }
        impl->boxes.push_back({text, caption, type, answer, false});
        return answer;
    });
    // Taken only now because SetMessageBoxHandler locks boxMutex itself and std::mutex is not
    // recursive.
    std::lock_guard lock(boxMutex);
    impl->previousDialog = dialogHandler;
    dialogHandler = [impl](const std::string& name, int* answer) {
        std::lock_guard lock(impl->m);
        auto it = impl->dialogs.find(name);
        // Without a queued answer the dialog counts as not answered: *answer stays untouched and
        // nothing is recorded.
        if (it == impl->dialogs.end() || it->second.empty()) return false;
        *answer = it->second.front();
        it->second.pop_front();
        impl->boxes.push_back({name, std::string(), 0, *answer, true});
        return true;
    };
}

MessageBoxRecorder::~MessageBoxRecorder() {
    // Both slots are restored before impl_ is deleted, because the bound lambdas hold a bare
    // pointer to it.
    SetMessageBoxHandler(impl_->previous);
    {
        std::lock_guard lock(boxMutex);
        dialogHandler = impl_->previousDialog;
    }
    delete impl_;
}

void MessageBoxRecorder::Answer(std::vector<int> answers) {
    std::lock_guard lock(impl_->m);
    impl_->answers.insert(impl_->answers.end(), answers.begin(), answers.end());
}

void MessageBoxRecorder::AnswerDialog(const std::string& templateName, int answer) {
    std::lock_guard lock(impl_->m);
    impl_->dialogs[templateName].push_back(answer);
}

const std::vector<RecordedBox>& MessageBoxRecorder::Boxes() const { return impl_->boxes; }

void MessageBoxRecorder::Clear() {
    std::lock_guard lock(impl_->m);
    // Only the record goes; queued answers stay for later boxes.
    impl_->boxes.clear();
}

void MessageBoxRecorder::DropAnswers() {
    std::lock_guard lock(impl_->m);
    impl_->answers.clear();
}

// ---- unattended runs ----

bool InstallScriptedBoxesFromEnvironment() {
    const char* log = TestSeamValue(TestSeam::MessageBoxLog);
    const char* answers = TestSeamValue(TestSeam::MessageBoxAnswers);
    // One variable is enough: with the log alone the default answers are logged, with the answers
    // alone nothing is written. An empty value counts as unset.
    if (!(log && *log) && !(answers && *answers)) return false;
    // Static, because the handlers go on using it through script after this function returns.
    static Script s;
    s.logPath = log ? log : "";
    s.answers.clear();
    s.dialogs.clear();
    if (answers && *answers) {
        std::ifstream in(answers);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream words(line);
            std::string first;
            if (!(words >> first) || first[0] == '#') continue;
            if (first == "DIALOG") {
                std::string name, answer;
                if (words >> name >> answer) s.dialogs[name].push_back(ParseAnswer(answer));
            } else {
                s.answers.push_back(ParseAnswer(first));
            }
        }
    }
    // Set before the handlers are bound, since they use the pointer without testing it.
    script = &s;
    SetMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned type) {
        std::lock_guard lock(script->m);
        int answer = DefaultAnswer(type);
        if (!script->answers.empty()) {
            answer = script->answers.front();
            script->answers.pop_front();
        }
        char head[64];
        // MB_YESNO | MB_DEFBUTTON2 answered with IDNO gives "BOX 104 7|". Even the longest numbers
        // fit easily into 64 bytes.
        std::snprintf(head, sizeof head, "BOX %x %d|", type, answer);
        script->Log(head + caption + "|" + Escape(text));
        return answer;
    });
    std::lock_guard lock(boxMutex);
    dialogHandler = [](const std::string& name, int* answer) {
        std::lock_guard lock(script->m);
        auto it = script->dialogs.find(name);
        if (it == script->dialogs.end() || it->second.empty()) return false;
        *answer = it->second.front();
        it->second.pop_front();
        script->Log("DIALOG " + name + " " + std::to_string(*answer));
        return true;
    };
    return true;
}

}  // namespace platform
