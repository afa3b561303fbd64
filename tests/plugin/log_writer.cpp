// A process of its own that logs one info line (its argument) through the framework's logger, then waits
// until it is killed: it never ends cleanly, so nothing but the logging call itself writes the line out.
//
//     tonvik_log_writer <text>

#include <framework/log.h>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    framework::logger("log_writer")->info("{}", argv[1]);
    for (;;)
        ::pause();
}
