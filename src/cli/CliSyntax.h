#pragma once
// The tables of sondrix-cli's command line (CliSyntax.cpp): the program's own options, read before
// the command, and every command's forms with their options, in the order the help lists them.
#include <span>
#include <string_view>

#include "CliOptions.h"

namespace sondrix::cli {

// `render --size`: larger pictures are refused rather than allocated.
inline constexpr int kMaxRenderSide = 16384;

// The options before the command (--machine, --simulate, ..., --help, --version).
const Action& ProgramAction();
// Every form of every command, commands in the order of AllCommands().
std::span<const Action> AllActions();
// The form whose words are `words` ("records list"); the program's action when there is none, which
// a test of the tables rules out.
const Action& FindAction(std::string_view words);

}  // namespace sondrix::cli
