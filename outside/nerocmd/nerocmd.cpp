// The disc burner's command-line tool: burns a folder as an ISO 9660 disc (with Rock Ridge
// and Joliet names) onto the drive of a drive letter, and ejects that drive.
//
//   nerocmd @<control file>     options read from the file's first line
//   nerocmd <options>
//
// Options: --drivename <letter>, --speed <n>, --iso <volume label>, --recursive <folder>[/*],
// --eject, --no_error_log; --write, --real, --underrun_prot, --detect_non_empty_cdrw and
// --speedtest are accepted. The drive letter is mapped like every drive letter
// ($KOLVANTO_DRIVES/<letter>): a link to the burner device, or a plain file that receives
// the disc image. Unless --no_error_log is given, "neroerr.txt" in the working folder tells
// how the burn went; a failed burn has a line with "FAILED".
// Exit code: 0 the options were understood (the log tells the outcome), 2 bad options or an
// unreadable control file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <libisoburn/xorriso.h>

#include "platform/paths.h"
#include "platform/whole_file.h"

namespace {

struct Options {
    char drive = 0;
    std::string speed = "0", label, folder;
    bool burn = false, eject = false, log = true;
};

bool ReadWords(int argc, char** argv, std::vector<std::string>* words) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '@') {
            words->push_back(argv[i]);
            continue;
        }
        std::ifstream file(argv[i] + 1);
        std::string line;
        if (!file || !std::getline(file, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The folder is the line's last option and may hold blanks: it runs to the line's end.
        const std::size_t recursive = line.find("--recursive ");
        std::istringstream split(line.substr(0, recursive));
        for (std::string w; split >> w;) words->push_back(w);
        if (recursive != std::string::npos) {
            words->push_back("--recursive");
            words->push_back(line.substr(recursive + 12));
        }
    }
    return true;
}

bool Parse(const std::vector<std::string>& w, Options* o) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        const bool hasValue = i + 1 < w.size();
        if (w[i] == "--drivename" && hasValue) o->drive = w[++i].empty() ? 0 : w[i][0];
        else if (w[i] == "--speed" && hasValue) o->speed = w[++i];
        else if (w[i] == "--iso" && hasValue) o->label = w[++i];
        else if (w[i] == "--recursive" && hasValue) o->folder = w[++i], o->burn = true;
        else if (w[i] == "--eject") o->eject = true;
        else if (w[i] == "--no_error_log") o->log = false;
        else if (w[i] != "--write" && w[i] != "--real" && w[i] != "--underrun_prot" &&
                 w[i] != "--detect_non_empty_cdrw" && w[i] != "--speedtest")
            return false;
    }
    if (o->burn) {
        for (const char* tail : {"/*", "\\*"})
            if (o->folder.size() > 2 && o->folder.compare(o->folder.size() - 2, 2, tail) == 0)
                o->folder.resize(o->folder.size() - 2);
        o->folder = platform::NativePath(o->folder);
    }
    return o->drive != 0 && (o->burn || o->eject);
}

// The drive's device for the burning library: a device as it is, anything else as a file.
std::string DriveTarget(char letter, bool* isDevice) {
    std::string path = platform::MapWindowsPath(std::string(1, letter) + ":\\");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path = platform::NativePath(path);
    struct stat st {};
    *isDevice = stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    return *isDevice ? path : "stdio:" + path;
}

// Runs xorriso commands; true when they all succeeded.
bool RunXorriso(std::vector<std::string> commands) {
    struct XorrisO* x = nullptr;
    if (Xorriso_new(&x, const_cast<char*>("nerocmd"), 0) <= 0) return false;
    if (Xorriso_startup_libraries(x, 0) <= 0) {
        Xorriso_destroy(&x, 0);
        return false;
    }
    commands.insert(commands.begin(), {"nerocmd", "-abort_on", "FAILURE", "-return_with", "FAILURE", "32"});
    std::vector<char*> argv;
    for (std::string& c : commands) argv.push_back(c.data());
    int index = 1;
    const int interpreted = Xorriso_interpreter(x, static_cast<int>(argv.size()), argv.data(), &index, 0);
    const int code = Xorriso_make_return_value(x, 0);
    Xorriso_destroy(&x, 0);
    return interpreted > 0 && code == 0;
}

void WriteLog(const char* line) {
    // The error file is the caller's only report; without it the exit code still tells.
    static_cast<void>(platform::WriteWholeFile("neroerr.txt", std::string(line) + "\n"));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    Options o;
    if (!ReadWords(argc, argv, &words) || !Parse(words, &o)) {
        std::fprintf(stderr, "nerocmd: bad options or control file\n");
        return 2;
    }
    // An old log must not speak for this run; whatever else has the name stays.
    if (o.log) ::unlink("neroerr.txt");
    bool isDevice = false;
    const std::string target = DriveTarget(o.drive, &isDevice);
    bool ok = true;
    if (o.burn) {
        struct stat st {};
        ok = stat(o.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
             RunXorriso({"-outdev", target, "-volid", o.label.empty() ? "CDROM" : o.label, "-joliet", "on", "-speed",
                         o.speed, "-map", o.folder, "/", "-commit"});
    }
    if (ok && o.eject && isDevice) RunXorriso({"-outdev", target, "-eject", "all"});
    if (o.log) WriteLog(ok ? "Burn process completed successfully." : "Burn process FAILED.");
    return 0;
}
