// The updater: copies the update files from the server's update folder into the program
// folder once the program has ended, then starts the program again.
//
//   updcpy <source folder>/<pattern> <target folder> <pause ms> <restart 0|1> <program> [start word]
//
// Only files that nobody but their owner may change, in folders nobody else may change up to the
// root, are copied (the same check as the program's before it starts the updater), from the
// descriptors that were checked. Each file is written under a temporary name and then takes its
// place, so a program file still held open is replaced whole.
// Exit code: 0 all files copied, 1 a file was refused or could not be copied, 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/file_utils.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: updcpy <source/pattern> <target> <pause ms> <restart> <program> [word]\n");
        return 2;
    }
    const std::string source = platform::FromNativePath(argv[1]);
    const std::string folder = platform::FolderPart(source);
    const std::string pattern = platform::FileNamePart(source);
    const std::string target = platform::FromNativePath(argv[2]);
    const long pause = std::strtol(argv[3], nullptr, 10);
    const bool restart = std::strtol(argv[4], nullptr, 10) == 1;

    // The program that started us ends meanwhile.
    if (pause > 0) platform::Sleep(static_cast<unsigned>(pause));

    int result = 0;
    // Checked now, after the pause, and copied from what was checked: the folders from the root
    // down and each file are held open, so nothing swapped in afterwards is taken.
    const kv::TrustedUpdateFolder update(folder);
    if (!update.Open()) {
        std::fprintf(stderr, "updcpy: %s may be changed by other users\n", update.Refused().c_str());
        result = 1;
    } else {
        for (const std::string& name : update.Names(pattern.empty() ? "*.*" : pattern)) {
            if (update.IsFolder(name)) continue;
            std::string to;
            if (!platform::ConfinedPath(target, name, &to)) {
                std::fprintf(stderr, "updcpy: %s refused\n", name.c_str());
                result = 1;
                continue;
            }
            // Whole under the name or the old program file stays.
            if (!update.CopyFile(name, to)) {
                std::fprintf(stderr, "updcpy: %s refused or not copied\n", name.c_str());
                result = 1;
            }
        }
    }

    if (restart) {
        platform::ProcessOptions options;
        options.argv = {argv[5]};
        if (argc > 6 && argv[6][0]) options.argv.push_back(argv[6]);
        options.workingFolder = target;
        options.hidden = false;
        platform::Process program;
        if (!program.Start(options)) result = 1;
    }
    return result;
}
