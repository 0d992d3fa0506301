#pragma once
// sondrix-cli's parameter commands: `params read`, `params write` and `params stamp`, with a
// parameter file standing in for the panel. Registered in the AllCommands() table as
// {"params", kParamsUsage, RunParams}.
#include <QtGlobal>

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

inline constexpr const char* kParamsUsage =
    "sondrix-cli [OPTIONS] params read FILE\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    从测试仪 GET 全部参数，写入 FILE 的 [PARAMETER] 节（其他行保留）") "\n"
    "sondrix-cli [OPTIONS] params write FILE [--auto-increase] [--allow-reissue]\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    按 FILE 的 [PARAMETER] 执行 All Set（十四个键缺一不可）；带 --auto-increase 时，\n"
                      "    序列号2取下一个流水号，并在发送前存入 FILE\n"
                      "    该号码由线服务器（--line）发放，没有线服务器时由记录文件（--records）发放；\n"
                      "    曾发给另一台的号码会被拒绝，除非带 --allow-reissue；被拒绝或无法连接时不发送任何内容") "\n"
    "sondrix-cli [OPTIONS] params write FILE --machines N,N... [--auto-increase] [--allow-reissue]\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    同时对所列机号的测试仪执行 All Set，每台一个线程，按机号每台输出一行；\n"
                      "    每台得到不同的序列号2（号码可能被跳过，绝不重复发放）；任何一台失败时退出码为 1") "\n"
    "sondrix-cli [OPTIONS] params stamp FILE\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    把今天的日期写入 FILE 的序列号2（GET_SERIAL_2）；不需要测试仪\n"
                      "    失败的步骤会在标准错误上写明，退出码为 1；FILE 保持原样，\n"
                      "    只是带 --auto-increase 发送过的序列号会留在其中。同一时间只有一个程序\n"
                      "    处理 FILE：另一个最多等待 10 秒");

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
