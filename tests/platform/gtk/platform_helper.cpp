// SPDX-License-Identifier: MIT
// A second process for the desktop backend tests: a later launch of the
// program, an instance that dies without cleaning up, a fresh reader of the
// credential store.
#include "platform/gtk/gtk_platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace quorvale;
using namespace quorvale::platform;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::string const command = argv[1];
    std::string const operand = argv[2];
    std::vector<std::string> rest(argv + 3, argv + argc);

    if (command == "launch") {
        // A launch of the program: claims the instance, hands over if another runs.
        gtk::GtkPlatform platform(rest);
        auto role = platform.claim_single_instance({ .app_id = operand, .on_second_instance = {} });
        if (!role) {
            std::printf("error %s\n", role.error().message.c_str());
            return 1;
        }
        std::printf("%s\n", *role == InstanceRole::Primary ? "primary" : "handed-over");
        return 0;
    }
    if (command == "crash") {
        // Claims the instance and dies the way a crash does: no clean-up.
        gtk::GtkPlatform platform(rest);
        auto role = platform.claim_single_instance({ .app_id = operand, .on_second_instance = {} });
        std::printf("%s\n", role && *role == InstanceRole::Primary ? "primary" : "not-primary");
        std::fflush(stdout);
        _exit(role && *role == InstanceRole::Primary ? 0 : 1);
    }
    if (command == "vault-read" && rest.size() == 1) {
        // The secret of the account `rest[0]` of the service `operand`.
        gtk::GtkPlatform platform(std::vector<std::string> {});
        std::string secret;
        auto read = platform.vault().read({ .service = operand, .name = rest[0] }, secret);
        if (!read) {
            std::printf("%s\n", read.error().kind == ErrorKind::NotFound ? "not-found" : "error");
            return 0;
        }
        std::string hex;
        for (unsigned char byte : secret) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        std::printf("found %s\n", hex.c_str());
        return 0;
    }
    return 2;
}
