// SPDX-License-Identifier: MIT
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace quorvale::test {

// The web processes of this test that are up. WebKit starts them below this
// process: as its children, or, in its sandbox, under bubblewrap's.
inline std::set<int> web_processes()
{
    std::map<int, int> parents;
    std::set<int> web;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto const name = entry.path().filename().string();
        if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
            continue; // self, thread-self and the kernel's files
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        auto const close = line.rfind(')');
        auto const open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z')
            continue;
        auto const pid = std::stoi(name);
        parents[pid] = ppid;
        if (line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
            web.insert(pid);
    }
    std::set<int> found;
    for (auto const pid : web) {
        for (auto up = parents.find(pid); up != parents.end(); up = parents.find(up->second)) {
            if (up->second == getpid()) {
                found.insert(pid);
                break;
            }
        }
    }
    return found;
}

}
