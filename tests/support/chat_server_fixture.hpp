// SPDX-License-Identifier: MIT
#pragma once

#include "chat_server.hpp"

#include <gtest/gtest.h>

// A suite whose server must listen on a given port names it.
#ifndef QUORVALE_TEST_SERVER_PORT
#define QUORVALE_TEST_SERVER_PORT 0
#endif

namespace quorvale::test {

// One fake chat server for the whole test process, started by the first
// test that needs it and reset before each test: its start takes seconds,
// its reset none. Its certificate chains to the authority in
// QUORVALE_TEST_PKI_DIR, and it listens on QUORVALE_TEST_SERVER_PORT (a
// free port when 0).
class ChatServerTest : public ::testing::Test {
protected:
    static ChatServer& server()
    {
        static ChatServer instance { QUORVALE_TEST_PKI_DIR, QUORVALE_TEST_SERVER_PORT };
        return instance;
    }

    void SetUp() override { server().control("POST", "/reset"); }
};

}
