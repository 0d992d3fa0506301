#pragma once
// sondrix-cli's parameter commands: `params read`, `params write` and `params stamp`, with a
// parameter file standing in for the panel. Registered in the AllCommands() table; what it takes
// is in CliSyntax.cpp.
#include <string>
#include <vector>

#include "Commands.h"

namespace sondrix {
class LockedFile;
class PrivateProfile;
struct PanelResult;
class MemoryParamFields;
}

namespace sondrix::cli {

int RunParams(CliContext& ctx, const Args& args);

class CliRunRecorder;

// `params write FILE --machines LIST` (CmdParamsMachines.cpp), with FILE locked and checked by the
// caller; one line per tester in machine order.
int WriteMachines(CliContext& ctx, LockedFile& file, const PrivateProfile& profile, bool autoIncrease,
                  bool allowReissue, const std::vector<int>& machines);
// The run's event and what the tester holds after All Set.
void RecordParamsWrittenRun(CliRunRecorder& recorder, const MemoryParamFields& fields, const PanelResult& result);
std::string NothingSentText();

}  // namespace sondrix::cli
