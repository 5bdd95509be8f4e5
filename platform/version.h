// The version of the suite, as the build records it in every program file.
#pragma once

inline constexpr char suite_version[] = SUITE_VERSION;
