// sondrix-cli's option tables and their one reader: every row the help lists is one the commands
// take, values are checked by their kind with one number reader, --lang is found behind options
// with values; and the one JSON writer, whose Indented layout must be what Qt writes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "CliJson.h"
#include "CliOptions.h"
#include "CliSyntax.h"
#include "Commands.h"

namespace sondrix::cli {
namespace {

// Each row reads the entire text against bounds that are both inclusive: with 0..9, "9" passes and
// "10" is OutOfRange. Text with digits too many for a long long still counts as a number out of
// range, not as NotANumber, so the two faults can be worded differently to the user.
TEST(CliNumbers, WholeTextWithinTheBounds) {
  struct Case {
    const char* text;
    long long min, max;
    NumberFault fault;
    long long value;
  };
  for (const Case& c : std::vector<Case>{
           {"0", 0, 9, NumberFault::None, 0},
           {"9", 0, 9, NumberFault::None, 9},
           {"-1", -5, 5, NumberFault::None, -1},
           {"10", 0, 9, NumberFault::OutOfRange, 0},
           {"-1", 0, 9, NumberFault::OutOfRange, 0},
           {"99999999999999999999", 0, 9, NumberFault::OutOfRange, 0},
           {"", 0, 9, NumberFault::NotANumber, 0},
           {"1x", 0, 9, NumberFault::NotANumber, 0},  // a typo is not read as 1
           {" 1", 0, 9, NumberFault::NotANumber, 0},
           {"+1", 0, 9, NumberFault::NotANumber, 0},
           {"1.5", 0, 9, NumberFault::NotANumber, 0},
           {"x", 0, 9, NumberFault::NotANumber, 0},
       }) {
    long long value = 0;
    EXPECT_EQ(ParseInteger(c.text, c.min, c.max, value), c.fault) << '"' << c.text << '"';
    // The value column means something only for accepted text; the 0 in the refused rows is filler
    // and is not compared.
    if (c.fault == NumberFault::None) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // 5000000000 fits a long long but not a 32-bit int, so the bounds have to be checked before
  // narrowing; cut to 32 bits first, it would become 705032704 and pass. Starting from 7 rather
  // than 0 makes a stray write of either value show.
  int narrow = 7;
  EXPECT_EQ(ParseInteger("5000000000", INT_MIN, INT_MAX, narrow), NumberFault::OutOfRange);
  EXPECT_EQ(narrow, 7) << "left alone when refused";
}

// The range is open below and closed above: with 0..100, "0" is refused and "100" accepted. NaN
// needs its own refusal, because every ordered comparison with it is false and a plain
// below-or-above test would let it through.
TEST(CliNumbers, RealsAboveTheLeastAndFinite) {
  struct Case {
    const char* text;
    NumberFault fault;
  };
  for (const Case& c : std::vector<Case>{{"0.5", NumberFault::None},
                                         {"100", NumberFault::None},
                                         {"1e1", NumberFault::None},
                                         {"0", NumberFault::OutOfRange},  // the least itself is refused
                                         {"-1", NumberFault::OutOfRange},
                                         {"100.01", NumberFault::OutOfRange},
                                         {"nan", NumberFault::NotANumber},
                                         {"inf", NumberFault::NotANumber},
                                         {"2,5", NumberFault::NotANumber},
                                         {"", NumberFault::NotANumber}}) {
    double value = 0;
    EXPECT_EQ(ParseReal(c.text, 0, 100, value), c.fault) << '"' << c.text << '"';
  }
}

// The flag asks for distinct numbers: "1,1" is accepted with false and refused with true.
TEST(CliNumbers, MachineLists) {
  std::vector<int> m;
  EXPECT_TRUE(ParseMachineNumbers("0,3,9", true, m));
  EXPECT_EQ(m, (std::vector<int>{0, 3, 9}));
  EXPECT_TRUE(ParseMachineNumbers("1,1", false, m));
  // The vector still holds {1, 1} from the call before, so the first row shows that a refusal
  // empties it. Later rows such as "1," show that numbers read ahead of the bad part are not left
  // behind.
  for (const char* bad : {"1,1", "", "10", "1,", ",1", "a", "-1"}) {
    EXPECT_FALSE(ParseMachineNumbers(bad, true, m)) << bad;
    EXPECT_TRUE(m.empty()) << bad;
  }
}

TEST(CliParser, ReadsOptionsAndOperandsAndSaysWhatIsWrong) {
  struct Case {
    const char* words;  // action, then its words, separated by spaces
    std::string problem;  // "" when the words are fine
  };
  // The wording follows the fault. A missing or out-of-range value gets only the needs text, as
  // for "--count -1"; text that is no number at all, like "x", is quoted first. Problems are
  // compared in full, so a changed needs text in an option table has to be changed here too.
  for (const Case& c : std::vector<Case>{
           {"readings --count 3 --csv", ""},
           {"readings --count", "--count needs a number of 0 or more"},
           {"readings --count -1", "--count needs a number of 0 or more"},
           {"readings --count x", "--count: \"x\" is not a valid number; --count needs a number of 0 or more"},
           {"readings --fast", "unexpected --fast"},
           {"readings --count 1 --count 2", "--count may be given only once"},
           {"readings extra", "unexpected extra"},
           {"check --timeout 0", "--timeout needs a number of seconds above 0"},
           {"check --timeout 1.5 --machines 0,1", ""},
           {"check --machines 1,1", "--machines needs distinct machine numbers 0..9 separated by commas"},
           {"page write a.ini --page 50", "--page needs a page number 0..49"},
           {"page write a.ini b.ini", "unexpected b.ini"},
           {"records list --since 2026-02-30", "--since needs a date YYYY-MM-DD"},
           {"records list --serial", "--serial needs a serial number"},
           {"render --out", "--out needs a file name"},
           // Words quoted back are outside input: shown escaped.
           {"readings --count 1\x1B[2J", "--count: \"1\\x1B[2J\" is not a valid number; --count needs a number of 0 or more"},
           {"page write a.ini b\xFF.ini", "unexpected b\\xFF.ini"},
           {"readings --f\x07", "unexpected --f\\x07"},
       }) {
    std::vector<std::string> words;
    // Splitting is on whitespace, so a row cannot express an empty word or one that contains a
    // space.
    std::istringstream in(c.words);
    for (std::string w; in >> w;) words.push_back(w);
    std::string action = words[0];
    std::size_t first = 1;
    // Actions of two words are joined before the lookup: "page write a.ini b.ini" looks up "page
    // write" and parses from index 2, a.ini. A row for another two-word family needs its first
    // word added to this condition.
    if (action == "page" || action == "records") {
      action += " " + words[1];
      first = 2;
    }
    ParsedArgs parsed;
    EXPECT_EQ(ParseWords(FindAction(action), words, first, parsed), c.problem) << c.words;
  }
}

TEST(CliParser, GivesTheValuesByKind) {
  ParsedArgs p;
  const Args words{"FILE.ini", "--page", "7", "--old"};
  // These words carry no action name, so parsing starts at index 0.
  ASSERT_EQ(ParseWords(FindAction("page write"), words, 0, p), "");
  EXPECT_EQ(p.operands, (std::vector<std::string>{"FILE.ini"}));
  EXPECT_EQ(p.Integer("--page"), 7);
  EXPECT_TRUE(p.Has("--old"));

  ParsedArgs global;
  ParsedArgs unknown;
  EXPECT_EQ(ParseWords(ProgramAction(), {"--fast", "list"}, 0, unknown, true), "unknown option --fast");
  // The "=" form takes one word and the other two options take two each, so the command "get" is
  // at index 5; it and FW_VER stay unread.
  const Args before{"--simulate=0,3", "--timeout", "500", "--records", "none", "get", "FW_VER"};
  ASSERT_EQ(ParseWords(ProgramAction(), before, 0, global, /*stopAtOperand=*/true), "");
  EXPECT_EQ(global.next, 5u) << "stops at the command";
  EXPECT_EQ(global.Machines("--simulate"), (std::vector<int>{0, 3}));
  EXPECT_EQ(global.Integer("--timeout"), 500);
  EXPECT_EQ(global.Text("--records"), "none");

  ParsedArgs bare;
  ASSERT_EQ(ParseWords(ProgramAction(), {"--simulate", "-h", "--machine", "x"}, 0, bare, true), "");
  EXPECT_TRUE(bare.Has("--simulate"));
  EXPECT_EQ(bare.Find("--simulate")->text, "") << "no list: machine 0";
  EXPECT_TRUE(bare.Has("--help")) << "-h ends the reading before the bad --machine";
}

// The result is the indexes of the words that make up the option: two when the value is a word of
// its own, one for the "=" form, none when it isn't among the program's own options.
TEST(CliParser, LanguageIsFoundBehindOptionsWithValues) {
  EXPECT_EQ(LanguageWords({"--lang", "en", "list"}), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(LanguageWords({"--timeout", "500", "--lang=zh", "list"}), (std::vector<std::size_t>{2}));
  // The value of --station is a name, whatever it looks like.
  EXPECT_EQ(LanguageWords({"--station", "--lang", "list", "--lang", "en"}), (std::vector<std::size_t>{}));
  // A bare --simulate does not take the next word as its list, so --lang at index 1 is still an
  // option.
  EXPECT_EQ(LanguageWords({"--simulate", "--lang", "en", "get"}), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(LanguageWords({"get", "--lang", "en"}), (std::vector<std::size_t>{})) << "after the command it is the command's";
}

// Every row of every table: a value has its needs text and every option its help line, listed in
// --help; and every form's command is one main() dispatches on.
TEST(CliTables, EveryOptionIsListedAndExplained) {
  const std::string help = ProgramHelp();
  // The program's own options go through the same checks as the actions. That entry has no command
  // words, which is why the command and synopsis checks below are skipped for empty words.
  std::vector<const Action*> actions{&ProgramAction()};
  for (const Action& a : AllActions()) actions.push_back(&a);
  for (const Action* a : actions) {
    SCOPED_TRACE(std::string(a->words));
    if (!a->words.empty()) {
      // For a one-word action find gives npos and substr keeps the whole text; "page write" is cut
      // to "page".
      const std::string command(a->words.substr(0, a->words.find(' ')));
      bool dispatched = false;
      for (const Command& c : AllCommands()) dispatched = dispatched || command == c.name;
      EXPECT_TRUE(dispatched) << command;
      // The newline makes the synopsis run to the end of its help line, so a mere prefix of a
      // longer line does not match.
      EXPECT_NE(help.find(Synopsis(*a) + "\n"), std::string::npos);
    }
    for (const Option& o : a->options) {
      SCOPED_TRACE(std::string(o.name));
      EXPECT_NE(o.help, nullptr);
      EXPECT_NE(help.find(std::string(o.name)), std::string::npos);
      if (o.kind != ValueKind::None && o.name != "--lang") {
        EXPECT_NE(o.needs, nullptr);
        EXPECT_NE(NeedsText(o).find(o.name), std::string::npos) << NeedsText(o);
      }
      if (o.kind == ValueKind::Integer || o.kind == ValueKind::Number) {
        // Strictly less, since a real's least value is itself refused: equal bounds would accept
        // nothing.
        EXPECT_LT(o.min, o.max);
      }
    }
  }
}

TEST(CliJson, InlineKeepsTheOrderWritten) {
  std::ostringstream text;
  JsonWriter out(text, JsonWriter::Layout::Inline);
  // End closes whichever container was opened last, so the three calls close the inner object, the
  // list and the outer object in turn.
  out.BeginObject().Key("k").Number(4.5).Key("id").String("a\"b\\c\n").Key("list").BeginArray();
  out.BeginObject().Key("ch").Int(0).Key("why").StringOrNull("").End();
  out.Int(2).Number(std::optional<double>()).Bool(true).End();
  // Json puts ready-made text in as one value, while Members adds ready-made members to the object
  // still open, with the separating comma. NaN becomes null because JSON has no way to write it.
  out.Key("counts").Json("{\"runs\": 1}").Members("\"more\": [1]").Key("nan").Number(std::nan("")).End();
  EXPECT_EQ(text.str(), "{\"k\": 4.5, \"id\": \"a\\\"b\\\\c\\u000a\", \"list\": [{\"ch\": 0, \"why\": null}, 2, null, true], "
                        "\"counts\": {\"runs\": 1}, \"more\": [1], \"nan\": null}\n");
}

// records list --json streams its runs; what it prints must stay what QJsonDocument wrote for the
// whole array.
TEST(CliJson, IndentedIsWhatQtWrites) {
  // Between them the members cover nesting, an empty object and array, escapes, non-ASCII text, a
  // fraction and null.
  QJsonObject run{{"run_id", "r-1"},
                  {"channels", QJsonArray{QJsonObject{{"ch", 0}, {"reading", 95}}, QJsonObject{}}},
                  {"events", QJsonArray{}},
                  {"note", "tab\there \"quoted\" 中文"},
                  {"mean", 1.25},
                  {"none", QJsonValue::Null}};
  // None, one and three elements exercise the empty array and the commas between elements, with an
  // empty object in the middle.
  for (const std::vector<QJsonObject>& runs :
       {std::vector<QJsonObject>{}, std::vector<QJsonObject>{run}, std::vector<QJsonObject>{run, QJsonObject{}, run}}) {
    std::ostringstream text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    out.BeginArray();
    QJsonArray array;
    for (const QJsonObject& r : runs) {
      out.Value(r);
      array.append(r);
    }
    out.End();
    // The expected text comes from Qt at run time, so indentation, escapes and the final newline
    // are all held to the Qt the test is linked with.
    EXPECT_EQ(text.str(), QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString());
  }
  std::ostringstream one;
  // A lone object at the top level takes no Begin or End call.
  JsonWriter(one, JsonWriter::Layout::Indented).Value(run);
  EXPECT_EQ(one.str(), QJsonDocument(run).toJson(QJsonDocument::Indented).toStdString());
}

}  // namespace
}  // namespace sondrix::cli
