// SPDX-License-Identifier: MIT
// Stand-in for the theme preference script until it lands.
