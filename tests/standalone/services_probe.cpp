// Stands in for a program the standalone application starts: the file dialog (run as "zenity" or
// "kdialog" through a link of that name) or the relaunched application itself. Appends its arguments
// its open descriptors, its process name and its blocked signals to the file named by TONVIK_PROBE_OUT; as a
// dialog it then prints TONVIK_PROBE_PICK and a line feed and exits with TONVIK_PROBE_STATUS.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* out = std::getenv("TONVIK_PROBE_OUT");
    if (out) {
        std::FILE* f = std::fopen(out, "a");
        if (!f) return 90;
        for (int i = 0; i < argc; ++i)
            std::fprintf(f, "arg %s\n", argv[i]);
        DIR* dir = opendir("/proc/self/fd");
        if (dir) {
            while (dirent* e = readdir(dir)) {
                if (e->d_name[0] == '.') continue;
                const int fd = std::atoi(e->d_name);
                if (fd != dirfd(dir) && fd != fileno(f)) std::fprintf(f, "fd %d\n", fd);
            }
            closedir(dir);
        }
        if (std::FILE* comm = std::fopen("/proc/self/comm", "r")) {
            char name[64] = "";
            if (std::fgets(name, sizeof name, comm)) std::fprintf(f, "comm %s", name);
            std::fclose(comm);
        }
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status))
                if (std::strncmp(line, "SigBlk:", 7) == 0) std::fprintf(f, "blocked %s", line + 7);
            std::fclose(status);
        }
        std::fprintf(f, "end\n");
        std::fclose(f);
    }
    const std::string name = std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
    if (name == "zenity" || name == "kdialog") {
        if (const char* pick = std::getenv("TONVIK_PROBE_PICK")) {
            std::fputs(pick, stdout);
            std::fputc('\n', stdout);
        }
        const char* status = std::getenv("TONVIK_PROBE_STATUS");
        return status ? std::atoi(status) : 0;
    }
    return 0;
}
