// The program's version, shown by the panel title and the usage screen.
#pragma once

constexpr const char *VERSION_TEXT = "3.10";
