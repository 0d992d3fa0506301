#pragma once
// sondrix-cli's parameter commands: `params read`, `params write` and `params stamp`, with a
// parameter file standing in for the panel. Registered in the AllCommands() table as
// {"params", kParamsUsage, RunParams}.
#include "Commands.h"

namespace sondrix::cli {

inline constexpr const char* kParamsUsage =
    "sondrix-cli [OPTIONS] params read FILE\n"
    "    GET every parameter from the tester into FILE's [PARAMETER] section (other lines kept)\n"
    "sondrix-cli [OPTIONS] params write FILE [--auto-increase]\n"
    "    All Set from FILE's [PARAMETER] (all fourteen keys needed); with --auto-increase serial\n"
    "    number 2 takes the next running number, which is saved into FILE before it is sent\n"
    "sondrix-cli [OPTIONS] params stamp FILE\n"
    "    put today's date into FILE's serial number 2 (GET_SERIAL_2); no tester needed\n"
    "    A failed step is named on standard error and the exit status is 1; FILE stays as it was,\n"
    "    except that a serial number sent with --auto-increase stays in it. One program at a time\n"
    "    works on FILE: another waits up to 10 s for it";

int RunParams(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli
