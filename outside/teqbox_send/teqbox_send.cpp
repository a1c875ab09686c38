// The image box's send tool stands in as a recorder: it appends its arguments, one line per
// call and separated by blanks, to "teqbox_send.log" in its working folder.
//   teqbox_send <jpeg name> <x> <y> <width> <height>
// Exit codes: 0 recorded; 2 wrong argument count or an unwritable log.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    std::FILE* log = std::fopen("teqbox_send.log", "ab");
    if (!log) return 2;
    for (int i = 1; i < argc; ++i) std::fprintf(log, i == 1 ? "%s" : " %s", argv[i]);
    std::fputc('\n', log);
    return std::fclose(log) == 0 ? 0 : 2;
}
