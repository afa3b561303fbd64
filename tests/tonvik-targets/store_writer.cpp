// A process of its own that adds targets to one targets.json, as a second editor would: loads the store,
// waits until descriptor 3 reaches its end (the test lets every writer go at once), then upserts
// "<prefix>-0" .. "<prefix>-<count - 1>" one by one. Exits 0 when every upsert succeeded.
//
//     tonvik_targets_store_writer <targets.json> <prefix> <count>

#include "tonvik_targets/store.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto [store, load_error] = tonvik_targets::store::TargetStore::load(argv[1]);
    char c;
    while (::read(3, &c, 1) > 0) {
    }
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        tonvik_targets::model::ReferenceTarget target;
        target.id = std::string(argv[2]) + "-" + std::to_string(i);
        target.name = target.id;
        if (const auto error = store.upsert(target, std::chrono::seconds(60))) {
            std::fprintf(stderr, "%s: %s\n", target.id.c_str(), error->message().c_str());
            return 1;
        }
    }
    return 0;
}
