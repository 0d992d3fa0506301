// The Qt-free libraries' texts: the source without a hook, the hook's answer with one, and %1 .. %9
// filled in any order.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "Tr.h"

namespace sondrix {
namespace {

struct ArgCase {
  const char* name;
  const char* text;
  std::vector<std::string> args;
  const char* expected;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgFill : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgFill, ReplacesNumberedMarkersOnly) {
  const ArgCase& c = GetParam();
  std::string out;
  switch (c.args.size()) {
    case 0: out = Arg(c.text, {}); break;
    case 1: out = Arg(c.text, {c.args[0]}); break;
    case 2: out = Arg(c.text, {c.args[0], c.args[1]}); break;
    default: out = Arg(c.text, {c.args[0], c.args[1], c.args[2]}); break;
  }
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgFill,
    ::testing::Values(
        ArgCase{"InOrder", "已写入 %1（%2 超出 0..%3）", {"44", "300", "255"}, "已写入 44（300 超出 0..255）"},
        ArgCase{"Reordered", "%3 written (%1 of %2)", {"a", "b", "c"}, "c written (a of b)"},
        ArgCase{"Repeated", "%1-%1", {"x"}, "x-x"},
        ArgCase{"MarkerWithoutArgumentStays", "%1 and %2", {"x"}, "x and %2"},
        ArgCase{"OtherPercentsStay", "100% %0 %a %", {"x"}, "100% %0 %a %"},
        // A file name with a marker in it is inserted as it stands, not filled again.
        ArgCase{"ArgumentsAreNotRescanned", "%1 / %2", {"a%2b", "c"}, "a%2b / c"},
        ArgCase{"EmptyArgument", "[%1]", {""}, "[]"},
        ArgCase{"NoArguments", "%1", {}, "%1"}));

std::string Shout(const char* context, const char* source) { return std::string(context) + ":" + source; }

TEST(Translate, SourceWithoutHookHookAnswerWithOne) {
  const char* const source = "配置参数已保存: %1";
  EXPECT_EQ(translate("ParamFile", source), source);
  SetTranslateHook(&Shout);
  EXPECT_EQ(translate("ParamFile", source), std::string("ParamFile:") + source);
  SetTranslateHook(nullptr);
  EXPECT_EQ(translate("ParamFile", source), source);
}

}  // namespace
}  // namespace sondrix
