// The program's version, shown by the usage screen and the panel title.
#pragma once

constexpr const char *VERSION_TEXT = "3.10";
