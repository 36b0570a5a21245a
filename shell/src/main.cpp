// SPDX-License-Identifier: MIT
#include "app/program.hpp"

int main()
{
    return quorvale::app::run_real_program();
}
